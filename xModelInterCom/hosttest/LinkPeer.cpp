// The other process of the two-process link tests: a device of the road
// class behind a TCP port on 127.0.0.1, printed as "port N" on standard
// output.
//
//   xintercom_link_peer [sign]
//     device "B"; ends, with its device removed, when the first link to it
//     ends; exit status 0 then, 1 when nothing came within a minute.
//   xintercom_link_peer sign name
//     device `name` of the named road class (RoadDevice.h); serves every
//     link until its standard input ends, and takes from there the lines
//       set <object> <parameter> <text>
//     (the text is the rest of the line, possibly empty), each setting that
//     parameter of its device as a host would. Exit status 0, or 1 when the
//     device could not be made or a line was not understood.
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Context/LibContext.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"
#include "testsupport/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

using namespace XModel::testsupport;

// One line of the controlled mode; false when it is not understood.
bool obey(std::int32_t device, const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    std::string object;
    std::string parameter;
    if (!(words >> command >> object >> parameter) || command != "set")
        return false;
    std::string text;
    std::getline(words, text);
    if (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    try {
        setRoadText(device, object, parameter, text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "link peer: %s: %s\n", line.c_str(), e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The starter reads the port line and no further, closing its end of
    // the pipe. So everything else this process writes, from any thread,
    // goes where its errors go, from before anything runs: a trace that met
    // the closed pipe would end the process with SIGPIPE.
    const int starter = ::dup(1);
    ::dup2(2, 1);
    const int sign = argc > 1 ? std::atoi(argv[1]) : 1;
    const bool controlled = argc > 2;
    const std::string name = controlled ? argv[2] : "B";
    // Linked from the static archive, whose load-time registration nothing
    // here would pull in.
    XModel::registerPlatformStartup();
    // Its context keeps its logs in a folder of its own, not where the tests
    // run.
    const QntlTestSupport::TempFolder storage("xintercom-peer");
    XModel::LibContext::setStorageRoot(storage.Path().string());
    libRouterServiceActive(true);
    bool ended = false;
    {
        LinkRouter router(sign);
        const std::int32_t context = makeRoadContext();
        const std::int32_t device = makeRoadDevice(context, name, controlled ? kNamedRoadClass : kRoadClass);
        const std::uint16_t port = device == 0 ? 0 : router.listen(device);
        ::dprintf(starter, "port %u\n", static_cast<unsigned>(port));
        ::close(starter);
        if (port != 0 && controlled) {
            ended = true;
            for (std::string line; std::getline(std::cin, line);)
                ended = obey(device, line) && ended;
        } else if (port != 0) {
            ended = router.waitRemoteEnded(std::chrono::minutes(1));
        }
        libContextDestroy(context);
    }
    libRouterServiceActive(false);
    return ended ? 0 : 1;
}
