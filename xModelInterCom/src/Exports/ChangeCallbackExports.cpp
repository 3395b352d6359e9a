// The host's registrations of change callbacks: device-level ones (one of
// each kind per device) and object ones (any number per device, each bound
// to one object).
#include "Host/ZorvaInterComAccess.h"

#include "Exports/ArgumentReaders.h"
#include "DeviceManager/ChangeCallbacks.h"
#include "Exports/DeviceExport.h"
#include "Structure/Devices/Device.h"

#include <memory>

using namespace XModel;

namespace {

// The object at local address 1, which stands for the whole device in the registrations below. The
// caller must hold the device's lock, since the reference points into the device.
ModelObject& topOf(ICDevice& device) { return device.getObjectAt(LocalObjectAddress(1), internalAdminAddress); }

// The registrations with a truth-value result end their invalid-handle
// statement with a full stop.
template <class Work>
bool registration(const char* name, int32_t handle, Work&& work)
{
    // True comes back only when the work ran to its end; a refusal or exception makes runExport
    // return false. For an unknown handle 7 the log line ends with "handle: 7, error: invalid
    // handle.".
    return Interop::runExport({name, handle}, [&] {
        // The lock is local to this lambda, so it covers the whole work and is released before
        // runExport writes a failure statement.
        DeviceLock lock = lockDevice(handle);
        if (!lock)
            throw Interop::ExportRefusal{"invalid handle."};
        work(*lock.device());
        return true;
    });
}

// The form for exports without a result: the host gets no sign of a failure, which shows only in
// the log. The arguments are written by the entry statement, before the work runs, so they are
// logged even when the work is then refused.
template <class Work, class Arguments = decltype(Interop::noArguments)&>
void objectRegistration(const char* name, int32_t handle, Work&& work,
                        Arguments&& arguments = Interop::noArguments)
{
    Interop::runExport(
        {name, handle}, [&] { Interop::onDevice(handle, work); }, arguments);
}

// A stream would write a function pointer as a truth value; as an untyped pointer it is written as
// an address.
const void* asPointer(HostChangeCallback callback) { return reinterpret_cast<const void*>(callback); }

// A new object holder of the object at the address, when it has any
// callback; the object is looked up (and a bad address refused) either way.
void addObjectHolder(ICDevice& device, int32_t handle, const XData* object, HostChangeCallback attribute,
                     HostChangeCallback parameter, HostChangeCallback parameterAttribute, bool descriptor)
{
    // A short or refused record throws here, before any lookup in the device.
    const Interop::ObjectAddress address = Interop::readObjectAddress(object);
    ModelObject& watched =
        device.getObjectAt(LocalObjectAddress(static_cast<std::int32_t>(address.objectId)), internalAdminAddress);
    // With three null callbacks the call only checks the address and registers nothing.
    if (attribute == nullptr && parameter == nullptr && parameterAttribute == nullptr)
        return;
    // The holder is shared, so a copy of the client list can keep it alive while callbacks are
    // being cleared. It is registered under the device handle and bound to the watched object, so
    // adding the same object twice makes two holders.
    addDeviceCallbackClient(handle, std::make_shared<CirrovaneCallback>(handle, topOf(device), watched, attribute,
                                                                        parameter, parameterAttribute, descriptor));
}

} // namespace

extern "C" {

ZORVA_EXPORT bool libDeviceRegisterAttributeChangeCallback(int32_t handle, HostChangeCallback callback)
{
    return registration("libDeviceRegisterAttributeChangeCallback", handle, [&](ICDevice& device) {
        // The holder is found by the device handle, not by an object, and is changed while the
        // device's lock is held. The callback is passed on as it came, null included.
        changeCallbackHolder(handle).setAttributeChangeCallback(topOf(device), callback);
    });
}

ZORVA_EXPORT bool libDeviceRegisterParameterChangeCallback(int32_t handle, HostChangeCallback callback)
{
    return registration("libDeviceRegisterParameterChangeCallback", handle, [&](ICDevice& device) {
        changeCallbackHolder(handle).setParameterChangeCallback(topOf(device), callback);
    });
}

ZORVA_EXPORT bool libDeviceRegisterParameterAttributeChangeCallback(int32_t handle, HostChangeCallback callback,
                                                                    bool descriptor)
{
    return registration("libDeviceRegisterParameterAttributeChangeCallback", handle, [&](ICDevice& device) {
        // The descriptor flag goes to the holder together with the callback, so registering again
        // passes both anew.
        changeCallbackHolder(handle).setParameterAttributeChangeCallback(topOf(device), callback, descriptor);
    });
}

ZORVA_EXPORT bool libDeviceUnregisterChangeCallbacks(int32_t handle)
{
    // The device itself is not used, but going through registration still makes an invalid handle
    // return false.
    return registration("libDeviceUnregisterChangeCallbacks", handle,
                        [&](ICDevice&) { eraseChangeCallbacks(handle); });
}

// The record is decoded inside the work, after the entry statement, so a bad address is logged as
// an exception below a normal entry line. The third kind of callback is passed as null, since it
// has an export of its own.
ZORVA_EXPORT void libAddObjectCallback(int32_t handle, XData* object, HostChangeCallback attribute,
                                       HostChangeCallback parameter)
{
    objectRegistration(
        "libAddObjectCallback", handle,
        [&](ICDevice& device) { addObjectHolder(device, handle, object, attribute, parameter, nullptr, false); },
        [&](std::ostream& out) { out << ", attr: " << asPointer(attribute) << ", param: " << asPointer(parameter); });
}

// The counterpart of libAddObjectCallback for the remaining kind: the other two callbacks are
// null, so a null callback here registers nothing.
ZORVA_EXPORT void libDeviceAddParameterAttributeChangeCallback(int32_t handle, XData* object,
                                                               HostChangeCallback callback, bool descriptor)
{
    objectRegistration(
        "libDeviceAddParameterAttributeChangeCallback", handle,
        [&](ICDevice& device) { addObjectHolder(device, handle, object, nullptr, nullptr, callback, descriptor); },
        [&](std::ostream& out) {
            out << ", callback: " << asPointer(callback) << ", descriptor: " << (descriptor ? 1 : 0);
        });
}

// Clears this one kind on every object holder of the device, whichever object it watches. The
// holders are not taken out of the list here, so their other callbacks stay set.
ZORVA_EXPORT void libDeviceRemoveAttributeChangeCallback(int32_t handle)
{
    objectRegistration("libDeviceRemoveAttributeChangeCallback", handle, [&](ICDevice&) {
        // The loop runs over a copy of the list, so a change to the registered list cannot disturb
        // it; the pointers still lead to the registered holders.
        for (const auto& holder : copyDeviceCallbackClients(handle))
            holder->clearAttributeChangeCallback();
    });
}

ZORVA_EXPORT void libDeviceRemoveParameterChangeCallback(int32_t handle)
{
    objectRegistration("libDeviceRemoveParameterChangeCallback", handle, [&](ICDevice&) {
        for (const auto& holder : copyDeviceCallbackClients(handle))
            holder->clearParameterChangeCallback();
    });
}

// Works like the two removals above for the third kind. Each removal is separate, so a host that
// wants all three kinds gone from its object holders calls all three.
ZORVA_EXPORT void libDeviceRemoveParameterAttributeChangeCallback(int32_t handle)
{
    objectRegistration("libDeviceRemoveParameterAttributeChangeCallback", handle, [&](ICDevice&) {
        for (const auto& holder : copyDeviceCallbackClients(handle))
            holder->clearParameterAttributeChangeCallback();
    });
}

} // extern "C"
