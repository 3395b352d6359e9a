/*
 * Turns the program's arguments into calls on an IServiceEvents and wraps the life cycle under a
 * service manager around it. RunCommandLine either starts the console form itself or hands over to
 * the runAsService callback, which receives just the name, so the caller binds the service object.
 * RunAsService blocks the stop signals, starts the service, announces it and then waits for a
 * signal to stop it.
 */
#include "ServiceEntry.h"

#include "ServiceNotify.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <syslog.h>

const char* const ServiceUsage =
    "Usage: qcvgtwysvc [-datapath <folder>] [-service] [--help]\n"
    "The gateway service: its devices, cloud link and WebSocket server, with the\n"
    "settings and logs of its data folder.\n"
    "  -datapath <folder>  the data folder (else $QCVGW_DATA_PATH, else the\n"
    "                      program's own folder)\n"
    "  -service            run under a service manager: READY=1 once started,\n"
    "                      SIGTERM or SIGINT stops it\n"
    "  --help, -h          this text\n"
    "Without -service it runs in the console until SIGINT (Ctrl-C) or SIGTERM.\n";

int RunCommandLine(const std::vector<std::string>& args, IServiceEvents& service,
                   const std::function<bool(const std::string& name)>& runAsService, std::ostream& out)
{
    // Help has a pass of its own so that it wins even after "-datapath" or "-service", before
    // either has had an effect.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            out << ServiceUsage;
            return 0;
        }
    RaiseDescriptorLimit();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-datapath") {
            // For {"-datapath", "-datapath"} the first sets a folder named "-datapath"; the second
            // then has nothing after it and the result is 1, with no start.
            if (i + 1 >= args.size() || args[i + 1] == "-service")
                return 1;
            // The folder takes its own turn afterwards, as an ordinary
            // argument.
            service.SetDataPath(args[i + 1]);
        } else if (args[i] == "-service") {
            return runAsService(ServiceName) ? 0 : 1;
        }
    }
    return service.Start(true);
}

void RaiseDescriptorLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    // Raising the soft limit as far as the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ReportServiceError(ServiceName, std::string("could not raise the open-file limit: ") + std::strerror(errno));
}

bool RunAsService(const std::string& name, IServiceEvents& service)
{
    // The mask must be set before Start: a thread created earlier would keep these signals
    // unblocked, and their default action ends the process without Stop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Every thread made from here on inherits the mask.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Start(false) has to return while the service runs on, since the wait for the stop signal
    // comes after it.
    if (const int code = service.Start(false); code != 0) {
        ReportServiceError(name, "start-up failed with code " + std::to_string(code));
        return false;
    }
    if (!NotifyServiceManager("READY=1"))
        ReportServiceError(name, "could not tell the service manager it is ready");
    int signal = 0;
    // sigwait returns an error number rather than setting errno; the loop repeats until it has
    // really taken a signal.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    NotifyServiceManager("STOPPING=1");
    service.Stop();
    return true;
}

void ReportServiceError(const std::string& source, const std::string& text)
{
    ::openlog(source.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(LOG_ERR, "%s: %s", source.c_str(), text.c_str());
    ::closelog();
    std::cerr << source << ": " << text << std::endl;
}
