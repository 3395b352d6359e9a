// The other process of the two-process link tests: device "B" of the road
// class behind a TCP port on 127.0.0.1, printed as "port N" on standard
// output. Ends, with its device removed, when the first link to it ends;
// exit status 0 then, 1 when nothing came within a minute.
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Structure/LibContext.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace XModel::testsupport;
    const int sign = argc > 1 ? std::atoi(argv[1]) : 1;
    // Linked from the static archive, whose load-time registration nothing
    // here would pull in.
    XModel::registerPlatformStartup();
    // Its context keeps its logs in a folder of its own, not where the tests
    // run.
    std::string storage = (std::filesystem::temp_directory_path() / "xintercom-peer-XXXXXX").string();
    if (::mkdtemp(storage.data()) != nullptr)
        XModel::LibContext::setStorageRoot(storage);
    libRouterServiceActive(true);
    bool ended = false;
    {
        LinkRouter router(sign);
        const std::int32_t context = makeRoadContext();
        const std::int32_t device = makeRoadDevice(context, "B");
        const std::uint16_t port = device == 0 ? 0 : router.listen(device);
        std::printf("port %u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
        // The starter reads no further: the device's traces go where its
        // errors go, not into a pipe no one drains.
        ::dup2(2, 1);
        if (port != 0)
            ended = router.waitRemoteEnded(std::chrono::minutes(1));
        libContextDestroy(context);
    }
    libRouterServiceActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(storage, ignored);
    return ended ? 0 : 1;
}
