#pragma once

#include "Link/LinkAdapters.h"
#include "Structure/Devices/Device.h"
#include "Host/ZorvaInterComAccess.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {

class MemDataBlockProvider;
class SimulationClientAdapter;
class SimulationServerAdapter;

// The device behind a device handle of the C interface: a model device that
// knows the handle its host callbacks carry and has the recursive mutex that
// exports and the device's worker hold while they work on it. It owns its
// client and server sides and its in-memory block store once creation gave
// it them.
class ICDevice : public Device, public ILinkDevice {
public:
    ICDevice(LibContext* context, std::int32_t deviceNumber, const std::string& className, const std::string& name,
             std::int32_t hostHandle);
    ~ICDevice() override;

    std::int32_t hostHandle() const { return hostHandle_; }
    std::recursive_mutex& mutex() { return mutex_; }

    // Replaces a side or the block store, destroying any before; the server
    // side serves its files from the store.
    void setClientAdapter(std::unique_ptr<SimulationClientAdapter> adapter);
    void setServerAdapter(std::unique_ptr<SimulationServerAdapter> adapter);
    void setDataBlockStore(std::unique_ptr<MemDataBlockProvider> store);
    SimulationClientAdapter* simulationClient() const { return client_.get(); }
    SimulationServerAdapter* simulationServer() const { return server_.get(); }
    MemDataBlockProvider* dataBlockStore() const { return blocks_.get(); }
    IClientAdapter* getClientAdapter() override;
    IServerAdapter* getServerAdapter() override;

    // The host's override callbacks, each with the mask of parameter flags
    // that keep a parameter away from it; a registration replaces both.
    void setOverrideGetCallback(HostOverrideGetCallback callback, std::uint32_t filter);
    void setOverrideSetCallback(HostOverrideSetCallback callback, std::uint32_t filter);
    void clearOverrideGetCallback() { overrideGet_ = nullptr; }
    void clearOverrideSetCallback() { overrideSet_ = nullptr; }
    // The host reads the value: its "true|" answer replaces the model's.
    bool deviceOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                    const GlobalAddress& address) override;
    // The host takes the new value over: true keeps it out of the model.
    bool deviceOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value, bool& changed,
                                    const GlobalAddress& address) override;

    std::string linkName() const override { return getDeviceName(); }
    std::recursive_mutex& linkMutex() override { return mutex_; }
    void linkTick(std::int32_t milliseconds) override;
    IServerAdapter* serverAdapter() override;
    IClientAdapter* clientAdapter() override;

private:
    // The host's override callbacks asked; never inlined into the hooks.
    [[gnu::noinline]] bool askHostGet(ParameterBase& parameter, AnyValue& value);
    [[gnu::noinline]] bool askHostSet(ParameterBase& parameter, const AnyValue& value);

    std::int32_t hostHandle_;
    std::recursive_mutex mutex_;
    std::unique_ptr<SimulationClientAdapter> client_;
    std::unique_ptr<SimulationServerAdapter> server_;
    std::unique_ptr<MemDataBlockProvider> blocks_;
    HostOverrideGetCallback overrideGet_ = nullptr;
    HostOverrideSetCallback overrideSet_ = nullptr;
    std::uint32_t overrideGetFilter_ = 0;
    std::uint32_t overrideSetFilter_ = 0;
};

// Makes the devices of the library's platform; registered at start-up.
class IDeviceFactory {
public:
    virtual ~IDeviceFactory() = default;
    virtual std::unique_ptr<ICDevice> create(LibContext* context, std::int32_t handle, const std::string& className,
                                             const std::string& name, std::int32_t hostHandle) = 0;
};

} // namespace XModel
