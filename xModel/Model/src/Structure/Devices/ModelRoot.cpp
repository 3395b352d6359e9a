/*
 * Keeps a table in which an object's id is its index, and routes look-ups, renumbering and events
 * of a model tree through the root. Objects joining or leaving the tree call onObjectAdded and
 * onObjectRemoved, which keep the table, the count of free entries and the search cursor in step;
 * nextFreeObjectId reads all three. Look-ups end in getChild, which checks the caller's right to
 * read the object. Events from below come in through the child... methods and go on to the device,
 * if one is set, so a root without a device still works as a plain tree.
 */
#include "Structure/Devices/ModelRoot.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Types/ValueTypes.h"

namespace XModel {

// The owner is a ModelRoot, which is what lets execute cast getOwner() back to one.
ModelRoot::ExecSafeMode::ExecSafeMode(ModelRoot* owner) : ExecCommand(owner)
{
    setName("safemode");
    addArgument("mode", TypeString);
    setResultType(TypeString);
}

bool ModelRoot::ExecSafeMode::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                      const GlobalAddress& address)
{
    const MString& mode = argument<MString>(arguments, "mode");
    // The root lets everyone through; the right to change the mode is the
    // right to write the top object, where the command is listed.
    auto& root = static_cast<ModelRoot&>(*getOwner());
    // Without a top object getRootObject would throw, so the right is asked only once id 1 is in
    // the table. The check stands before the mode is compared, so it applies to invalid words too.
    if (root.hasChild(1u, kAdministratorAddress))
        requireWrite(root.getRootObject(), address);
    std::uint32_t value = 0;
    if (mode == "off")
        value = 0;
    else if (mode == "synchronizing")
        value = 1;
    else if (mode == "on")
        value = 2;
    else {
        // An unknown word leaves before setSafeMode, so the current mode stays as it was. The
        // comparison is exact: "On" is as invalid as an empty string.
        result = AnyValue(MString("invalid mode"));
        return false;
    }
    root.setSafeMode(value);
    result = AnyValue(MString("ok"));
    return true;
}

ModelRoot::ModelRoot(std::string classId, const std::string& name)
    : ModelObject(0, std::move(classId), name), registry_(this), safeMode_(this)
{
    // The root takes entry 0, which makes index and id agree from the start. objectCount relies on
    // this entry when it subtracts one.
    objects_.push_back(this);
    startCounting();
    // The weight starts with the root's own members; from here on recount applies only differences
    // to it.
    treeCost_ = costOfObject(*this);
}

// Applies one change as a difference: with 40 parameters in the tree, an object going from 3 to 5
// gives 40 - 3 + 5 = 42. A count added to DesignCost needs its own line here, or treeCost drifts
// away from costOfTree.
void ModelRoot::recount(const DesignCost& removed, const DesignCost& added)
{
    // Every count stays far below the largest number: what is removed was
    // added before, so the differences never wrap.
    treeCost_.objects = treeCost_.objects - removed.objects + added.objects;
    treeCost_.deviceAbstractions = treeCost_.deviceAbstractions - removed.deviceAbstractions + added.deviceAbstractions;
    treeCost_.parameters = treeCost_.parameters - removed.parameters + added.parameters;
    treeCost_.bindings = treeCost_.bindings - removed.bindings + added.bindings;
    treeCost_.ports = treeCost_.ports - removed.ports + added.ports;
}

ModelRoot::~ModelRoot()
{
    // Children go first, while the registry they unregister from still
    // stands; the root forgets its own entries without telling anyone.
    removeAllChildren(true);
    // registry_ is a member and is destroyed before the ModelObject base, so the base must not
    // hold on to it any longer.
    setListenerRegistry(nullptr);
}

// A root with a device answers the device, seen as a ModelRoot; one without answers itself.
ModelRoot* ModelRoot::getRoot() const
{
    return device_ != nullptr ? static_cast<ModelRoot*>(device_) : const_cast<ModelRoot*>(this);
}

LibContext* ModelRoot::getLibContext() const { return device_ != nullptr ? device_->getLibContext() : nullptr; }

// Finds a free id without reserving it: until an object is registered under the id, the next call
// gives the same answer. The cursor searchStart_ stays on the entry found, so a later search goes
// on from there and wraps at the end of the table. With ids 0 to 5 in the table and 3 and 5 free,
// a cursor at 3 yields 3, then 5 once 3 is taken, then 6.
std::uint32_t ModelRoot::nextFreeObjectId()
{
    const auto size = static_cast<std::uint32_t>(objects_.size());
    // With no free entry the scan is skipped, so adding to a full table costs no walk. This relies
    // on freeEntries_ being exact.
    if (freeEntries_ != 0 && size != 0) {
        for (std::uint32_t n = 0; n < size; ++n) {
            if (searchStart_ >= size)
                searchStart_ = 0;
            if (objects_[searchStart_] == nullptr)
                return searchStart_;
            searchStart_ = (searchStart_ + 1) % size;
        }
    }
    // The id just past the table; onObjectAdded grows the table for it and refuses it once it
    // reaches kMaxObjectId.
    return size;
}

// Enters the object under the id it already carries. The table keeps a plain pointer and never
// deletes the object. All throws come before the entry is written, so a refused object leaves the
// earlier one in place.
void ModelRoot::onObjectAdded(ModelObject* object)
{
    const std::uint32_t id = object->getObjectId();
    // Must come before the resize, since the id decides how large the table becomes.
    if (id >= kMaxObjectId)
        throw BadObjectException(id);
    if (id >= objects_.size()) {
        // The new entries are free but the one at the id is about to be
        // taken: count every new entry but that one.
        freeEntries_ += static_cast<std::uint32_t>(id - objects_.size());
        // With 6 entries and id 9, entries 6, 7 and 8 are counted as free and the table grows to
        // 10.
        objects_.resize(std::size_t{id} + 1, nullptr);
    } else if (objects_[id] != nullptr) {
        throw DuplicateObjectIdException();
    } else {
        // The entry was empty and therefore counted as free; taking it lowers the count.
        --freeEntries_;
    }
    objects_[id] = object;
}

void ModelRoot::onObjectRemoved(std::uint32_t id)
{
    if (id >= objects_.size())
        throw BadObjectException(id);
    // An entry that is already empty is left alone. Counting it again would make freeEntries_ too
    // high and objectCount too low.
    if (objects_[id] == nullptr)
        return;
    objects_[id] = nullptr;
    ++freeEntries_;
    // Pulls the cursor back to a lower freed id, so that the next search meets it before higher
    // ones. The table itself does not shrink.
    if (id < searchStart_)
        searchStart_ = id;
}

// Moves an object to another entry. The checks all stand before the first write, so a refused
// renumbering changes neither the table nor the object.
void ModelRoot::onObjectIdChanged(std::uint32_t oldId, std::uint32_t newId)
{
    ModelObject& object = getChild(oldId, kAdministratorAddress);
    // Equal ids are let through; the entry is then emptied and filled again below.
    if (oldId != newId && hasChild(newId, kAdministratorAddress))
        throw BadObjectException(newId);
    if (newId >= kMaxObjectId)
        throw BadObjectException(newId);
    objects_[oldId] = nullptr;
    ++freeEntries_;
    // The new id must be set before onObjectAdded, which reads the entry to fill from the object
    // itself.
    object.setObjectId(newId);
    onObjectAdded(&object);
}

// The root is answered to any caller. For other ids an empty entry, an id past the table and an
// object the caller may not read all end in the same exception, so the caller cannot tell them
// apart.
ModelObject& ModelRoot::getChild(std::uint32_t id, const GlobalAddress& address) const
{
    if (id == 0)
        return const_cast<ModelRoot&>(*this);
    if (id < objects_.size() && objects_[id] != nullptr && objects_[id]->hasAccess(address, kRead))
        return *objects_[id];
    throw BadObjectException(id);
}

// Tests the same conditions as getChild, so that true here means getChild will not throw for the
// same id and caller. Change both together.
bool ModelRoot::hasChild(std::uint32_t id, const GlobalAddress& address) const
{
    return id == 0 || (id < objects_.size() && objects_[id] != nullptr && objects_[id]->hasAccess(address, kRead));
}

// The conversion to unsigned turns a negative id such as -1 into 4294967295, which is past any
// table and ends in BadObjectException.
ModelObject& ModelRoot::getObjectAt(const LocalObjectAddress& object, const GlobalAddress& caller) const
{
    return getChild(static_cast<std::uint32_t>(object.objectId), caller);
}

ParameterBase& ModelRoot::getParameterAt(const LocalObjectAddress& member, const GlobalAddress& caller) const
{
    return parameterAt(static_cast<std::uint32_t>(member.objectId), member.parameterId(), caller);
}

ParameterBase& ModelRoot::parameterAtTheLongWay(std::uint32_t objectId, std::uint16_t parameterId,
                                                const GlobalAddress& caller) const
{
    return getChild(objectId, caller).getParameter(parameterId, caller);
}

// The address has no field of its own for attributes here: the attribute's id travels in the place
// of the parameter id.
AttributeBase& ModelRoot::getAttributeAt(const LocalObjectAddress& member, const GlobalAddress& caller) const
{
    return getObjectAt(member, caller).getAttribute(member.parameterId());
}

// Throws BadObjectException while no object has id 1, so code that may run before the top object
// exists has to ask hasChild first.
ModelObject& ModelRoot::getRootObject() const { return getObjectAt(LocalObjectAddress(1), kAdministratorAddress); }

// If an object asks for more in pass 0 and none does in pass 1, the answer is 2. An answer of 10
// can also mean that objects were still asking when the limit ended the loop.
unsigned ModelRoot::runCreationCompletePasses()
{
    unsigned pass = 0;
    while (pass < kMaxCreationCompletePasses) {
        const bool again = notifyModelCreationComplete(this, *this, pass);
        ++pass;
        if (!again)
            break;
    }
    return pass;
}

bool ModelRoot::notifyModelCreationComplete(const ModelObject* skip, ModelObject& object, unsigned pass)
{
    bool again = false;
    if (&object != skip) {
        again = object.onModelCreationComplete(pass);
        // An object that asks for another pass is not finished, so its abstractions wait. In later
        // passes a finished object is asked again, and its abstractions are told again with it.
        if (!again)
            for (DeviceAbstraction* da : object.deviceAbstractions().abstractions())
                da->onModelCreationComplete();
    }
    // A copy: an object may change its children while it is told.
    const std::vector<ModelObject*> children = object.getChildren();
    // The call stands left of the ||, so a child is told even when an earlier one has already
    // asked for another pass.
    for (ModelObject* child : children)
        again = notifyModelCreationComplete(skip, *child, pass) || again;
    return again;
}

void ModelRoot::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    if (device_ != nullptr)
        device_->deviceParameterChanged(*this, parameter, changed, address);
}

void ModelRoot::parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address)
{
    if (device_ != nullptr)
        device_->deviceParameterAboutToChange(*this, parameter, value, address);
}

// Without a device the answer is false and value and changed stay untouched. The child version
// calls the same device hook and differs only in the object it hands over.
bool ModelRoot::overrideParameterSet(ParameterBase& parameter, AnyValue& value, bool& changed,
                                     const GlobalAddress& address)
{
    return device_ != nullptr && device_->deviceOverrideParameterSet(*this, parameter, value, changed, address);
}

bool ModelRoot::childOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                          bool& changed, const GlobalAddress& address)
{
    return device_ != nullptr && device_->deviceOverrideParameterSet(object, parameter, value, changed, address);
}

void ModelRoot::overrideParameterGet(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address)
{
    if (device_ != nullptr)
        device_->deviceOverrideParameterGet(*this, parameter, value, address);
}

bool ModelRoot::childOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                          const GlobalAddress& address)
{
    return device_ != nullptr && device_->deviceOverrideParameterGet(object, parameter, value, address);
}

// fireOwn stands left of the &&, so it runs even without a device. When it answers false, the
// device is not told; the child events below follow the same pattern.
void ModelRoot::onCommandExecuted(ExecCommand& command, const std::vector<AnyValue>& arguments, AnyValue& result,
                                  const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::CommandExecuted>(command, arguments, result, address) && device_ != nullptr)
        device_->deviceCommandExecuted(*this, command, arguments, result, address);
}

void ModelRoot::childCommandExecuted(ModelObject& object, ExecCommand& command,
                                     const std::vector<AnyValue>& arguments, AnyValue& result,
                                     const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::ChildCommandExecuted>(object, command, arguments, result, address) &&
        device_ != nullptr)
        device_->deviceCommandExecuted(object, command, arguments, result, address);
}

void ModelRoot::childEventRaised(ModelObject& object, const AnyValue& a, const AnyValue& b, const AnyValue& c)
{
    if (fireOwn<ObjectEvent::ChildEventRaised>(object, a, b, c) && device_ != nullptr)
        device_->deviceEventRaised(object, a, b, c);
}

void ModelRoot::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                      const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::ChildParameterChanged>(object, parameter, changed, address) && device_ != nullptr)
        device_->deviceParameterChanged(object, parameter, changed, address);
}

void ModelRoot::childAttributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::ChildAttributeChanged>(object, attribute, address) && device_ != nullptr)
        device_->deviceAttributeChanged(object, attribute, address);
}

void ModelRoot::childParameterAttributeChanged(ModelObject& object, ParameterBase& parameter,
                                               std::uint16_t attributeId, const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::ChildParameterAttributeChanged>(object, parameter, attributeId, address) &&
        device_ != nullptr)
        device_->deviceParameterAttributeChanged(object, parameter, attributeId, address);
}

void ModelRoot::childObjectNotification(ModelObject& object, const AnyValue& a, const AnyValue& b)
{
    if (fireOwn<ObjectEvent::ChildObjectNotification>(object, a, b) && device_ != nullptr)
        device_->deviceObjectNotification(object, a, b);
}

void ModelRoot::childDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control)
{
    if (device_ != nullptr)
        device_->deviceDAValueChanged(a, b, c, control);
}

void ModelRoot::childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            const GlobalAddress& address)
{
    if (device_ != nullptr)
        device_->deviceParameterAboutToChange(object, parameter, value, address);
}

namespace {

// Asks the objects below the one given, not that object itself. This keeps
// ModelRoot::factoryReset, which passes the root, from calling itself. With no children the answer
// is true.
bool resetTree(ModelObject& object, const std::string& level, std::string& message)
{
    bool all = true;
    for (ModelObject* child : object.getChildren()) {
        // The call comes before && all, so one refusal does not keep later objects from being
        // reset. The message is shared by all of them, so a later object can overwrite an earlier
        // one's text.
        all = child->factoryReset(level, message) && all;
        all = resetTree(*child, level, message) && all;
    }
    return all;
}

} // namespace

bool ModelRoot::factoryReset(const std::string& level, std::string& message) { return resetTree(*this, level, message); }

} // namespace XModel
