#include "BridgeService.h"
#include "ServiceEntry.h"

#include <vector>

int main(int argc, char** argv)
{
    // The service object exists before any argument is looked at.
    IServiceEvents* service = BridgeService::GetInstance();
    // Every way out of RunCommandLine has stopped the engine (its key making
    // joined) and joined the loop's thread, so the ordinary end of the
    // process - static destructors and the libraries' exit handlers - runs
    // with no thread of ours beside it.
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), *service,
                          [service](const std::string& name) { return RunAsService(name, *service); });
}
