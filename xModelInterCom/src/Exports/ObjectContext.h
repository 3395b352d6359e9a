#pragma once

#include "Context/LibContext.h"
#include "Structure/Devices/Device.h"
#include "Host/ZorvaInterComAccess.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {

// The private device of an object context: no message link, no worker,
// no entry in the device manager. Its changes and value reads reach the
// host through the context's callbacks, called with the context's handle.
//
// Thread contract: used under its context's mutex (see xLibContext).
class xDeviceContext : public Device {
public:
    xDeviceContext(LibContext* context, std::int32_t handle, const std::string& name);
    ~xDeviceContext() override;

    void deviceParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                const GlobalAddress& address) override;
    void deviceAttributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& address) override;
    void deviceParameterAttributeChanged(ModelObject& object, ParameterBase& parameter, std::uint16_t kind,
                                         const GlobalAddress& address) override;
    bool deviceOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value, bool& changed,
                                    const GlobalAddress& address) override;
    bool deviceOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                    const GlobalAddress& address) override;

    std::int32_t handle() const { return handle_; }

    HostChangeCallback attributeChange = nullptr;
    HostChangeCallback parameterChange = nullptr;
    HostChangeCallback parameterAttributeChange = nullptr;
    HostOverrideSetCallback overrideSet = nullptr;
    HostOverrideGetCallback overrideGet = nullptr;
    // Changes by this originator are the host's own: they never reach the
    // override-set callback. Compared by object pointer only.
    InternalAddress ownOriginator;

private:
    std::int32_t handle_;
};

// One object context: its name, a library context of its own and the
// private device on it. Exports hold its recursive mutex for their whole
// call, so host callbacks may call back into the same context.
class xLibContext {
public:
    xLibContext(std::string name, std::int32_t handle);
    ~xLibContext();
    xLibContext(const xLibContext&) = delete;
    xLibContext& operator=(const xLibContext&) = delete;

    const std::string& name() const { return name_; }
    LibContext& context() { return *context_; }
    xDeviceContext& device() { return *device_; }
    std::int32_t handle() const { return handle_; }
    std::recursive_mutex& mutex() { return mutex_; }

private:
    std::string name_;
    std::unique_ptr<LibContext> context_;
    std::unique_ptr<xDeviceContext> device_;
    std::int32_t handle_;
    std::recursive_mutex mutex_;
};

// The table of object contexts under a lock of its own. Handles come from a
// counter of their own: 2 first, never reused.
std::int32_t createObjectContext(const std::string& name);
// 1 when the handle named a context, else 0.
int removeObjectContext(std::int32_t handle);
// The context, kept alive for the caller; null for an unknown handle.
std::shared_ptr<xLibContext> findObjectContext(std::int32_t handle);

} // namespace XModel
