#include "BridgeService.h"
#include "ServiceEntry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    // The service object exists before any argument is looked at.
    IServiceEvents* service = BridgeService::GetInstance();
    const int code = RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), *service,
                                    [service](const std::string& name) { return RunAsService(name, *service); });
    // The engine is stopped but never deleted, and threads of its own may
    // still be winding down: the process ends here without running static
    // destructors or library exit handlers under them. Every log line is
    // already written; only the standard streams need flushing.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
