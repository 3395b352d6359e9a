// The host's hold on a logic container: manual stepping, reset and steps.
#include "Host/ZorvaInterComAccess.h"

#include "Console/QuintrelPathUtils.h"
#include "Exports/DeviceExport.h"
#include "Exports/ExportFrame.h"
#include "logic/LogicContainer.h"

#include <string>

using namespace XModel;
using Interop::hostText;
using Interop::requiredHostText;

namespace {

// The export frame's failure value: -1, whatever went wrong.
struct LogicResult {
    int32_t value = -1;
};

template <class Work, class Arguments>
int32_t containerExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments)
{
    return Interop::runExport(
               {name, handle},
               [&] {
                   return Interop::onDevice(handle, [&](ICDevice& device) { return LogicResult{work(device)}; });
               },
               arguments)
        .value;
}

LogicContainer& containerAt(ICDevice& device, const char* path)
{
    const std::string text = requiredHostText(path, "path");
    QuintrelPathUtils paths(device);
    auto* container = paths.getPathKind(text) == 1 ? dynamic_cast<LogicContainer*>(&paths.findObject(text)) : nullptr;
    if (container == nullptr)
        throw Interop::ExportRefusal{"container not found"};
    return *container;
}

} // namespace

extern "C" {

ZORVA_EXPORT int32_t libRouterLogicEnable(int32_t handle, const char* path, bool enable)
{
    return containerExport(
        "libRouterLogicEnable", handle, [&](ICDevice& device) { return containerAt(device, path).setManualStep(!enable); },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", enable: " << (enable ? 1 : 0); });
}

ZORVA_EXPORT int32_t libRouterLogicReset(int32_t handle, const char* path)
{
    return containerExport(
        "libRouterLogicReset", handle, [&](ICDevice& device) { return containerAt(device, path).reset(); },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

ZORVA_EXPORT int32_t libRouterLogicTick(int32_t handle, const char* path, int32_t milliseconds)
{
    return containerExport(
        "libRouterLogicTick", handle, [&](ICDevice& device) { return containerAt(device, path).step(milliseconds); },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", ms: " << milliseconds; });
}

} // extern "C"
