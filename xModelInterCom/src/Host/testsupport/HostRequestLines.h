#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XModel::testsupport {

// One request of a device to the host as a line: "connect amp",
// "close 7", "text amp", "removed", or "send 7 get /Level 2" with the sent
// record decoded in the connection's encoding (its tag, then its path and
// format when it has them).
std::string hostRequestLine(std::int32_t kind, std::int32_t connection, const char* data, std::int32_t length);

// Takes every request queued for the host until now, on this thread, as
// lines. For tests in which no other thread drains the queue.
std::vector<std::string> takeHostRequests();

} // namespace XModel::testsupport
