/*
 * Ties a logic object to one parameter named by a path, in its own device or in another one. A
 * local parameter is found in the model and held as a raw pointer, with listeners that drop it
 * before it is destroyed and look it up again when objects arrive; a remote one is reached by a
 * client that subscribes after discovery. Values flow one way at a time: with a wired input
 * execute() drives the link, and without one a change of the linked parameter is written to the
 * inputs and a pass is requested.
 */
#include "logic/LogicLinkedParameters.h"

#include "Attributes/AttributeBase.h"
#include "Console/QuintrelPathUtils.h"
#include "Link/LinkAdapters.h"
#include "Link/ParameterClient.h"
#include "Structure/Devices/Device.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>

namespace XModel {

namespace {

// Toward zero, with NaN as 0 and the ends of the range held: values come
// from parameters and from other devices.
std::int32_t truncated(double x)
{
    if (std::isnan(x))
        return 0;
    // Casting a double outside the int32 range is undefined behaviour, hence the clamp first: 1e12
    // becomes 2147483647 and -1.9 becomes -1.
    return static_cast<std::int32_t>(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

ParameterBase* parameterOf(const ModelObject& object, const std::string& name)
{
    return object.findParameter(name, true, kAdministratorAddress);
}

// Not equal to 0, NaN included.
bool attributeSet(const AttributeBase& a) { return !(a.getValueAsDouble() == 0.0); }

// Whether `object` is `of` or one of its ancestors.
bool isAncestorOrSelf(const ModelObject& object, const ModelObject* of)
{
    for (const ModelObject* o = of; o != nullptr; o = o->hasParent() ? o->getParent() : nullptr)
        if (o == &object)
            return true;
    return false;
}

} // namespace

// A device of the C interface lets its client side go before it tears its
// tree down: the handler is taken back only from the side the device still
// has (a device that is being destroyed answers none).
LinkedParameterLogic::~LinkedParameterLogic()
{
    if (listenedRoot_ != nullptr)
        listenedRoot_->listeners().removeKey(this);
    if (handlerAdded_ && device_ != nullptr && device_->getClientAdapter() == clientAdapter_)
        clientAdapter_->removeEventHandler(this);
}

void LinkedParameterLogic::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    container_ = parentContainer();
    device_ = getRoot()->getDevice();
    clientAdapter_ = device_ != nullptr ? device_->getClientAdapter() : nullptr;
    if (const AttributeBase* path = findAttribute("LinkedParameterPath", true))
        linkedPath_ = ModelPath(path->getValueText());
}

// Returns false on every path; linkDone_ is what keeps a second call from linking again. A local
// path that cannot be resolved leaves it false, so the next call tries once more.
bool LinkedParameterLogic::onModelCreationComplete(unsigned)
{
    if (linkDone_)
        return false;
    const Device* device = getRoot()->getDevice();
    const bool ownDevice =
        linkedPath_.device.empty() || (device != nullptr && linkedPath_.device == device->getDeviceName());
    if (!ownDevice) {
        // The subscription waits for the device to be discovered.
        if (clientAdapter_ == nullptr)
            return false;
        clientAdapter_->addEventHandler(this);
        handlerAdded_ = true;
        linkDone_ = true;
        return false;
    }
    linkDone_ = linkLocalParameter();
    return false;
}

// Looks the path up from scratch and commits only when the parameter has an owner that is a
// ModelObject. linkedParameter_ and linkedOwner_ are set and cleared together, so that a parameter
// pointer is not held without its owner being watched. On failure the old link is dropped too.
bool LinkedParameterLogic::resolveLinkedParameter()
{
    ParameterBase* found = nullptr;
    try {
        if (Device* device = getRoot()->getDevice()) {
            QuintrelPathUtils paths(*device);
            found = &paths.findParameter(linkedPath_.toString(true));
        }
    } catch (const std::exception&) {
        // Whatever the path names instead, the link stays unresolved.
        found = nullptr;
    }
    auto* owner = found != nullptr ? dynamic_cast<ModelObject*>(found->getOwner()) : nullptr;
    if (owner == nullptr) {
        Log::message(log_, Log::Error, logChannel()).stream() << "Invalid linked parameter path";
        dropOwner();
        return false;
    }
    if (linkedOwner_ != nullptr && linkedOwner_ != owner)
        dropOwner();
    linkedParameter_ = found;
    linkedOwner_ = owner;
    listenedRoot_ = getRoot();
    listenedRoot_->listeners().add<ObjectEvent::ParameterChanged>(
        *linkedOwner_, this, [this](ParameterBase& p, bool changed, const GlobalAddress& address) {
            onLinkedParameterChanged(p, changed, address);
        });
    return true;
}

// The listeners on the top object are added only once the first lookup has succeeded. They stay
// when the owner is dropped, which lets a later arrival restore the link.
bool LinkedParameterLogic::linkLocalParameter()
{
    if (!resolveLinkedParameter())
        return false;
    ModelObject& top = listenedRoot_->getRootObject();
    ListenerRegistry& listeners = listenedRoot_->listeners();
    listeners.add<ObjectEvent::ObjectAdded>(top, this, [this](ModelObject* added) { onObjectArrived(*added); });
    // Re-creation of the owner, and removal of the owner or an object above
    // it: in either case the parameter is about to be destroyed.
    listeners.add<ObjectEvent::ObjectModifying>(top, this, [this](ModelObject* old) {
        if (old == linkedOwner_)
            dropOwner();
    });
    listeners.add<ObjectEvent::ObjectRemoving>(top, this, [this](ModelObject* going) { onObjectGoing(*going); });
    listeners.add<ObjectEvent::ObjectRenamed>(top, this, [this](ModelObject* object, const MString& oldPath) {
        if (object == linkedOwner_)
            followOwnerRename(std::string(oldPath), *object);
    });
    return true;
}

// With both pointers null, drive() no longer touches the parameter. The listener goes first
// because its removal needs linkedOwner_.
void LinkedParameterLogic::dropOwner()
{
    if (linkedOwner_ != nullptr && listenedRoot_ != nullptr)
        listenedRoot_->listeners().remove<ObjectEvent::ParameterChanged>(linkedOwner_, this);
    linkedOwner_ = nullptr;
    linkedParameter_ = nullptr;
}

void LinkedParameterLogic::onObjectGoing(ModelObject& going)
{
    // Removing an object takes its subtree with it: for an owner a/b the removal of a ends the
    // link as well.
    if (linkedOwner_ != nullptr && isAncestorOrSelf(going, linkedOwner_))
        dropOwner();
}

// Only an object on the way to the parameter matters. For the path a/b/p the arrival of a or a/b
// leads to a new lookup, that of a/c does not.
void LinkedParameterLogic::onObjectArrived(ModelObject& added)
{
    const ModelPath path(std::string(), added.getPath());
    if (path.device != linkedPath_.device || !path.isPrefixOf(linkedPath_))
        return;
    // An object re-created from its class is initialized before it is
    // added; one made anew is added first and initialized afterwards.
    if (added.isInitialized()) {
        resolveLinkedParameter();
        return;
    }
    ListenerRegistry& listeners = listenedRoot_->listeners();
    listeners.add<ObjectEvent::InitializeEnd>(added, this, [this, &added]() {
        resolveLinkedParameter();
        listenedRoot_->listeners().remove<ObjectEvent::InitializeEnd>(&added, this);
    });
}

// Rewrites the stored path so that later lookups use the new name. If the owner goes from a/b to
// a/c, the path a/b/p leaves rest as p and becomes a/c/p. The pointers are kept, as the object
// itself is the same.
bool LinkedParameterLogic::followOwnerRename(const std::string& oldPath, ModelObject& owner)
{
    const ModelPath old(std::string(), oldPath);
    ModelPath rest;
    if (old.device != linkedPath_.device || !old.isPrefixOf(linkedPath_, rest))
        return false;
    ModelPath renamed(std::string(), owner.getPath());
    renamed.device = linkedPath_.device;
    renamed.segments.insert(renamed.segments.end(), rest.segments.begin(), rest.segments.end());
    linkedPath_ = std::move(renamed);
    return true;
}

void LinkedParameterLogic::onLinkedParameterChanged(ParameterBase& parameter, bool changed,
                                                    const GlobalAddress& address)
{
    // Heard as a change of this object too, by its listeners and its
    // container.
    ModelObject::onParameterChanged(parameter, changed, address);
    // drive() writes with this object's own address, so its writes come back here and stop;
    // passing them on would feed the object its own value.
    if (&parameter != linkedParameter_ || address == ownAddress_)
        return;
    linkedParameterChanged(parameter, changed);
}

void LinkedParameterLogic::OnDeviceDiscovery(const std::string& device, bool added)
{
    if (clientAdapter_ == nullptr || device != linkedPath_.device)
        return;
    if (!added) {
        clientAdapter_->requestDevice(device);
        return;
    }
    // A non-zero state means a subscription is already under way, so a repeated announcement does
    // not make a second one.
    if (remoteState_ != 0)
        return;
    parameterClient_ = clientAdapter_->getParameterClient(remotePathText());
    if (!parameterClient_)
        return;
    remoteState_ = 1;
    // The subclass can set up its own clients here, ahead of the first answer to subscribe().
    remoteDiscovered();
    parameterClient_->subscribe(remoteFormat());
}

void LinkedParameterLogic::OnDeviceDiscoveryService(bool available)
{
    if (clientAdapter_ != nullptr && available)
        clientAdapter_->requestDevice(linkedPath_.device);
}

void LinkedParameterLogic::OnClose(const std::string& device)
{
    if (device != linkedPath_.device)
        return;
    // Back to 0, so that the next discovery creates a client and subscribes anew.
    remoteState_ = 0;
    parameterClient_.reset();
    remoteClosed();
}

// An answer counts only while there is a client, for the linked path and in a format that was
// subscribed. Late answers after OnClose() find no client and are ignored.
bool LinkedParameterLogic::remoteAnswerApplies(const std::string& path, std::int32_t format) const
{
    return parameterClient_ && ModelPath(path) == linkedPath_ && parameterClient_->subscribedFormats().count(format) != 0;
}

void LinkedParameterLogic::OnSubscribeResponse(const std::string& path, std::int32_t format,
                                               const ValueWithMembers& value)
{
    if (!remoteAnswerApplies(path, format))
        return;
    remoteState_ = 2;
    // false marks the first answer, true in OnPublish() a later update; the multistate object asks
    // for the state names on the latter.
    remoteValue(value, false);
}

void LinkedParameterLogic::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (remoteAnswerApplies(path, format))
        remoteValue(value, true);
}

template <class T, class Local> void LinkedParameterLogic::drive(T value, T& lastSent, Local&& local)
{
    if (linkedParameter_ != nullptr) {
        local(*linkedParameter_);
        return;
    }
    // Another device hears only of changes; NaN never equals, so it is
    // always sent.
    if (value == lastSent || !parameterClient_)
        return;
    parameterClient_->set(remoteFormat(), ValueWithMembers(AnyValue(value)));
    // Stored only after a send: a value that met no client is still unsent for the next pass.
    lastSent = value;
}

// Binary and continuous ----------------------------------------------------

void LogicLinkedValueObject::receiveLinkedValue(double x)
{
    // A wired input has its own source, and the link is then an output of this object.
    if (inputWired_)
        return;
    ParameterBase* in = parameterOf(*this, "in");
    if (in == nullptr)
        return;
    in->setFromNumber(x, kAdministratorAddress, {.notify = true});
    requestPass(container_);
}

void LogicLinkedValueObject::linkedParameterChanged(ParameterBase& parameter, bool)
{
    receiveLinkedValue(parameter.getNormalized(kAdministratorAddress, {.notifyRead = true}));
}

void LogicLinkedValueObject::remoteValue(const ValueWithMembers& value, bool)
{
    receiveLinkedValue(value.value.toDouble());
}

int LogicLinkedValueObject::execute()
{
    ParameterBase* in = parameterOf(*this, "in");
    if (in == nullptr)
        return 0;
    const double v = in->getNumber(kAdministratorAddress, {.notifyRead = true});
    if (ParameterBase* out = parameterOf(*this, "out"))
        out->setFromNumber(v, kAdministratorAddress, {.notify = true});
    // The linked parameter takes v as a normalized value, the counterpart of getNormalized() on
    // the way in.
    if (inputWired_)
        drive(v, lastSent_, [&](ParameterBase& p) { p.setFromNormalized(v, ownAddress(), {.notify = true}); });
    return 0;
}

// Multistate ----------------------------------------------------------------

void LogicMultistateObject::initialize(CreationContext* creation, MemberInfo& info,
                                       const ModelObjectSettings& settings)
{
    LinkedParameterLogic::initialize(creation, info, settings);
    if (const AttributeBase* a = findAttribute("States", true))
        stateCount_ = truncated(a->getValueAsDouble());
    if (const AttributeBase* a = findAttribute("DiscreteInput", true))
        discreteInput_ = attributeSet(*a);
    if (const AttributeBase* a = findAttribute("DiscreteOutput", true))
        discreteOutput_ = attributeSet(*a);
    stateNames_.clear();
    for (std::int32_t i = 0; i < stateCount_; ++i)
        stateNames_.push_back(std::to_string(i));
}

void LogicMultistateObject::inputLinkChanged(const std::string& inputPort, bool linked)
{
    // A set and not a flag, since with discrete inputs several ports can be wired and the link is
    // driven until the last one is gone.
    if (linked)
        wiredInputs_.insert(inputPort);
    else
        wiredInputs_.erase(inputPort);
}

double LogicMultistateObject::statePosition(std::int32_t s) const
{
    // Spreads the states over 0 to 1: with four states, state 2 is at 2/3. A single state would
    // otherwise divide by 0.
    return stateCount_ < 2 ? 0.0 : static_cast<double>(s) / static_cast<double>(stateCount_ - 1);
}

// Positions are counted by port, so one without a parameter still uses up its number. A state
// outside the ports turns all of them off.
void LogicMultistateObject::oneHot(const std::vector<ModelObjectPort>& ports, std::int32_t s)
{
    std::int32_t i = 0;
    for (const ModelObjectPort& port : ports) {
        if (ParameterBase* p = parameterOf(*this, port.name))
            p->setFromNumber(i == s ? 1.0 : 0.0, kAdministratorAddress, {.notify = true});
        ++i;
    }
}

void LogicMultistateObject::receiveLinkedState(std::int32_t s)
{
    if (!wiredInputs_.empty())
        return;
    if (discreteInput_) {
        oneHot(getPorts(), s);
    } else {
        ParameterBase* in = parameterOf(*this, "in");
        if (in == nullptr)
            return;
        in->setFromNumber(statePosition(s), kAdministratorAddress, {.notify = true});
    }
    requestPass(container_);
}

// In discrete mode the first input that is not 0 wins, NaN included, and none gives state 0.
// Otherwise the range is cut into equal bands: with four states 0.5 gives 2, and 1.0 gives 4,
// which is capped at 3. A value from statePosition() leads back to its state, as 2/3 times 4 is
// 2.67.
std::int32_t LogicMultistateObject::computeState()
{
    if (discreteInput_) {
        std::int32_t i = 0;
        for (const ModelObjectPort& port : getPorts()) {
            if (ParameterBase* p = parameterOf(*this, port.name))
                if (!(p->getNumber(kAdministratorAddress, {.notifyRead = true}) == 0.0))
                    return i;
            ++i;
        }
        return 0;
    }
    ParameterBase* in = parameterOf(*this, "in");
    if (in == nullptr)
        return 0;
    const double b = in->getNumber(kAdministratorAddress, {.notifyRead = true});
    return std::min(stateCount_ - 1, truncated(static_cast<double>(stateCount_) * b));
}

void LogicMultistateObject::setStateOutputs(std::int32_t s)
{
    if (discreteOutput_) {
        oneHot(getOutputPorts(), s);
    } else {
        ParameterBase* out = parameterOf(*this, "out");
        if (out == nullptr)
            return;
        out->setFromNumber(statePosition(s), kAdministratorAddress, {.notify = true});
    }
    requestPass(container_);
}

int LogicMultistateObject::execute()
{
    const std::int32_t s = computeState();
    setStateOutputs(s);
    // The link gets the state number itself, not its position between 0 and 1.
    if (!wiredInputs_.empty())
        drive(s, lastSent_, [&](ParameterBase& p) { p.setFromNumber(s, ownAddress(), {.notify = true}); });
    return 0;
}

// Names go to ports by position, to parameters such as "x:NameIn" for a port x. Ports beyond the
// end of the list keep the text they have.
void LogicMultistateObject::nameStates(const std::vector<ModelObjectPort>& ports, const char* suffix)
{
    std::size_t i = 0;
    for (const ModelObjectPort& port : ports) {
        if (i >= stateNames_.size())
            return;
        if (ParameterBase* p = parameterOf(*this, port.name + suffix))
            p->setFromString(stateNames_[i], kAdministratorAddress, {.notify = true, .force = true});
        ++i;
    }
}

void LogicMultistateObject::publishStateNames()
{
    if (discreteInput_)
        nameStates(getPorts(), ":NameIn");
    if (discreteOutput_)
        nameStates(getOutputPorts(), ":NameOut");
}

void LogicMultistateObject::linkedParameterChanged(ParameterBase& parameter, bool changed)
{
    const double x = parameter.getNumber(kAdministratorAddress, {.notifyRead = true});
    // The state is passed on below even when changed is false; just the names are left alone then.
    if (changed) {
        stateNames_ = parameter.getEnumList();
        publishStateNames();
    }
    receiveLinkedState(truncated(x));
}

void LogicMultistateObject::remoteDiscovered()
{
    enumsClient_ = clientAdapter_->getParameterClient(remotePathText() + "/.enums");
}

void LogicMultistateObject::remoteValue(const ValueWithMembers& value, bool published)
{
    receiveLinkedState(truncated(value.value.toDouble()));
    if (published && enumsClient_)
        enumsClient_->get(3);
}

void LogicMultistateObject::OnGetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    // Answers for other paths are ignored, and text that is not a filled JSON array leaves the
    // names as they were.
    ModelPath enums = linkedPath();
    enums.segments.push_back(".enums");
    if (!(ModelPath(path) == enums))
        return;
    const std::string text = value.valueText();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value names;
    if (!reader->parse(text.data(), text.data() + text.size(), &names, nullptr) || !names.isArray() ||
        names.empty())
        return;
    // At most one name per state is taken. With four states, six names give the first four, while
    // two names replace the first two and keep the rest.
    const std::size_t count = std::min<std::size_t>(std::max(stateCount_, 0), names.size());
    stateNames_.resize(std::max(stateNames_.size(), count));
    // asString() throws for an object or an array inside the list; such an entry keeps its old
    // name.
    for (Json::ArrayIndex i = 0; i < count; ++i)
        if (names[i].isConvertibleTo(Json::stringValue))
            stateNames_[i] = names[i].asString();
    publishStateNames();
}

} // namespace XModel
