#include "BridgeService.h"
#include "ServiceEntry.h"

int main(int argc, char** argv)
{
    // The service object exists before any argument is looked at.
    IServiceEvents* service = BridgeService::GetInstance();
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), *service,
                          [service](const std::string& name) { return RunAsService(name, *service); });
}
