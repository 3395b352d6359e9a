#pragma once

#include "Structure/Commands/FactoryResetExecCommand.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/Users.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XModel {

class DeviceAbstractionFactory;
class IClientAdapter;
class IServerAdapter;
class LibContext;

// What a device holds of its facade (ModelInterface), which stands in a
// layer above the tree (ModelInterface/).
class XMODEL_API DeviceFacade {
public:
    virtual ~DeviceFacade() = default;

protected:
    DeviceFacade() = default;
    DeviceFacade(const DeviceFacade&) = delete;
    DeviceFacade& operator=(const DeviceFacade&) = delete;
};

// Observer of one device.
class XMODEL_API DeviceListener {
public:
    virtual void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter,
                                          bool changed, const GlobalAddress& address) = 0;
    virtual void onDeviceNameChanged(Device& device, const std::string& oldName, const std::string& newName) = 0;
    virtual void onDeviceTimeZoneChanged(Device& device, const std::string& zone) = 0;
    virtual void onDeviceDestroyed(Device& device) = 0;

protected:
    ~DeviceListener() = default;
};

// A device: the root of one tree with its top object (id 1), its context,
// number, name and time zone, its listeners, and the "bump" command. The
// hooks below are where the host's callbacks come in; here they are empty.
class XMODEL_API Device : public ModelRoot {
public:
    // The top object is made of the class and carries the name.
    Device(LibContext* context, std::int32_t deviceId, const std::string& className, const std::string& name);
    ~Device() override;

    virtual void deviceParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                        const GlobalAddress& address);
    virtual void deviceAttributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& address) {}
    virtual void deviceParameterAttributeChanged(ModelObject& object, ParameterBase& parameter,
                                                 std::uint16_t attributeId, const GlobalAddress& address)
    {
    }
    // A value of a device abstraction's control that no binding took.
    virtual void deviceDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control)
    {
    }
    virtual void deviceObjectNotification(ModelObject& object, const AnyValue& a, const AnyValue& b) {}
    virtual void deviceCommandExecuted(ModelObject& object, ExecCommand& command,
                                       const std::vector<AnyValue>& arguments, AnyValue& result,
                                       const GlobalAddress& address)
    {
    }
    virtual void deviceEventRaised(ModelObject& object, const AnyValue& a, const AnyValue& b, const AnyValue& c) {}
    virtual bool deviceOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            bool& changed, const GlobalAddress& address)
    {
        return false;
    }
    virtual bool deviceOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            const GlobalAddress& address)
    {
        return false;
    }
    virtual void deviceParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                              const GlobalAddress& address)
    {
    }
    // The device's ends of its message link, when it has one; objects that
    // reach other devices (remote names, links) go through the client end.
    virtual IClientAdapter* getClientAdapter() { return nullptr; }
    virtual IServerAdapter* getServerAdapter() { return nullptr; }
    // Ends an activation on the top object named "Node" (BadObjectException
    // without one): reads its root-mute configuration ("xmodel.root.
    // muteobject", "mutevalue", "mutetime", "unmutetime"; a text that does
    // not convert throws std::invalid_argument or std::out_of_range), runs
    // the creation-complete passes, makes provisioning parameters away from
    // their default const and marks the parameters below a speaker-tuning
    // object as not synchronised.
    void completeActivation();
    struct RootMute {
        ParameterBase* parameter = nullptr;
        double value = 0.0;
        std::uint32_t muteTime = 0;
        std::uint32_t unmuteTime = 0;
    };
    const RootMute& rootMute() const { return rootMute_; }

    // Tells the listeners, forgets them and tears the tree down.
    virtual void shutdown();

    LibContext* getLibContext() const override { return context_; }
    std::int32_t getDeviceId() const { return deviceId_; }

    // Installs a new top object (id 1) with the top object's commands.
    void replaceRootObject(ModelObject* object);

    // The device's facade, made by the constructor with the maker the
    // composition root installs; the facade's layer reaches it as what it
    // is (modelInterfaceOf, ModelInterface/ModelInterface.h).
    DeviceFacade& facade() const { return *facade_; }
    // How a device makes its facade. The library's composition root sets it
    // once at start-up (setUpModelLibrary), before any device is made; a
    // device made without it throws ModelLibraryNotSetUpException.
    using FacadeMaker = std::unique_ptr<DeviceFacade> (*)(Device& device);
    static void setFacadeMaker(FacadeMaker maker);
    const UserTable& getUsers() const { return builtInUsers(); }
    // The device's own factory until another is set (not owned);
    // NoDAFactoryException once null is set.
    DeviceAbstractionFactory& getDeviceAbstractionFactory() const;
    void setDeviceAbstractionFactory(DeviceAbstractionFactory* factory) { daFactory_ = factory; }
    DeviceAbstractionFactory& ownDeviceAbstractionFactory() const { return *ownFactory_; }
    BumpExecCommand& bumpCommand() { return *bump_; }
    // "reset", listed on the top object before "safemode".
    FactoryResetExecCommand& factoryResetCommand() { return *factoryReset_; }
    // Made on first use, over whatever top object the device has then.
    ObjectManager& getObjectManager();

    // The device's lock: whoever drives or changes the model holds it, and
    // listeners fire under it.
    std::recursive_mutex& mutex() const { return mutex_; }
    // Takes back every listener registration of the client (the key it
    // registered under), in every table. Runs under the device's lock, so
    // a change fired on another thread never meets a half-removed client.
    void removeCallbackClient(const void* client);

    void addDeviceListener(DeviceListener* listener);
    void removeDeviceListener(DeviceListener* listener);
    const std::string& getDeviceName() const { return deviceName_; }
    void rename(const std::string& newName);
    const std::string& getTimeZone() const { return timeZone_; }
    void setTimeZone(const std::string& zone);

private:
    LibContext* context_;
    std::int32_t deviceId_;
    std::string deviceName_;
    std::unique_ptr<DeviceFacade> facade_;
    // Declared before the pointer that starts out at it.
    std::unique_ptr<DeviceAbstractionFactory> ownFactory_;
    DeviceAbstractionFactory* daFactory_ = nullptr;
    std::vector<DeviceListener*> deviceListeners_;
    std::unique_ptr<BumpExecCommand> bump_;
    std::unique_ptr<FactoryResetExecCommand> factoryReset_;
    std::unique_ptr<ObjectManager> objectManager_;
    std::string timeZone_ = "UTC";
    RootMute rootMute_;
    mutable std::recursive_mutex mutex_;
};

} // namespace XModel
