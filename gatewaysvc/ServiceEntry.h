#pragma once

#include "IServiceEvents.h"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

// The service's name: the syslog ident of its error reports too.
inline constexpr const char* ServiceName = "qcvgtwy";

// The program's command line (the arguments after the program name):
//   --help (or -h)      the usage on `out`, exit code 0, nothing started or
//                       written, wherever it stands
//   -datapath <folder>  the data folder (may come more than once; the
//                       folder must follow, and may not be "-service")
//   -service            run under a service manager: runAsService decides
//                       the exit code (0 when it returns true, else 1);
//                       later arguments are not looked at
// Anything else is ignored; without "-service" the service runs in the
// console and its start result is the exit code. Before anything else the
// descriptor limit is raised (RaiseDescriptorLimit).
int RunCommandLine(const std::vector<std::string>& args, IServiceEvents& service,
                   const std::function<bool(const std::string& name)>& runAsService, std::ostream& out = std::cout);

// The usage text --help prints.
extern const char* const ServiceUsage;

// Raises the soft limit of open descriptors to the hard one: each device,
// cloud link, log and WebSocket client holds one, and the common soft limit
// of 1024 is soon reached. A failure is reported and the start goes on.
void RaiseDescriptorLimit();

// Service-manager form: SIGINT and SIGTERM are taken by this thread (they
// are blocked before anything starts, so no other thread sees them), the
// service starts with its loop on a thread of its own, "READY=1" goes to the
// service manager, and the first signal stops it ("STOPPING=1" first).
// False, with an error report, when the start fails.
bool RunAsService(const std::string& name, IServiceEvents& service);

// The error report of the service: syslog at LOG_ERR under `source`, and
// standard error.
void ReportServiceError(const std::string& source, const std::string& text);
