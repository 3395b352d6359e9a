// Initialisation, re-creation and pruning of model objects, and the passes
// that activate their device abstractions and bindings.

#include "Structure/Object/ModelObject.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Classes/StructureDefaults.h"

#include <algorithm>

namespace XModel {

namespace {


// Every parameter value of the subtree by its full path, an object's own
// parameters before those of its children.
void captureValues(ModelObject& object, ModelObjectSettings& into)
{
    // Keys are full paths, not bare names, so same-named parameters of different objects in the
    // subtree do not overwrite each other, and modifyChild can look each one up again from the
    // parent.
    for (ParameterBase* p : object.getParameters())
        if (p != nullptr)
            into.setParameterValue(p->getPath(), p->getAnyValue(kAdministratorAddress, {}),
                                   "string");
    for (ModelObject* child : object.getChildren())
        captureValues(*child, into);
}

// The captured value, unless it is a number outside the parameter's range
// or already its value.
void restoreValue(ParameterBase& parameter, const AnyValue& value)
{
    // Attributes 3 and 4 serve as the lower and upper bound. With bounds 0 and 10, a captured 12
    // is dropped and the new object keeps its own value, while 10 itself passes. Values that are
    // not numeric skip the test.
    if (value.isNumeric()) {
        const double x = value.toDouble();
        if (x < parameter.getAttribute(3).toDouble() || x > parameter.getAttribute(4).toDouble())
            return;
    }
    // Comparing first keeps an unchanged parameter from being set again and from notifying its
    // listeners for nothing.
    if (parameter.getAnyValue(kAdministratorAddress, {.notifyRead = true}) != value)
        parameter.setFromAnyValue(value, kAdministratorAddress, {.notify = true});
}

bool hasChildNamed(const ModelObject& object, const std::string& name)
{
    return object.hasChild(name, kAdministratorAddress);
}

// A captured wire comes back when its owner, both objects and both ports
// still exist; otherwise it is dropped.
void restoreWire(const ModelObject& anchor, const Wire& captured)
{
    // The source path joins owner and child with a backslash: "/a/b\c" splits into the owner path
    // "/a/b" and the child name "c". The target path is used whole as a child name under that same
    // owner.
    const std::size_t cut = captured.source.path.find('\\');
    if (cut == std::string::npos)
        return;
    const std::string ownerPath = captured.source.path.substr(0, cut);
    const std::string sourceName = captured.source.path.substr(cut + 1);
    ModelObject* owner = anchor.findObjectByPath(ownerPath, kAdministratorAddress);
    // The names are tested before findChild is called below, because it hands back a reference and
    // so has no null result to check.
    if (owner == nullptr || !hasChildNamed(*owner, sourceName) || !hasChildNamed(*owner, captured.target.path))
        return;
    const ModelObject& source = owner->findChild(sourceName, kAdministratorAddress);
    const ModelObject& target = owner->findChild(captured.target.path, kAdministratorAddress);
    // The re-created object may come from a changed class description, so a port of the captured
    // wire can be gone even though both objects exist.
    if (!source.wiring().hasOutput(captured.source.name) || !target.wiring().hasInput(captured.target.name))
        return;
    // The wire is rebuilt rather than reused: its source end now carries the bare child name
    // without the owner prefix.
    owner->addWire(Wire(WireEnd(sourceName, captured.source.name, captured.source.type, false),
                        WireEnd(captured.target.path, captured.target.name, captured.target.type, true)));
}

// Set while a pruning walk runs on this thread: the hooks it calls do not
// start walks of their own, so each descendant hears it once.
thread_local bool pruning = false;

// Visits depth first, so a descendant hears the hook before its parent does. The object passed in
// is not called itself, as it is the one whose hook started the walk.
void pruneSubtree(ModelObject& object)
{
    for (ModelObject* child : object.getChildren()) {
        pruneSubtree(*child);
        child->onModelPruningBegin();
    }
}

} // namespace

// Runs the set-up once: begin hook, properties, members from the class description, access rights,
// end hook. On an object already initialised it skips all of these. An exception on the way leaves
// the initialised flag unset.
void ModelObject::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    getRoot();
    if (!isInitialized()) {
        onInitializeBegin(creation, &info, settings);
        if (!settings.getProperties().empty()) {
            ValueMap& own = extension().properties;
            // A property that is already present, for instance one put there by the begin hook,
            // wins over the one from the settings, since emplace does not overwrite.
            for (const auto& [name, value] : settings.getProperties())
                own.emplace(name, value);
        }
        if (classDescription_) {
            // The scope must be popped on both ways out; otherwise a failed instantiate would
            // leave this object on the caller's scope stack.
            info.pushScope(this);
            try {
                classDescription_->instantiate(*this, settings, info);
            } catch (...) {
                info.popScope();
                throw;
            }
            info.popScope();
        }
        applyAccessSettings(settings.getUserRights());
        if (ext_) {
            ext_->attributes.shrink_to_fit();
            ext_->aliases.shrink_to_fit();
        }
        // The end hook still runs with isInitialized() false, since the flag is set only after it.
        onInitializeEnd();
    }
    setInitialized(true);
}

ModelObject& ModelObject::modifyChild(std::uint32_t childId, MemberInfo& info)
{
    return modifyChild(childId, nullptr, info, noObjectSettings());
}

// Replaces a child by a newly built one of the same class and name. The replacement is built
// first, so a failure there leaves the old child in place; only then are values and wires
// captured, the children swapped, and the captured state put back. The returned reference is to
// the new object.
ModelObject& ModelObject::modifyChild(std::uint32_t childId, CreationContext* creation, MemberInfo& info,
                                      const ModelObjectSettings& settings)
{
    ModelObject& old = getChild(childId, kAdministratorAddress);
    const std::string className = old.getClassId();
    const std::string name = old.name_;
    LibContext* context = getLibContext();
    if (context == nullptr)
        throw ParentPoNotSetException();
    ClassRegistry& registry = classRegistryOf(*context);
    std::shared_ptr<const ModelObjectStructure> description = registry.findClass(className);
    std::unique_ptr<ModelObject> fresh = registry.createObject(className, name, description, "");

    // Built under this object but not yet one of its children, so that the
    // old child keeps its place until the new one is complete.
    fresh->parent_ = this;
    try {
        fresh->initialize(creation, info, settings);
    } catch (...) {
        // The ids have to be gathered while the failed subtree still exists; they are reported as
        // removed only after it has been destroyed.
        std::vector<std::uint32_t> ids;
        for (ModelObject* c : fresh->getChildren())
            c->collectIds(ids);
        fresh.reset();
        for (const std::uint32_t id : ids)
            onObjectRemoved(id);
        throw;
    }

    onObjectModifying(&old);
    // Values and wires are read through the old child, so both captures must come before
    // removeChild.
    ModelObjectSettings values;
    captureValues(old, values);
    std::vector<Wire> wires;
    collectSubtreeWires(wires, *this, old);
    old.setActive(false);
    old.setBusinessLogicEnabled(false);
    old.onModelPruningBegin();
    removeChild(childId, false);
    // The temporary parent link is cleared so that addChild receives an object without a parent,
    // as it would any new child.
    fresh->parent_ = nullptr;
    ModelObject* added = fresh.release();
    addChild(added);

    for (const auto& [key, entry] : values.getParameterValues()) {
        const auto value = entry.fields.find(MemberKey::named(""));
        if (value == entry.fields.end())
            continue;
        // Paths are resolved from this object. A parameter the new child no longer has is passed
        // over, and its captured value is lost.
        if (ParameterBase* p = findParameterByPath(key.name, kAdministratorAddress))
            restoreValue(*p, value->second);
    }
    // Wires can return only now, because restoreWire finds both ends among the owner's present
    // children.
    for (const Wire& w : wires)
        restoreWire(*this, w);

    // Activation comes after the values are restored: creating the bindings reports current
    // parameter values through onParameterChanged, which would otherwise send out the defaults.
    added->createBindingsRecursive(true);
    added->enableDeviceAbstractions(true);
    added->setActive(true);
    added->setBusinessLogicEnabled(true);
    onObjectModified(added);
    added->onRecreated();
    return *added;
}

// The outermost call walks the subtree and nested calls return at once. For A with child B and
// grandchild C, a call on A reaches C and then B. Without the flag, B's hook would start another
// walk and C would hear it twice.
void ModelObject::onModelPruningBegin()
{
    if (pruning)
        return;
    pruning = true;
    try {
        pruneSubtree(*this);
    } catch (...) {
        // Left set after an exception, the flag would suppress later pruning walks on this thread.
        pruning = false;
        throw;
    }
    pruning = false;
}

void ModelObject::initializeDeviceAbstractions(bool recursive)
{
    deviceAbstractions().forEach([](DeviceAbstraction& da, bool owned) {
        // Abstractions that are listed here but not owned are passed over.
        if (owned)
            da.initialize();
    });
    if (recursive)
        for (ModelObject* child : getChildren())
            child->initializeDeviceAbstractions(true);
}

void ModelObject::enableDeviceAbstractions(bool recursive)
{
    deviceAbstractions().forEach([this](DeviceAbstraction& da, bool) {
        // The test here is the abstraction's parent object rather than the owned flag that
        // initializeDeviceAbstractions uses, so one belonging to another object does not send from
        // here.
        if (&da.parentPO() == this)
            da.sendAllParameters();
    });
    if (recursive)
        for (ModelObject* child : getChildren())
            child->enableDeviceAbstractions(true);
}

void ModelObject::createBindingsRecursive(bool recursive)
{
    createBindings();
    // A copy: a binding's change may reach code that adds parameters.
    const std::vector<ParameterBase*> parameters = parameters_;
    // Slots can be null where an index is unused. Sensors and parameters flagged NoInitialSet are
    // left out, so their present values are not reported as changes.
    for (ParameterBase* p : parameters)
        if (p != nullptr && (p->getFlags(false) & (ParameterFlag::Sensor | ParameterFlag::NoInitialSet)) == 0)
            onParameterChanged(*p, true, kAdministratorAddress);
    if (recursive)
        for (ModelObject* child : getChildren())
            child->createBindingsRecursive(true);
}

// Tries this object's own binding for the sensor source first, then asks the ancestors. True from
// the first branch means that a refresh was requested, not that the value differs; false means the
// parameter is no sensor or nobody took the request.
bool ModelObject::refreshSensor(ParameterBase& parameter)
{
    if (!parameter.isSensor())
        return false;
    if (ParameterBinding* source = parameterBindings().holding(parameter.sensorSource())) {
        source->refresh();
        return true;
    }
    return parent_ != nullptr && parent_->childRefreshSensor(*this, parameter);
}

} // namespace XModel
