/*
 * Builds a device as the root of a tree with one top object, replaces or tears down that tree, and
 * passes changes on to the device's listeners. A facade maker has to be set before the first
 * device is made. Completing an activation reads the mute settings, runs the creation passes, then
 * adjusts parameter flags across the tree and stores the mute last. Listeners are told from a copy
 * of their list, so one removed during a round is still called and has to live until the round
 * ends.
 */
#include "Structure/Devices/Device.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Values/StringFormat.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace XModel {

namespace {

// Set at start-up (setUpModelLibrary), before any device is made.
Device::FacadeMaker facadeMaker = nullptr;

} // namespace

Device::Device(LibContext* context, std::int32_t deviceId, const std::string& className, const std::string& name)
    : ModelRoot(className, name),
      context_(context),
      deviceId_(deviceId),
      deviceName_(name),
      ownFactory_(std::make_unique<DeviceAbstractionFactory>(this)),
      daFactory_(ownFactory_.get())
{
    if (facadeMaker == nullptr)
        throw ModelLibraryNotSetUpException("a device was made");
    setDevice(this);
    // Has to exist before replaceRootObject, which adds it to the new top object.
    factoryReset_ = std::make_unique<FactoryResetExecCommand>(this);
    replaceRootObject(new ModelObject(0, className, name));
    bump_ = std::make_unique<BumpExecCommand>(this);
    // Made last, so the maker is handed a device that already has its top object and commands.
    facade_ = facadeMaker(*this);
}

void Device::removeCallbackClient(const void* client)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    listeners().removeKey(client);
}

void Device::setFacadeMaker(FacadeMaker maker) { facadeMaker = maker; }

// Within a destructor the virtual call reaches Device's own shutdown, not an override in a derived
// class.
Device::~Device() { shutdown(); }

// Listeners are told first, while the tree still stands. A second call finds no listeners and no
// children, so an explicit shutdown followed by the destructor tears down once.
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

// If adding the object fails it is deleted here, so the caller must not use or delete it
// afterwards. The old tree is already gone by then.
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
    // The objects get plain pointers to commands the device owns; the destructor removes the tree
    // before those members go.
    object->addExecCommand(factoryReset_.get());
    object->addExecCommand(&safeModeCommand());
}

namespace {

// A property the object lacks comes back as an empty text, on which the number conversions throw
// std::invalid_argument.
std::string propertyText(const ModelObject& object, const std::string& name)
{
    return object.getProperty(name, AnyValue(MString())).toString(StringFormat::valueText());
}

std::uint32_t toUInt32(const std::string& text)
{
    const unsigned long long value = std::stoull(text, nullptr, 10);
    // std::stoull accepts a minus sign and wraps the value round, so "-18446744073709551615" would
    // arrive as 1; the search for the sign catches what the range test cannot.
    if (value > std::numeric_limits<std::uint32_t>::max() || text.find('-') != std::string::npos)
        throw std::out_of_range("time out of range: " + text);
    return static_cast<std::uint32_t>(value);
}

void lockProvisioningParameters(ModelObject& object)
{
    for (ParameterBase* p : object.getParameters()) {
        if (p == nullptr)
            continue;
        const std::uint32_t flags = p->getFlags(false);
        // A provisioning parameter still at its default stays unlocked, so it can be set later.
        if ((flags & ParameterFlag::IsProvisioning) != 0 && !p->isDefault())
            p->setFlags(flags | ParameterFlag::Const, false);
    }
    for (ModelObject* child : object.getChildren())
        lockProvisioningParameters(*child);
}

void markSpeakerTuningParameters(ModelObject& object, bool marked)
{
    const AnyValue tuning = object.getProperty("xmodel.speaker.tuning", AnyValue(MNull()));
    // Once set, the mark goes down to the whole subtree; a child with another value for the
    // property does not switch it off.
    marked = marked || tuning == AnyValue(MString("true"));
    if (marked)
        for (ParameterBase* p : object.getParameters()) {
            if (p == nullptr)
                continue;
            const std::uint32_t flags = p->getFlags(false);
            // Parameters that lockProvisioningParameters has just made Const are passed over here,
            // because completeActivation locks a subtree before it marks it.
            if ((flags & (ParameterFlag::Sensor | ParameterFlag::ReadOnly | ParameterFlag::Const)) == 0)
                p->setFlags(flags | ParameterFlag::NotSynchronized, false);
        }
    for (ModelObject* child : object.getChildren())
        markSpeakerTuningParameters(*child, marked);
}

} // namespace

void Device::completeActivation()
{
    ModelObject& node = findChild("Node", kAdministratorAddress);
    // Taken only once the passes went through: a completion that throws
    // leaves the mute of the tree the device had, never a pointer into
    // objects about to go, and a design without a mute object clears it.
    RootMute mute;
    const std::string muteObject = propertyText(node, "xmodel.root.muteobject");
    // Without a mute object the value and times are not read, so they may be missing.
    if (!muteObject.empty()) {
        mute.parameter = node.findParameterByPath(muteObject, kAdministratorAddress);
        mute.value = std::stod(propertyText(node, "xmodel.root.mutevalue"));
        mute.muteTime = toUInt32(propertyText(node, "xmodel.root.mutetime"));
        mute.unmuteTime = toUInt32(propertyText(node, "xmodel.root.unmutetime"));
    }
    // The flags are set after the passes, so whether a parameter is at its default is judged on
    // the value the passes leave.
    runCreationCompletePasses();
    for (ModelObject* child : getChildren()) {
        lockProvisioningParameters(*child);
        markSpeakerTuningParameters(*child, false);
    }
    rootMute_ = mute;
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
    // A listener added twice is kept once, so it hears each change once and one removal is enough.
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
    // A false result refuses the new name: nothing is stored and the device listeners hear
    // nothing.
    if (!listeners().fire<ObjectEvent::NameChange>(this, *this, MString(newName)))
        return;
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    // Told before the name is stored, so getDeviceName still gives the old name during these
    // calls.
    for (DeviceListener* l : listeners)
        l->onDeviceNameChanged(*this, deviceName_, newName);
    deviceName_ = newName;
}

void Device::setTimeZone(const std::string& zone)
{
    if (zone == timeZone_)
        return;
    listeners().fire<ObjectEvent::TimeZoneChange>(this, *this, MString(zone));
    // Stored before the device listeners are told, so unlike in rename they read the new value
    // from the device. The result of the event above is not consulted.
    timeZone_ = zone;
    const std::vector<DeviceListener*> listeners = deviceListeners_;
    for (DeviceListener* l : listeners)
        l->onDeviceTimeZoneChanged(*this, zone);
}

} // namespace XModel
