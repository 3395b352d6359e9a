/*
 * Turns a class description, a tree of members, into a live object, and moves descriptions,
 * parameters and attributes to and from streams. A build first passes limits on nesting, object
 * count and design budget; then the members call back into a builder that adds parts to the object
 * on top of the context's stack. Child objects are initialized inside that walk, so builds nest on
 * one thread and share counters which the outermost one resets. Streams name definitions by
 * ordinal, so a read numbers the new tree and fills the table used for lookups.
 */
#include "Structure/Classes/ModelObjectStructure.h"

#include "Address/LocalObjectAddress.h"
#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterArena.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Definitions/AttributeDefinitionBase.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Structure/Definitions/AttributeDefinitionBase.h"
#include "Structure/Definitions/ParameterDefinitionBase.h"
#include "Structure/Definitions/PropertyInstanceDefinitionBase.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/StructureMember.h"
#include "Structure/Definitions/VariableDefinitions.h"
#include "Structure/Classes/StructureDefaults.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace XModel {

namespace {

// The top of a member tree: holds the members, builds nothing itself.
class ClassMembers final : public StructureMember {
public:
    using StructureMember::StructureMember;
    std::uint32_t getKind() const override { return 0; }
    void write(ModelStream& stream) const override { writeMember(stream); }
    void read(ModelStream& stream) override { readMember(stream); }
};

// The builds under way on this thread: the classes being built, outermost
// first, the member objects the outermost build made and may make, and what
// it made against the design budget beside what the tree held before it.
struct Builds {
    std::vector<std::string> classes;
    std::uint64_t made = 0;
    std::uint64_t room = 0;
    std::uint32_t limit = 0;
    DesignCost held;
    DesignCost cost;
    std::uint64_t budget = 0;
};
// One set for each thread, so builds on different threads do not count into each other. The
// counters have meaning only while classes is not empty.
thread_local Builds builds;

XModelException tooManyObjects(const std::string& className, std::uint32_t limit)
{
    return XModelException("Class \"" + className + "\" makes more than " + std::to_string(limit) +
                           " objects, the most a device holds");
}

} // namespace

// Named, not anonymous: the class cost's counter, whose type the header
// declares, holds one.
namespace cost_counting {

// At least what a build of a class makes: the members that no condition or
// group stands before, member objects with what their own class makes,
// counted until the objects pass one ceiling or the weight another. Each
// description is counted once.
class LeastCost {
public:
    // The ceilings end the walk early: once a count has reached one, the caller knows enough to
    // refuse the class.
    LeastCost(const ClassRegistry& registry, std::uint64_t objectCeiling, std::uint64_t weightCeiling)
        : registry_(registry), objectCeiling_(objectCeiling), weightCeiling_(weightCeiling)
    {
    }

    // A description is walked once, yet its cost is added wherever it is used: two members of a
    // class that makes 5 objects add 2 * (1 + 5) = 12.
    DesignCost of(const ModelObjectStructure& description, int depth = 0)
    {
        if (const auto it = known_.find(&description); it != known_.end())
            return it->second;
        // Deeper nesting, and a class that holds itself, the build refuses.
        if (depth >= ModelObjectStructure::kMaxNesting)
            return {};
        // Recorded as empty before its members are walked, so a class that leads back to itself
        // finds this entry and the recursion ends.
        known_[&description] = {};
        DesignCost cost;
        add(description.members(), cost, depth);
        // A count cut short by a ceiling or by the depth is stored as well. It is too low rather
        // than too high, so the result still holds as a lower bound.
        known_[&description] = cost;
        return cost;
    }

private:
    bool full(const DesignCost& cost) const
    {
        return cost.objects >= objectCeiling_ || cost.weight() >= weightCeiling_;
    }

    void add(const StructureMember& members, DesignCost& cost, int depth)
    {
        for (std::size_t i = 0; i < members.memberCount() && !full(cost); ++i) {
            const StructureMember& member = members.member(i);
            // Left out with everything below it, since a condition may be false and a group may
            // repeat its members zero times.
            if (!member.getCondition().empty() || dynamic_cast<const MemberGroup*>(&member) != nullptr)
                continue;
            if (const auto* definition = dynamic_cast<const ModelObjectDefinition*>(&member)) {
                if (definition->getClassName().empty())
                    continue;
                // A class copy carried by the member goes before the registry's class of that
                // name, as in onObject, which passes the copy on.
                std::shared_ptr<const ModelObjectStructure> child = definition->hasClassCopy()
                                                                        ? definition->getClassCopy()
                                                                        : registry_.findClass(definition->getClassName());
                // The object itself counts even when its class is not found; just the content of
                // that class is then unknown.
                cost.objects += 1;
                if (child) {
                    cost += of(*child, depth + 1);
                    held_.push_back(std::move(child)); // its address stays its own while it is known
                }
                continue;
            }
            if (dynamic_cast<const DeviceAbstractionDefinition*>(&member) != nullptr)
                cost.deviceAbstractions += 1;
            else if (dynamic_cast<const ParameterDefinitionBase*>(&member) != nullptr)
                cost.parameters += 1;
            else if (dynamic_cast<const BindingDefinition*>(&member) != nullptr)
                cost.bindings += 1;
            else if (dynamic_cast<const InputDefinition*>(&member) != nullptr ||
                     dynamic_cast<const OutputDefinition*>(&member) != nullptr)
                cost.ports += 1;
            // Members inside this one, such as the parameters of a port, belong to the same class
            // and keep the same depth. Member objects have left the loop round above.
            add(member, cost, depth);
        }
    }

    const ClassRegistry& registry_;
    std::uint64_t objectCeiling_;
    std::uint64_t weightCeiling_;
    std::map<const ModelObjectStructure*, DesignCost> known_;
    std::vector<std::shared_ptr<const ModelObjectStructure>> held_;
};

} // namespace cost_counting

struct LeastClassCost::Counter {
    const ClassRegistry& registry;
    cost_counting::LeastCost least;
    // Known descriptions keep their addresses while they are known.
    std::vector<std::shared_ptr<const ModelObjectStructure>> asked;
};

// The object ceiling is one more than a tree can hold, so counting stops at the first object that
// proves a class too large. The registry is kept by reference and must outlive the counter.
LeastClassCost::LeastClassCost(const ClassRegistry& registry, std::uint64_t weightCeiling)
    : counter_(new Counter{
          registry, cost_counting::LeastCost(registry, ModelRoot::kMaxObjects + std::uint64_t(1), weightCeiling), {}})
{
}

LeastClassCost::~LeastClassCost() = default;

// An unknown class gives an empty cost instead of an error. Results stay known between calls, so
// questions about classes that share member classes do not walk those again.
DesignCost LeastClassCost::of(const std::string& className)
{
    std::shared_ptr<const ModelObjectStructure> description = counter_->registry.findClass(className);
    if (!description)
        return {};
    const DesignCost cost = counter_->least.of(*description);
    counter_->asked.push_back(std::move(description));
    return cost;
}

namespace {

DesignCost sumOf(DesignCost a, const DesignCost& b)
{
    a += b;
    return a;
}

// A tree holds at most its root's object limit, and weighs at most its
// device's budget. The outermost build of a thread counts first what the
// class makes for certain, and refuses before it builds anything when that
// is too much; then it counts each member it makes, its nested builds'
// included.
void startBuild(const ModelObjectStructure& description, const ModelObject& object, const MemberInfo& context)
{
    // The limit and the weight belong to the whole tree, so the search goes up to the topmost
    // object, which may turn out not to be a root.
    const ModelObject* top = &object;
    while (top->hasParent())
        top = top->getParent();
    const auto* root = dynamic_cast<const ModelRoot*>(top);
    builds.limit = root != nullptr ? root->objectLimit() : ModelRoot::kMaxObjects;
    // An object not yet in a tree counts itself.
    const std::uint64_t held = root != nullptr ? root->objectCount() : 1;
    // Guards the unsigned subtraction, which would wrap to a huge room: with a limit of 100, 98
    // held objects leave 2, and 100 or more leave 0.
    builds.room = held < builds.limit ? builds.limit - held : 0;
    builds.made = 0;
    builds.cost = {};
    builds.budget = designBudget(object);
    // An activation keeps the tree's cost as its builds add to it; the
    // object being built is in neither yet. Outside one, a root keeps its
    // tree's weight; a tree without a root is counted.
    if (const DesignCost* kept = HeldDesignCost::current()) {
        builds.held = *kept;
        // The kept cost does not include the object being built, so this build brings it along; it
        // is added to the kept cost when the outermost build ends.
        builds.cost.objects = 1;
    } else {
        builds.held = root != nullptr ? root->treeCost() : costOfTree(*top);
    }
    LibContext* libContext = description.getLibContext();
    // Without a library context there is no registry to ask. When the mask drops member objects,
    // counting them would refuse builds that never make them.
    if (libContext == nullptr || (context.state().memberMask & ModelObjectDefinition::kMaskBit) != 0)
        return;
    const std::uint64_t heldWeight = sumOf(builds.held, builds.cost).weight();
    const std::uint64_t weightRoom = heldWeight < builds.budget ? builds.budget - heldWeight : 0;
    // One above the room is enough to decide: with room for 2 objects the count may stop at 3, and
    // 3 > 2 refuses the class, while exactly 2 pass.
    const DesignCost least = cost_counting::LeastCost(classRegistryOf(*libContext), builds.room + 1, weightRoom + 1).of(description);
    if (least.objects > builds.room)
        throw tooManyObjects(description.getClassName(), builds.limit);
    if (least.weight() > weightRoom)
        throw overDesignBudget(description.getClassName(), sumOf(sumOf(builds.held, builds.cost), least),
                               builds.budget);
}

// One member made by the outermost build, refused past the budget.
void charge(std::uint64_t DesignCost::*kind)
{
    builds.cost.*kind += 1;
    const DesignCost total = sumOf(builds.held, builds.cost);
    if (total.weight() > builds.budget)
        throw overDesignBudget(builds.classes.front(), total, builds.budget);
}

// With room for 2, the third call throws. The object limit is checked first, then the object's
// weight goes against the budget.
void countMemberObject()
{
    if (++builds.made > builds.room)
        throw tooManyObjects(builds.classes.front(), builds.limit);
    charge(&DesignCost::objects);
}

// Marks a class as being built for as long as the guard lives. Guards end in the reverse order of
// their creation, so the last name in the list belongs to the guard that is ending.
class InProgress {
public:
    InProgress(const ModelObjectStructure& description, const ModelObject& object, const MemberInfo& context)
    {
        const std::string& className = description.getClassName();
        std::vector<std::string>& classesInProgress = builds.classes;
        // Looks only at builds still open: two members of the same class side by side are fine,
        // because the first has left the list when the second starts.
        if (std::find(classesInProgress.begin(), classesInProgress.end(), className) != classesInProgress.end())
            throw XModelException("Class \"" + className + "\" contains itself");
        if (classesInProgress.size() >= static_cast<std::size_t>(ModelObjectStructure::kMaxNesting))
            throw XModelException("Member objects nested deeper than " +
                                  std::to_string(ModelObjectStructure::kMaxNesting) + " classes at class \"" +
                                  className + "\"");
        // Runs before the name is added. If it throws, the destructor of this unfinished guard
        // does not run, and the list must be left empty for the next build.
        if (classesInProgress.empty())
            startBuild(description, object, context);
        classesInProgress.push_back(className);
    }
    ~InProgress()
    {
        builds.classes.pop_back();
        // Nested builds have counted into the same cost, so it is handed over once, at the end of
        // the outermost build, also when an exception ends that build.
        if (DesignCost* kept = HeldDesignCost::current(); kept != nullptr && builds.classes.empty())
            *kept += builds.cost;
    }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
};



// Carries out the callbacks on the object on top of the context's stack. Which member is open is
// kept in the context's state, not here: the begin call sets it, and nested callbacks and the end
// call read it.
class ClassBuilder final : public MemberBuilder {
public:
    explicit ClassBuilder(LibContext* context) : context_(context) {}

    DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo& context) override
    {
        return context.currentObject()->deviceAbstractions().named(name);
    }

    void onDeviceAbstraction(bool begin, std::uint32_t index, const std::string& name,
                             const DeviceAbstractionDefinition& definition, MemberInfo& context) override
    {
        ModelObject& object = *context.currentObject();
        // Setup is completed after the nested members, so properties they set on the abstraction
        // are there by then.
        if (!begin) {
            object.deviceAbstractions().at(index).completeSetup();
            context.state().inDA = false;
            context.state().daIndex = 0;
            return;
        }
        auto* device = dynamic_cast<Device*>(object.getRoot());
        const ModelObjectSettings* settings = context.state().settings;
        const ValueMap& daSettings = settings != nullptr ? settings->getDASettings(name) : noProperties();
        ValueMap properties;
        definition.copyProperties(properties);
        // The factory belongs to the device, so an object whose topmost parent is not a device
        // cannot have abstractions.
        if (device == nullptr)
            throw NoDAFactoryException();
        const auto path = daSettings.find("XModel.DAPath");
        // Without a path setting the abstraction is made for this object alone and handed over to
        // it.
        if (path == daSettings.end()) {
            charge(&DesignCost::deviceAbstractions);
            std::unique_ptr<DeviceAbstraction> da = device->getDeviceAbstractionFactory().create(
                properties, index, name, definition.getTypeName(), &object, daSettings, &definition);
            object.bindDeviceAbstraction(index, name, da.release(), true);
        } else {
            // An abstraction of the device itself, named by its path.
            const std::string daPath = path->second.toString();
            if ((context.state().memberMask & ExpandState::kCreateDAPath) != 0) {
                charge(&DesignCost::deviceAbstractions);
                std::unique_ptr<DeviceAbstraction> da = device->getDeviceAbstractionFactory().create(
                    properties, index, daPath, definition.getTypeName(), device, daSettings, &definition);
                // Taken before release empties the smart pointer. The device gets the new
                // abstraction under a free index and the path, and the object binds the same one
                // under its own index and name.
                DeviceAbstraction* shared = da.get();
                device->bindDeviceAbstraction(device->deviceAbstractions().nextFree(), daPath, da.release(), true);
                object.bindDeviceAbstraction(index, name, shared, false);
            } else {
                // Without the create bit the path must name an abstraction the device has already;
                // nothing new is made, so nothing is charged.
                if (!device->deviceAbstractions().has(daPath))
                    throw BadDeviceAbstractionException(index, "STATIC", "NOT FOUND");
                object.bindDeviceAbstraction(index, name, &device->deviceAbstractions().named(daPath), false);
            }
        }
        // Set once the binding exists, because property instances that follow look the abstraction
        // up by this index.
        context.state().inDA = true;
        context.state().daIndex = index;
    }

    void onObject(bool begin, const std::string& name, const ModelObjectDefinition& definition,
                  MemberInfo& context) override
    {
        context.state().inObject = begin;
        if (!begin)
            return;
        if (context_ == nullptr)
            throw XModelException("Class without a library context");
        ClassRegistry& registry = classRegistryOf(*context_);
        // Counted before the child is created, so the object that would go past a limit does not
        // come into being.
        countMemberObject();
        std::shared_ptr<const ModelObjectStructure> description = definition.getClassCopy();
        std::unique_ptr<ModelObject> child = registry.createObject(definition.getClassName(), name, description, "");
        // The pointer is kept because release passes the child to its parent. The child joins the
        // tree before it is initialized, since its own abstractions look for the device at the
        // root of the tree.
        ModelObject* added = child.get();
        context.currentObject()->addChild(child.release());
        const ModelObjectSettings* settings = context.state().settings;
        // The object's own settings for the child first, then the values
        // its member presets, then none.
        const ModelObjectSettings* preset = definition.presetSettings();
        const ModelObjectSettings& childSettings =
            settings != nullptr && settings->hasChildSettings(name) ? settings->getChildSettings(name)
            : preset != nullptr                                     ? *preset
                                                                    : noObjectSettings();
        // A fresh context: the child does not see its parent's variables, script scopes or group
        // names. Only the index values and the member mask carry over, so a masked kind stays
        // masked at each depth.
        MemberInfo childContext;
        childContext.setIndexValues(context.indexValues());
        childContext.state().memberMask = context.state().memberMask;
        added->initialize(nullptr, childContext, childSettings);
    }

    void onBinding(const std::string& parameterName, const std::string& daName, const DAParameterIndex& elementIndex,
                   const BindingDefinition& definition, MemberInfo& context) override
    {
        charge(&DesignCost::bindings);
        context.currentObject()->bindDAParameter(parameterName, daName, elementIndex, definition, context);
    }

    void onParameter(bool begin, std::uint16_t index, const std::string& name,
                     const ParameterDefinitionBase& definition, MemberInfo& context) override
    {
        ModelObject& object = *context.currentObject();
        ExpandState& state = context.state();
        if (begin) {
            charge(&DesignCost::parameters);
            state.inParameter = true;
            // Texts gathered outside this parameter must not end up in its list.
            state.enumTexts.clear();
            std::unique_ptr<ParameterBase> parameter(definition.createParameter(index, &object, name));
            // Released only after the object has taken the parameter; if addParameter throws, the
            // smart pointer still holds it and frees it.
            object.addParameter(parameter.get(), name);
            parameter.release();
            // A parameter defined inside a port belongs to the object like the others; the port
            // merely records its index and name.
            if (state.inInput)
                object.editInputPort(state.portName).addParameter(index, name);
            else if (state.inOutput)
                object.editOutputPort(state.portName).addParameter(index, name);
            // Value callbacks and the end call find the parameter through this index.
            state.parameterIndex = index;
            return;
        }
        state.inParameter = false;
        ParameterBase& parameter = object.getParameter(state.parameterIndex, kAdministratorAddress);
        // The list is also set when no text was gathered but the definition has one, so an empty
        // list can replace what the definition gave.
        if (!state.enumTexts.empty() || definition.hasEnumList()) {
            parameter.setEnumList(state.enumTexts);
            state.enumTexts.clear();
        }
        // Applied last, so the settings win over values that nested members have set.
        if (state.settings != nullptr)
            applyParameterSettings(parameter, *state.settings);
    }

    void onAttribute(bool begin, std::uint16_t id, const std::string& name, const AttributeDefinitionBase& definition,
                     MemberInfo& context) override
    {
        ModelObject& object = *context.currentObject();
        ExpandState& state = context.state();
        if (begin) {
            state.enumTexts.clear();
            state.inAttribute = true;
            std::unique_ptr<AttributeBase> attribute(definition.createAttribute(id, name));
            // Nested values, properties and the end call look the attribute up by this id.
            state.attributeId = id;
            object.addAttribute(attribute.get());
            attribute.release();
            return;
        }
        state.inAttribute = false;
        AttributeBase& attribute = object.getAttribute(state.attributeId);
        // Set even when no text was gathered, unlike a parameter's list.
        attribute.setEnumTexts(state.enumTexts);
        state.enumTexts.clear();
        AnyValue value;
        // The settings are asked by the attribute's own name and come after the nested members, so
        // their value replaces a default set there.
        if (state.settings != nullptr && state.settings->getAttributeValue(attribute.getName(), value))
            attribute.setValue(value);
    }

    void onInput(bool begin, const std::string& name, const NamedPortMember& definition,
                 MemberInfo& context) override
    {
        // Stays true until the end call, so that parameters and properties in between go to this
        // port. The name needs no clearing, as it is read only while a port flag is set.
        context.state().inInput = begin;
        if (!begin)
            return;
        context.state().portName = name;
        charge(&DesignCost::ports);
        context.currentObject()->addInputPort(ModelObjectPort(name, definition.getPortTypes(), &definition));
    }

    void onOutput(bool begin, const std::string& name, const NamedPortMember& definition,
                  MemberInfo& context) override
    {
        context.state().inOutput = begin;
        if (!begin)
            return;
        // Shares portName with input ports; the two flags tell in which list the name is looked
        // up.
        context.state().portName = name;
        charge(&DesignCost::ports);
        context.currentObject()->addOutputPort(ModelObjectPort(name, definition.getPortTypes(), &definition));
    }

    void onLayout(bool begin, const LayoutDefinition& definition, MemberInfo& context) override
    {
        // The end call has nothing to close: wire ends go to the layout added last, so a layout
        // must be added before its wire ends.
        if (begin)
            context.currentObject()->editWiring().addLayout(DALayout(definition.getLayoutType()));
    }

    void onPortWireEnd(const std::string& name, const LayoutElementDefinition& definition,
                       MemberInfo& context) override
    {
        context.currentObject()->editWiring().addLayoutElement(name, &definition, DAParameterIndex{0, 0});
    }

    void onDAWireEnd(const std::string& name, const DAWireEndDefinition& definition,
                     const DAParameterIndex& elementIndex, MemberInfo& context) override
    {
        context.currentObject()->editWiring().addLayoutElement(name, &definition, elementIndex);
    }

    void onPropertyInstance(const std::string& name, const AnyValue& value, const PropertyInstanceDefinitionBase&,
                            MemberInfo& context) override
    {
        ModelObject& object = *context.currentObject();
        const ExpandState& state = context.state();
        // The first open member in this order takes the property. With none of them open it goes
        // to the object.
        if (state.inDA)
            object.deviceAbstractions().at(state.daIndex).setProperty(name, value);
        else if (state.inInput)
            object.editInputPort(state.portName).setProperty(name, value);
        else if (state.inOutput)
            object.editOutputPort(state.portName).setProperty(name, value);
        else if (state.inAttribute)
            object.getAttribute(state.attributeId).setProperty(name, value);
        else
            object.setProperty(name, value);
    }

    void onEnumText(const std::string& text, MemberInfo& context) override
    {
        // Texts only gather here; the end call of the parameter or attribute sets them together as
        // one list.
        context.state().enumTexts.push_back(text);
    }

    void onValueText(const std::string& valueName, const std::string& text, MemberInfo& context) override
    {
        // Supplies two ways to use the text and leaves the choice to applyValue: one changes a
        // parameter's attribute value, the other sets an attribute's minimum, maximum or value.
        // onValueNumber does the same with a number.
        applyValue(valueName, context, [&](AnyValue& v) { v.fromString(text); },
                   [&](AttributeBase& a, int which) {
                       if (which == 0)
                           a.setMinFromText(text);
                       else if (which == 1)
                           a.setMaxFromText(text);
                       else
                           a.setFromText(text);
                   });
    }

    void onValueNumber(const std::string& valueName, double number, MemberInfo& context) override
    {
        applyValue(valueName, context, [&](AnyValue& v) { v.setFromDouble(number); },
                   [&](AttributeBase& a, int which) {
                       if (which == 0)
                           a.setMinFromDouble(number);
                       else if (which == 1)
                           a.setMaxFromDouble(number);
                       else
                           a.setFromDouble(number);
                   });
    }

    void onAlias(const std::string& name, const std::string& alias, MemberInfo& context) override
    {
        const ExpandState& state = context.state();
        // An alias outside a parameter, attribute or member object is dropped. The state shows
        // whether one is open, so the alias must come between its begin and end calls.
        if (state.inParameter || state.inAttribute || state.inObject)
            context.currentObject()->addAlias(alias, name);
    }

private:
    // Inside a parameter: its attribute of the name, changed and stored
    // back. Inside an attribute: "Min" (0), "Max" (1) or "Default" (2);
    // other names, and values outside both, change nothing.
    template <class SetValue, class SetAttribute>
    static void applyValue(const std::string& valueName, MemberInfo& context, SetValue setValue,
                           SetAttribute setAttribute)
    {
        ModelObject& object = *context.currentObject();
        const ExpandState& state = context.state();
        if (state.inParameter) {
            ParameterBase& parameter = object.getParameter(state.parameterIndex, kAdministratorAddress);
            // A copy, so the change takes effect only once it is stored back. Starting from the
            // current value keeps its type in place for the conversion.
            AnyValue value = parameter.getAttributeByName(valueName);
            setValue(value);
            parameter.setAttributeByName(valueName, value, kAdministratorAddress);
        } else if (state.inAttribute) {
            AttributeBase& attribute = object.getAttribute(state.attributeId);
            if (valueName == "Min")
                setAttribute(attribute, 0);
            else if (valueName == "Max")
                setAttribute(attribute, 1);
            else if (valueName == "Default")
                setAttribute(attribute, 2);
        }
    }

    // The attribute fields the settings give for the parameter, then its
    // value in the format the settings name: "string", "number", "norm"
    // or "variant"; another format sets no value.
    static void applyParameterSettings(ParameterBase& parameter, const ModelObjectSettings& settings)
    {
        // Objects made at run time mostly come without settings.
        if (settings.getParameterValues().empty())
            return;
        const std::string name = parameter.getName();
        const auto entry = settings.getParameterValues().find(MemberKey::named(name));
        if (entry == settings.getParameterValues().end())
            return;
        for (const auto& [key, setting] : entry->second.fields) {
            // Fields are looked up by name below, so keys without one are passed over.
            if (!key.isNamed || key.name.empty())
                continue;
            AnyValue current = parameter.getAttributeByName(key.name);
            // A setting of the same type is taken as it is. Another goes through its text into the
            // field's type, so the text "5" for a number field becomes the number 5.
            if (setting.getType() == current.getType())
                current = setting;
            else
                current.fromString(setting.toString());
            parameter.setAttributeByName(key.name, current, kAdministratorAddress);
        }
        AnyValue value;
        std::string format;
        // Settings may give fields without a value; the fields set above stay in force. The value
        // comes after them, so it meets a parameter whose fields are final.
        if (!settings.getParameterValue(name, value, format))
            return;
        if (format == "string") {
            parameter.setFromString(value.toString(), kAdministratorAddress, {});
        } else if (format == "number") {
            parameter.setFromNumber(value.toDouble(), kAdministratorAddress, {});
        } else if (format == "norm") {
            parameter.setFromNormalized(value.toDouble(), kAdministratorAddress, {});
        } else if (format == "variant") {
            // An empty value of the parameter's type comes first, so that the text is read as that
            // type and not kept as text.
            AnyValue typed = AnyValue::ofType(parameter.getType());
            typed.fromString(value.toString());
            parameter.setFromAnyValue(typed, kAdministratorAddress, {});
        }
    }

    LibContext* context_;
};

} // namespace

ModelObjectStructure::ModelObjectStructure(LibContext* context, std::string className)
    : context_(context), className_(std::move(className)), members_(std::make_shared<ClassMembers>(context))
{
}

ModelObjectStructure::~ModelObjectStructure() = default;

// Copies by writing the members to a memory record and reading them back. The copy thus has its
// own tree and lookup table, but it does not take over the object definition.
std::unique_ptr<ModelObjectStructure> ModelObjectStructure::clone() const
{
    MemoryStream record(100);
    write(record);
    auto copy = std::make_unique<ModelObjectStructure>(context_, className_);
    copy->read(record);
    return copy;
}

// For callers that cannot do without the definition. The property methods treat it as optional and
// go on without it.
const ModelObjectDefinition& ModelObjectStructure::getObjectDefinition() const
{
    if (objectDefinition_ == nullptr) {
        XModelException e("Structure does not have an object definition.");
        e.appendLocation("xModel/Model/src/Structure/ModelObjectStructure", 72);
        throw e;
    }
    return *objectDefinition_;
}

AnyValue ModelObjectStructure::getProperty(const std::string& name, const AnyValue& fallback) const
{
    // The members' value serves as the fallback for the object definition, so the definition wins:
    // with 1 as fallback, 2 in the members and 3 in the definition the result is 3, or 2 if the
    // definition lacks the name.
    AnyValue value = members_->getProperty(name, fallback);
    if (objectDefinition_ != nullptr)
        value = objectDefinition_->getProperty(name, value);
    return value;
}

void ModelObjectStructure::getProperties(ValueMap& properties) const
{
    members_->copyProperties(properties);
    if (objectDefinition_ == nullptr)
        return;
    ValueMap inherited;
    objectDefinition_->copyProperties(inherited);
    properties.insert(inherited.begin(), inherited.end());
}

// Refers to the present tree, which read replaces, so do not hold the reference across a read.
// Members added through it enter the ordinal table at the next assignOrdinals.
StructureMember& ModelObjectStructure::members()
{
    return *members_;
}

const StructureMember& ModelObjectStructure::members() const
{
    return *members_;
}

void ModelObjectStructure::instantiate(ModelObject& object, const ModelObjectSettings& settings,
                                       MemberInfo& context) const
{
    // The copy gets its own state with the settings, so the caller's settings and flags stay as
    // they were. The stacks remain shared, and the build below leaves them as it found them.
    MemberInfo copy(context);
    copy.setSettings(&settings);
    instantiate(object, copy);
}

void ModelObjectStructure::instantiate(ModelObject& object, MemberInfo& context) const
{
    // Comes first, so a class that is refused has pushed nothing and changed nothing in the
    // object.
    InProgress guard(*this, object, context);
    ClassBuilder builder(context_);
    context.pushObject(&object);
    // Variables the class sets live in this scope and disappear with it, so they do not reach the
    // caller's scopes.
    context.pushVariableScope();
    try {
        members_->instantiate(builder, context, true);
    } catch (...) {
        // The stacks may be shared with the caller's context, so they must be restored on failure
        // too, or the caller would go on with this object as the current one.
        context.popVariableScope();
        context.popObject();
        throw;
    }
    context.popVariableScope();
    context.popObject();
}

namespace {

// The pieces of a comma-separated list; an empty piece after the last comma
// is dropped.
std::vector<std::string> splitNames(const std::string& names)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Empty pieces between commas are kept: "a,,b," gives "a", an empty piece and "b".
    for (std::size_t comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1)
        pieces.push_back(names.substr(start, comma - start));
    if (start < names.size())
        pieces.push_back(names.substr(start));
    return pieces;
}

// A copy of a variable or constraint of the name, without properties or
// condition; null when the member is neither or has another name.
std::unique_ptr<StructureMember> copyNamed(const StructureMember& member, const std::string& name)
{
    if (const auto* v = dynamic_cast<const VariableDefinition*>(&member); v && v->getVariableName() == name)
        return std::make_unique<VariableDefinition>(v->getLibContext(), v->getVariableName(), v->getScript());
    if (const auto* c = dynamic_cast<const DAConstraintDefinition*>(&member); c && c->getVariableName() == name)
        return std::make_unique<DAConstraintDefinition>(c->getLibContext(), c->getVariableName(),
                                                        c->getNumberScript(), c->getConstraintScript());
    return nullptr;
}

} // namespace

// Does nothing without a scope, and leaves out names it does not find. Copies are appended in the
// order of the names.
void ModelObjectStructure::importVariables(const StructureMember* scope, const std::string& names)
{
    if (scope == nullptr)
        return;
    for (const std::string& name : splitNames(names)) {
        std::unique_ptr<StructureMember> copy;
        // Starts at the given scope and climbs to its parents, stopping at the first match, so a
        // nearer definition hides one of the same name further out.
        for (const StructureMember* level = scope; level != nullptr && !copy; level = level->getParent())
            for (std::size_t i = 0; i < level->memberCount() && !copy; ++i)
                copy = copyNamed(level->member(i), name);
        if (copy)
            members_->addMember(std::move(copy));
    }
}

// ---- model stream ---------------------------------------------------------

void ModelObjectStructure::write(ModelStream& stream) const { members_->write(stream); }

void ModelObjectStructure::read(ModelStream& stream)
{
    // Reads into a separate tree, so a read that throws leaves the present members and their table
    // in use.
    auto fresh = std::make_shared<ClassMembers>(context_);
    fresh->read(stream);
    // The table names definitions of the tree that goes.
    byOrdinal_.clear();
    members_ = std::move(fresh);
    assignOrdinals();
}

namespace {

// The definitions of the subtree depth first in member order, as the
// search by ordinal visits them.
template <class Visit> void eachDefinition(const StructureMember& member, const Visit& visit)
{
    if (const auto* definition = dynamic_cast<const DefinitionBase*>(&member))
        visit(*definition);
    for (std::size_t i = 0; i < member.memberCount(); ++i)
        eachDefinition(member.member(i), visit);
}

} // namespace

void ModelObjectStructure::assignOrdinals()
{
    // Numbering starts at 1 because 0 is written for a parameter without a definition.
    std::uint32_t counter = 1;
    members_->assignOrdinals(counter);
    // The counter comes back changed and gives the table its size: if it ends at 4, there are
    // slots 0 to 3, and slot 0 stays empty.
    byOrdinal_.assign(counter, Numbered{});
    // The first definition of an ordinal is the one the search finds.
    eachDefinition(*members_, [this](const DefinitionBase& definition) {
        const std::uint32_t ordinal = definition.getOrdinal();
        // The cast to a parameter definition is done once here, so later lookups need none; for
        // other definitions that pointer is null.
        if (ordinal != 0 && ordinal < byOrdinal_.size() && byOrdinal_[ordinal].definition == nullptr)
            byOrdinal_[ordinal] = {&definition, dynamic_cast<const ParameterDefinitionBase*>(&definition)};
    });
}

const ModelObjectStructure::Numbered* ModelObjectStructure::numbered(std::uint32_t ordinal) const
{
    if (ordinal >= byOrdinal_.size())
        return nullptr;
    const Numbered& entry = byOrdinal_[ordinal];
    // A definition may have been given another ordinal since the table was filled. Comparing the
    // numbers catches that, and null sends the caller to the search through the tree.
    return entry.definition != nullptr && entry.definition->getOrdinal() == ordinal ? &entry : nullptr;
}

const DefinitionBase* ModelObjectStructure::findDefinition(std::uint32_t ordinal) const
{
    if (const Numbered* entry = numbered(ordinal))
        return entry->definition;
    return members_->findByOrdinal(ordinal);
}

const ParameterDefinitionBase* ModelObjectStructure::findParameterDefinition(std::uint32_t ordinal) const
{
    // A definition that is not a parameter gives null here too, without a search.
    if (const Numbered* entry = numbered(ordinal))
        return entry->parameter;
    return dynamic_cast<const ParameterDefinitionBase*>(members_->findByOrdinal(ordinal));
}

// The order is ordinal, then id, then the parameter's own data; readParameter depends on it.
void ModelObjectStructure::writeParameter(ModelStream& stream, const ParameterBase& parameter) const
{
    const IParameterDefinitionBase* definition = parameter.getDefinition();
    stream.writeUInt32(definition ? definition->getOrdinal() : 0);
    stream.writeUInt16(parameter.getId());
    parameter.write(stream);
}

void ModelObjectStructure::writeParameter(MemoryStream& stream, const ParameterBase& parameter) const
{
    const IParameterDefinitionBase* definition = parameter.getDefinition();
    // The zero has an explicit type so that the field stays 32 bits wide, as readParameter
    // expects.
    stream.appendFixed(definition ? definition->getOrdinal() : std::uint32_t{0});
    stream.appendFixed(parameter.getId());
    parameter.write(stream);
}

// Collects entries in a block on the stack, so that many small parameters reach the stream in few
// writes. Null pointers leave nothing in the stream.
void ModelObjectStructure::writeParameters(MemoryStream& stream, const std::vector<ParameterBase*>& parameters) const
{
    const std::uint32_t version = stream.getVersion(0);
    unsigned char block[4096];
    std::size_t used = 0;
    const auto flush = [&] {
        stream.writeRaw(block, static_cast<std::uint32_t>(used));
        used = 0;
    };
    // Each parameter puts the run of parameters of its own class that
    // follows it, as far as the block takes them.
    const std::size_t count = parameters.size();
    for (std::size_t i = 0; i < count;) {
        const ParameterBase* parameter = parameters[i];
        if (parameter == nullptr) {
            ++i;
            continue;
        }
        const ParameterBase* const* run = parameters.data() + i;
        unsigned char* end = block + used;
        // Gives the number of parameters placed and moves end behind them, so one call can take a
        // whole run: if 5 were placed, i goes up by 5.
        std::size_t done = parameter->putEntries(run, count - i, end, sizeof block - used, version);
        if (done == 0 && used != 0) {
            // Full, or an entry of another form: what the block holds goes
            // first.
            flush();
            end = block;
            // Tried again with the whole block free: an entry of 120 bytes does not fit behind
            // 4000 used ones, but it fits into 4096.
            done = parameter->putEntries(run, count - i, end, sizeof block, version);
        }
        if (done != 0) {
            used = static_cast<std::size_t>(end - block);
            i += done;
        } else {
            // Reached only with an empty block, so writing straight to the stream keeps the
            // parameters in order.
            writeParameter(stream, *parameter);
            ++i;
        }
    }
    flush();
}

// Without an arena the caller owns the result and deletes it. With one the memory belongs to the
// arena, so the caller may end the parameter's life by its destructor but must not delete it.
ParameterBase* ModelObjectStructure::readParameter(ModelStream& stream, ModelObject& owner,
                                                   ParameterArena* arena) const
{
    const std::uint32_t ordinal = stream.readUInt32();
    const std::uint16_t index = stream.readUInt16();
    const ParameterDefinitionBase* definition = findParameterDefinition(ordinal);
    if (definition == nullptr)
        throw XModelException("Serialization error : Parameter definition not found.");
    if (arena == nullptr) {
        // Held by a smart pointer during the read, so a stream error does not leak the parameter.
        std::unique_ptr<ParameterBase> parameter(definition->createParameter(index, &owner));
        parameter->read(stream);
        return parameter.release();
    }
    ParameterBase* parameter =
        definition->createParameterIn(arena->allocate(definition->parameterStorageSize()), index, &owner);
    try {
        parameter->read(stream);
    } catch (...) {
        // Memory from the arena must not be deleted, so the destructor is called by hand; the
        // storage itself stays with the arena.
        parameter->~ParameterBase();
        throw;
    }
    return parameter;
}

void ModelObjectStructure::writeAttribute(ModelStream& stream, const AttributeBase& attribute) const
{
    const IAttributeDefinition* definition = attribute.getDefinition();
    // This byte tells readAttribute which form follows: 0 for an attribute that carries its own
    // type, 1 for ordinal, id and data.
    stream.writeUInt8(definition ? 1 : 0);
    if (definition == nullptr) {
        attribute.writeWithType(stream);
        return;
    }
    stream.writeUInt32(definition->getOrdinal());
    stream.writeUInt16(attribute.getId());
    attribute.write(stream);
}

AttributeBase* ModelObjectStructure::readAttribute(ModelStream& stream) const
{
    if (stream.readUInt8() == 0)
        return AttributeBase::readWithType(stream);
    const std::uint32_t ordinal = stream.readUInt32();
    const auto* definition = dynamic_cast<const AttributeDefinitionBase*>(findDefinition(ordinal));
    if (definition == nullptr)
        throw XModelException("Serialization error : Attribute definition not found.");
    // Streams before version 9 hold no id, so the definition's own is used. Later ones store it,
    // because a build may have shifted it: a definition with id 5 built under an index value of 16
    // has id 21.
    std::uint16_t id = definition->attributeId;
    if (stream.getVersion(0) >= 9)
        id = stream.readUInt16();
    // Owned here until the read has succeeded, then passed to the caller.
    std::unique_ptr<AttributeBase> attribute(definition->createAttribute(id, ""));
    attribute->read(stream);
    return attribute.release();
}

} // namespace XModel
