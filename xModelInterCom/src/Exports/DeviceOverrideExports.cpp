// The host's override callbacks of a device: one function that answers
// parameter reads and one that takes parameter sets over, each kept away
// from the parameters whose flags its filter names.
#include "Exports/DeviceExport.h"
#include "DeviceLink/DeviceOverrides.h"
#include "Exports/ExportFrame.h"
#include "Host/ZorvaInterComAccess.h"

using namespace XModel;
using Interop::hostText;

namespace {

const void* pointer(const void* p) { return p; }

// Registration on the locked device; a null callback registers nothing and
// looks nothing up.
template <class Callback, class Store>
void registerOverride(const char* name, std::int32_t device, Callback callback, const char* filter, Store&& store)
{
    Interop::runExport(
        {name, device},
        [&] {
            if (callback == nullptr)
                return;
            const std::uint32_t mask = parseFlagFilter(filter);
            Interop::onDevice(device, [&](ICDevice& found) { store(found, callback, mask); });
        },
        [&](std::ostream& out) {
            out << ", callback: " << pointer(reinterpret_cast<const void*>(callback)) << ", filter: "
                << hostText(filter);
        });
}

template <class Clear>
void clearOverride(const char* name, std::int32_t device, Clear&& clear)
{
    Interop::runExport({name, device}, [&] { Interop::onDevice(device, clear); });
}

} // namespace

extern "C" {

ZORVA_EXPORT void libDeviceRegisterOverrideGetCallback(int32_t device, HostOverrideGetCallback callback,
                                                       const char* filter)
{
    registerOverride("libDeviceRegisterOverrideGetCallback", device, callback, filter,
                     [](ICDevice& d, HostOverrideGetCallback c, std::uint32_t mask) { d.setOverrideGetCallback(c, mask); });
}

ZORVA_EXPORT void libDeviceRegisterOverrideSetCallback(int32_t device, HostOverrideSetCallback callback,
                                                       const char* filter)
{
    registerOverride("libDeviceRegisterOverrideSetCallback", device, callback, filter,
                     [](ICDevice& d, HostOverrideSetCallback c, std::uint32_t mask) { d.setOverrideSetCallback(c, mask); });
}

ZORVA_EXPORT void libDeviceRegisterGetSetParamCallback(int32_t device, HostOverrideGetCallback get,
                                                       HostOverrideSetCallback set, void* source)
{
    Interop::runExport(
        {"libDeviceRegisterGetSetParamCallback", device},
        [&] {
            if (get == nullptr || set == nullptr)
                return;
            Interop::onDevice(device, [&](ICDevice& found) {
                found.setOverrideGetCallback(get, 0);
                found.setOverrideSetCallback(set, 0);
            });
        },
        [&](std::ostream& out) {
            out << ", get: " << pointer(reinterpret_cast<const void*>(get))
                << ", set: " << pointer(reinterpret_cast<const void*>(set)) << ", source: " << pointer(source);
        });
}

ZORVA_EXPORT void libDeviceUnregisterOverrideGetCallback(int32_t device)
{
    clearOverride("libDeviceUnregisterOverrideGetCallback", device,
                  [](ICDevice& d) { d.clearOverrideGetCallback(); });
}

ZORVA_EXPORT void libDeviceUnregisterOverrideSetCallback(int32_t device)
{
    clearOverride("libDeviceUnregisterOverrideSetCallback", device,
                  [](ICDevice& d) { d.clearOverrideSetCallback(); });
}

ZORVA_EXPORT void libDeviceRemoveGetSetParamCallback(int32_t device)
{
    clearOverride("libDeviceRemoveGetSetParamCallback", device, [](ICDevice& d) {
        d.clearOverrideGetCallback();
        d.clearOverrideSetCallback();
    });
}

} // extern "C"
