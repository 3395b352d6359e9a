#pragma once

#include "gatewaysvc/testsupport/ServiceFolder.h"

#include "vdevice/testsupport/QntldevProcess.h"
#include "transport/testsupport/HostProcess.h"
#include "testsupport/BuildPath.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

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
    pid_t Pid() const { return _process->Pid(); }

    // Gives the folder free ports for the engine's listener and the
    // WebSocket server.
    static void UseFreePorts(const ServiceFolder& folder)
    {
        folder.Set("/gateway/quintrel/listener/port", std::to_string(FreeLoopbackPort()));
        folder.Set("/gateway/connectioninfo/webendpointport", std::to_string(FreeLoopbackPort()));
    }

private:
    std::unique_ptr<Quintrel::Testing::HostProcess> _process;
};
