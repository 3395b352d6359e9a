#pragma once

#include <string>

// Tells the service manager about the service's state ("READY=1",
// "STOPPING=1") through the datagram socket named by NOTIFY_SOCKET: a
// file-system path, or an abstract name written with a leading "@". Without
// NOTIFY_SOCKET nothing is sent and the result is true; false when the
// socket is named but the message could not be sent.
bool NotifyServiceManager(const std::string& state);
