// Built only into the test copy of the library that the compile host test
// loads: the stand-in compiler registered at load, a way for a C host to
// get a device with a model before the library's own device exports exist,
// and running gate abstractions whose host keeps the words they send.
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"
#include "xModelInterCom/src/DeviceManager/DeviceManager.h"
#include "xModelInterCom/src/DeviceManager/PlatformRegistration.h"
#include "xModelInterCom/src/DeviceManager/testsupport/HostedGate.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

XModel::testsupport::StandInCompileJobFactory factory;
[[maybe_unused]] const bool registered = (XModelInterCom::setCompileJobFactory(&factory), true);
// Kept until the process ends: their parameter definitions must outlive the
// devices, which go with their contexts.
std::vector<std::unique_ptr<XModel::testsupport::CompileDevice>> devices;
// The host of the running gates; never destroyed, since a gate of a device
// the host has not destroyed points to it until the process ends.
XModel::testsupport::GateHost* gateHost = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t testCompileDeviceCreate(int32_t context, const char* name)
{
    try {
        devices.push_back(std::make_unique<XModel::testsupport::CompileDevice>(context, name));
        return devices.back()->handle();
    } catch (...) {
        return 0;
    }
}

// From now on, every object of the class "velmor.hosted.Gated" that a
// design makes gets a running gate abstraction; 1 when installed.
extern "C" __attribute__((visibility("default"))) int32_t testHostedGatesInstall()
{
    try {
        auto* platform = dynamic_cast<XModel::ZorvaDeviceFactory*>(XModel::DeviceManager::instance().deviceFactory());
        if (platform == nullptr)
            return 0;
        if (gateHost == nullptr)
            gateHost = new XModel::testsupport::GateHost();
        XModel::testsupport::hostedGateCreator(platform->deviceAbstractionFactory()).host = gateHost;
        return 1;
    } catch (...) {
        return 0;
    }
}

// The threshold words the running gates sent since the last call, as
// floats, at most room of them into out; the answer is how many were sent.
extern "C" __attribute__((visibility("default"))) int32_t testHostedThresholdWords(float* out, int32_t room)
{
    if (gateHost == nullptr)
        return 0;
    const std::vector<float> words = gateHost->link.takeThresholdWords();
    for (std::size_t i = 0; i < words.size() && static_cast<std::int32_t>(i) < room; ++i)
        out[i] = words[i];
    return static_cast<std::int32_t>(words.size());
}
