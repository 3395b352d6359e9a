#pragma once

#include "testsupport/ServiceFolder.h"

#include "transport/testsupport/HostProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A loopback TCP port that was free a moment ago.
inline uint16_t FreeServicePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The built qcvgtwysvc on a data folder, in the console or in the service
// manager's form; everything it prints is kept.
class ServiceProcess {
public:
    enum class Form { Console, Service };

    ServiceProcess(const ServiceFolder& folder, Form form)
    {
        std::vector<std::string> args{"-datapath", folder.Path().string()};
        if (form == Form::Service)
            args.push_back("-service");
        _process = std::make_unique<Quintrel::Testing::HostProcess>(QCVGTWYSVC_PROGRAM, args);
    }

    bool WaitReady() { return _process->WaitFor("*** BridgeService: ready ***", std::chrono::seconds(60)); }
    bool WaitFor(const std::string& text) { return _process->WaitFor(text, std::chrono::seconds(60)); }
    void Signal(int signal) { _process->Signal(signal); }

    // Waits for the end (killed after a grace period) and gives the exit
    // code; -1 when it did not exit by itself.
    int Finish()
    {
        _process->Stop();
        const int status = _process->ExitStatus();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() { return _process->Output(); }

    // Gives the folder free ports for the engine's listener and the
    // WebSocket server.
    static void UseFreePorts(const ServiceFolder& folder)
    {
        folder.Set("/gateway/quintrel/listener/port", std::to_string(FreeServicePort()));
        folder.Set("/gateway/connectioninfo/webendpointport", std::to_string(FreeServicePort()));
    }

private:
    std::unique_ptr<Quintrel::Testing::HostProcess> _process;
};
