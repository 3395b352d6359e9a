#include "Object/Device.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"

#include <algorithm>

namespace XModel {

Device::Device(LibContext* context, std::int32_t deviceId, const std::string& className, const std::string& name)
    : ModelRoot(className, name),
      context_(context),
      deviceId_(deviceId),
      deviceName_(name),
      ownFactory_(std::make_unique<DeviceAbstractionFactory>(this)),
      daFactory_(ownFactory_.get())
{
    setDevice(this);
    factoryReset_ = std::make_unique<FactoryResetExecCommand>(this);
    replaceRootObject(new ModelObject(0, className, name));
    bump_ = std::make_unique<BumpExecCommand>(this);
}

Device::~Device() { shutdown(); }

void Device::shutdown()
{
    // A copy: a listener may remove itself while it is told.
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceDestroyed(*this);
    deviceListeners_.clear();
    if (!getChildren().empty()) {
        setBusinessLogicEnabled(false);
        onModelPruningBegin();
        removeAllChildren(true);
    }
}

void Device::replaceRootObject(ModelObject* object)
{
    setBusinessLogicEnabled(false);
    onModelPruningBegin();
    removeAllChildren(false);
    resetSearchStart();
    try {
        addChild(object);
    } catch (...) {
        delete object;
        throw;
    }
    object->addExecCommand(factoryReset_.get());
    object->addExecCommand(&safeModeCommand());
}

ObjectManager& Device::getObjectManager()
{
    if (!objectManager_)
        objectManager_ = std::make_unique<ObjectManager>(*this);
    return *objectManager_;
}

void Device::deviceParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                    const GlobalAddress& address)
{
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceParameterChanged(*this, object, parameter, changed, address);
}

DeviceAbstractionFactory& Device::getDeviceAbstractionFactory() const
{
    if (daFactory_ == nullptr)
        throw NoDAFactoryException();
    return *daFactory_;
}

void Device::addDeviceListener(DeviceListener* listener)
{
    if (std::find(deviceListeners_.begin(), deviceListeners_.end(), listener) == deviceListeners_.end())
        deviceListeners_.push_back(listener);
}

void Device::removeDeviceListener(DeviceListener* listener)
{
    deviceListeners_.erase(std::remove(deviceListeners_.begin(), deviceListeners_.end(), listener),
                           deviceListeners_.end());
}

void Device::rename(const std::string& newName)
{
    if (newName == deviceName_)
        return;
    if (!listeners().fire<ObjectEvent::NameChange>(this, *this, MString(newName)))
        return;
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceNameChanged(*this, deviceName_, newName);
    deviceName_ = newName;
}

void Device::setTimeZone(const std::string& zone)
{
    if (zone == timeZone_)
        return;
    listeners().fire<ObjectEvent::TimeZoneChange>(this, *this, MString(zone));
    timeZone_ = zone;
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceTimeZoneChanged(*this, zone);
}

} // namespace XModel
