/*
 * Runs a device's life around its object tree: building and replacing the root object, telling the
 * registered listeners of changes, and taking everything down at the end. Device listeners are
 * told from a copy of their list, so one may add or remove itself during a call; the change counts
 * from the next notification on. Name and time zone changes go first to the listener registry,
 * then to the device listeners.
 */
#include "Object/Device.h"

#include "Exceptions/ModelExceptions.h"
#include "Object/ModelInterface.h"

#include <algorithm>

namespace XModel {

Device::Device(LibContext* context, std::int32_t deviceId, const std::string& className, const std::string& name)
    : ModelRoot(className, name), context_(context), deviceId_(deviceId), deviceName_(name)
{
    setDevice(this);
    replaceRootObject(new ModelObject(0, className, name));
    bump_ = std::make_unique<BumpExecCommand>(this);
    modelInterface_ = std::make_unique<ModelInterface>(this);
}

void Device::removeCallbackClient(const void* client)
{
    // The mutex is recursive, so a thread that already holds it can come through here again.
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    listeners().removeKey(client);
}

void Device::setModelInterface(std::unique_ptr<ModelInterface> facade) { modelInterface_ = std::move(facade); }

Device::~Device() { shutdown(); }

void Device::shutdown()
{
    // A copy: a listener may remove itself while it is told.
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceDestroyed(*this);
    // With the list cleared and the children gone, a second call finds nothing to do; the
    // destructor therefore may follow an explicit shutdown.
    deviceListeners_.clear();
    if (!getChildren().empty()) {
        setBusinessLogicEnabled(false);
        onModelPruningBegin();
        removeAllChildren(true);
    }
}

// Takes ownership of the object: if addChild refuses it, it is deleted here and the exception goes
// on to the caller.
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
    object->addExecCommand(&safeModeCommand());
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
    // A listener in the registry can refuse the new name; nothing has changed at that point.
    // Device listeners are told before deviceName_ is set, so they get both names.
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
    // Set before the device listeners run, so they already see the new zone on the device.
    timeZone_ = zone;
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceTimeZoneChanged(*this, zone);
}

} // namespace XModel
