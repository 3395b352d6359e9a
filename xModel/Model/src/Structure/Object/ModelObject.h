#pragma once

#include "Address/LocalObjectAddress.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Structure/Object/ListenerRegistry.h"
#include "Structure/MemberIndex/MemberKind.h"
#include "Structure/MemberIndex/MemberRef.h"
#include "Structure/Object/ModelEvent.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/MemberIndex/MemberIndex.h"
#include "Structure/Bindings/DeviceAbstractionTable.h"
#include "Structure/Bindings/ParameterBinding.h"
#include "Structure/Bindings/ParameterBindingTable.h"
#include "Structure/Commands/ObjectCommands.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Parameters/ParameterVisitor.h"
#include "Structure/Wiring/ObjectWiring.h"
#include "ParameterCore/ParameterArena.h"
#include "ParameterCore/ParameterOwner.h"
#include "Scripting/ScriptVariableContext.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace XModel {

class AttributeBase;
class ExecCommand;
class BindingDefinition;
class LibContext;
class MemberInfo;
class ModelObjectStructure;
class ModelRoot;
class MemoryStream;
class ModelStream;
class ObjectRecord;
class ParameterBase;

using RightsTable = std::vector<RightsEntry>;

// A node of a device's model tree: an id, a name, a class id, parameters,
// attributes, children, exec commands and aliases, found by name through an
// index once there are many; ports, wires and properties; rights tables per
// session; state flags; and the events every change announces to the
// object's listeners and then up to the root.
//
// Members are looked up by kind and name: a child and a parameter of the
// same name are both found, each under its own kind, and removing one
// leaves the other in place. Everything most leaves do not need lives in an
// extension block made on first store.
//
// Thread contract: one device's tree is used by one thread at a time under
// the device's lock; nothing here locks.
class XMODEL_API ModelObject : public ParameterOwner, public ScriptVariableContext, public DeviceAbstractionOwner {
public:
    static constexpr std::uint8_t kInitialized = 0x01;
    static constexpr std::uint8_t kActive = 0x02;
    static constexpr std::uint8_t kBusinessLogic = 0x04;
    static constexpr std::uint8_t kSynchronizing = 0x08;
    static constexpr std::uint8_t kSafeModeFlag = 0x10;
    // From this many members on, names are found through the index.
    static constexpr std::size_t kIndexThreshold = 10;

    explicit ModelObject(std::string classId = {});
    ModelObject(std::uint32_t objectId, std::string classId, const std::string& name);
    ModelObject(const ModelObject&) = delete;
    ModelObject& operator=(const ModelObject&) = delete;
    virtual ~ModelObject();

    // Identity.
    std::uint32_t getObjectId() const { return id_; }
    // Only for the root's own use and for reading.
    void setObjectId(std::uint32_t id) { id_ = id; }
    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    // XModelException "Object has no class ID" without one.
    std::string getClassId() const;
    std::string getPath() const override;
    void pathInto(std::string& path) const override;
    char* putPath(char* out, const char* limit) const override;
    void appendPath(std::string& text) const override;
    // An element sent by one of the object's device abstractions; taken
    // here. Processing objects that mirror their abstractions override it.
    bool onDeviceAbstractionValue(std::int32_t daId, std::uint32_t parameterId, const DAParameterIndex& index,
                                  DAParameterBase& parameter) override
    {
        return true;
    }
    // The description the object was made from, shared with the class
    // registry; null for an object made from its class name alone.
    const std::shared_ptr<const ModelObjectStructure>& getClassDescription() const { return classDescription_; }
    void setClassDescription(std::shared_ptr<const ModelObjectStructure> description)
    {
        classDescription_ = std::move(description);
    }
    bool hasParent() const { return parent_ != nullptr; }
    // ParentPoNotSetException without one. Scripts that reach an object
    // go on outward through it.
    ModelObject* getParent() const override;
    virtual ModelRoot* getRoot() const;
    LocalObjectAddress getLocalAddress() const override { return LocalObjectAddress(static_cast<std::int32_t>(id_)); }
    LibContext* getLibContext() const override;
    ParameterOwner* getParentOwner() const override { return parent_; }

    // Tree.
    void addChild(ModelObject* child);
    // Re-creates a child of the same class and name from its class as
    // registered now. The new child is built in full before the old one is
    // touched: when the build fails, the old child stays as it was and the
    // failure passes on. Parameter values of the old child carry over by
    // name where the new child has such a parameter.
    ModelObject& modifyChild(std::uint32_t childId, MemberInfo& info);
    // The same under new settings. Once the new child is built, the old
    // one's parameter values (by path) and wires are captured, the old child
    // is deactivated, pruned and removed, the new one takes its place, gets
    // back the values that lie in its parameters' ranges and the wires whose
    // objects and ports it still has, and is activated. Listeners hear
    // onObjectModifying, the removal, the addition, onObjectModified and
    // then the new child's onRecreated.
    ModelObject& modifyChild(std::uint32_t childId, CreationContext* creation, MemberInfo& info,
                             const ModelObjectSettings& settings);
    // Builds the object's members from its class description, once: the
    // settings' properties the object lacks, the members (with the object's
    // variables on the script stack) and the settings' user rights, between
    // onInitializeBegin and onInitializeEnd. ParentPoNotSetException for an
    // object not attached below a root. An initialized object only keeps
    // its bit.
    virtual void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings);
    // The initialize operation of every abstraction the object owns, then,
    // when recursive, the same on every child.
    virtual void initializeDeviceAbstractions(bool recursive);
    // Every abstraction whose processing object this is sends all its
    // parameters, in table order; then the children when recursive.
    void enableDeviceAbstractions(bool recursive);
    // createBindings, then each parameter neither a sensor nor kept from
    // the initial set is announced as changed so that the new bindings carry
    // it to the device; then the children when recursive.
    void createBindingsRecursive(bool recursive);
    // A sensor parameter with a binding is refreshed from the device through
    // it; one without asks the parent. False for other parameters and when
    // nobody refreshed it.
    virtual bool refreshSensor(ParameterBase& parameter);
    void removeChild(std::uint32_t id, bool removeWires);
    void removeAllChildren(bool removeWires);
    // The children taken out of the tree whole, with the wires that touch
    // them: the root's table and the listeners hear that the subtree went.
    // attachChildren puts such children back under their own ids, with
    // their wires, and announces them again.
    struct DetachedChildren {
        std::vector<std::unique_ptr<ModelObject>> children;
        std::vector<Wire> wires;
    };
    DetachedChildren detachAllChildren();
    void attachChildren(DetachedChildren detached);
    virtual void changeChildId(std::uint32_t oldId, std::uint32_t newId);
    virtual void renameChild(const std::string& oldName, const std::string& newName, bool renameInWires);
    const std::vector<ModelObject*>& getChildren() const;
    void getChildNames(std::vector<std::string>& out, const GlobalAddress& address) const;
    void getChildIds(std::vector<std::uint32_t>& out, const GlobalAddress& address) const;
    ModelObject* findChild(const std::string& name, bool noThrow, const GlobalAddress& address) const;
    virtual ModelObject& findChild(const std::string& name, const GlobalAddress& address) const;
    virtual ModelObject& getChild(std::uint32_t id, const GlobalAddress& address) const;
    virtual bool hasChild(const std::string& name, const GlobalAddress& address) const;
    virtual bool hasChild(std::uint32_t id, const GlobalAddress& address) const;
    ModelObject* findObjectByPath(const std::string& path, const GlobalAddress& address) const;
    ParameterBase* findParameterByPath(const std::string& path, const GlobalAddress& address) const;
    virtual void accept(ParameterVisitor& visitor);

    // Script variables: an attribute of the name, else a parameter's value
    // (read as the administrator), else a property that is not null.
    bool getVariable(const std::string& name, AnyValue& value) const override;
    // The path of the parameter of the name, else the parent's answer.
    bool getVariablePath(const std::string& name, std::string& path) const override;

    // Members.
    MemberRef findMember(std::string_view name, MemberKind kind, const GlobalAddress& address) const;
    // Takes the parameter on success; DuplicateParameterException for a
    // taken index or name, and the caller keeps it. The name is taken by
    // value so that a caller's temporary becomes the index entry's key.
    void addParameter(ParameterBase* parameter, std::string name);
    virtual void addAttribute(AttributeBase* attribute);
    void addExecCommand(ExecCommand* command);
    void addAlias(const std::string& alias, const std::string& target);
    const std::vector<std::pair<std::string, std::string>>& getAliases() const;
    std::size_t memberCount() const;
    bool hasMemberIndex() const { return ext_ && ext_->index; }

    virtual ParameterBase* findParameter(const std::string& name, bool noThrow, const GlobalAddress& address) const;
    // Sets the named parameter from the text as that address, with
    // notification; the flag is the set's last. BadParameterException when
    // the object has no parameter of the name.
    void setParameterText(const std::string& name, const std::string& text, const GlobalAddress& address,
                          bool flag);
    virtual ParameterBase& findParameter(const std::string& name, const GlobalAddress& address) const;
    virtual std::uint16_t getParameterIndex(const std::string& name, const GlobalAddress& address) const;
    virtual ParameterBase& getParameter(std::uint16_t index, const GlobalAddress& address) const;
    virtual bool hasParameter(const std::string& name, const GlobalAddress& address) const;
    virtual bool hasParameter(std::uint16_t index, const GlobalAddress& address) const;
    void getParameterIds(std::vector<std::uint16_t>& out, const GlobalAddress& address) const;
    const std::vector<ParameterBase*>& getParameters() const { return parameters_; }

    virtual std::uint16_t getAttributeId(const std::string& name) const;
    virtual AttributeBase* findAttribute(const std::string& name, bool noThrow) const;
    virtual AttributeBase& getAttribute(std::uint16_t id) const;
    // The attribute of the id as an int32, a float or a list of texts;
    // AnyValueTypeException for a value of another type, the lookup's
    // exception for an id without an attribute.
    std::int32_t attributeAsInt(std::uint16_t id) const;
    float attributeAsFloat(std::uint16_t id) const;
    MDString attributeAsList(std::uint16_t id) const;
    virtual bool hasAttribute(const std::string& name) const;
    virtual bool hasAttribute(std::uint16_t id) const;
    const std::vector<AttributeBase*>& getAttributes() const;
    void getAttributeIds(std::vector<std::uint16_t>& out, const GlobalAddress& address) const;
    // Write access first: SecurityException "User cannot change attribute".
    void setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& address);
    void setAttributeFromText(std::uint16_t id, const std::string& text, const GlobalAddress& address);

    virtual void listCommands(std::map<std::string, ExecCommand*>& out, const GlobalAddress& address) const;
    // XModelException "Command not found : " and the name.
    virtual ExecCommand& getCommand(const std::string& name, const GlobalAddress& address) const;
    virtual bool hasCommand(const std::string& name, const GlobalAddress& address) const;
    // The object's own commands and events; an object without any answers
    // the shared empty table.
    const ObjectCommands& commandsAndEvents() const { return ext_ ? ext_->commands : ObjectCommands::none(); }
    virtual void listEvents(std::map<std::string, ModelEvent*>& out, const GlobalAddress& address) const;
    virtual ModelEvent& getEvent(const std::string& name, const GlobalAddress& address) const;
    virtual bool hasEvent(const std::string& name, const GlobalAddress& address) const;

    virtual std::uint16_t nextFreeAttributeId() const;
    virtual std::uint16_t nextFreeParameterIndex() const;
    virtual std::uint32_t allocateObjectId();

    // Properties: an object's own property is entered once.
    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const;
    void getProperties(ValueMap& out) const override;
    void setProperty(const std::string& name, const AnyValue& value);
    const ValueMap& getOwnProperties() const;

    // Ports, wires and layouts: the object's wiring, which it changes a wire
    // of only here, so that its listeners hear of the change, and adds a
    // port to only here, so that its tree's weight counts it.
    const ObjectWiring& wiring() const { return ext_ ? ext_->wiring : ObjectWiring::none(); }
    // Ports and layouts to change in place; made on the first call.
    ObjectWiring& editWiring() { return extension().wiring; }
    void addInputPort(const ModelObjectPort& port);
    void addOutputPort(const ModelObjectPort& port);
    const std::vector<ModelObjectPort>& getPorts() const;
    const std::vector<ModelObjectPort>& getOutputPorts() const;
    std::size_t getInputPortIndex(const std::string& name) const;
    const ModelObjectPort& getInputPort(const std::string& name) const;
    std::size_t getOutputPortIndex(const std::string& name) const;
    const ModelObjectPort& getOutputPort(const std::string& name) const;
    // The port to change in place; "Port not found" as the getters.
    ModelObjectPort& editInputPort(const std::string& name);
    ModelObjectPort& editOutputPort(const std::string& name);
    void addWire(const Wire& wire);
    void addWires(const std::vector<Wire>& wires);
    const std::vector<Wire>& getWires() const;
    // Device abstractions: the object's numbered table of them, which owns
    // those bound as owned.
    const DeviceAbstractionTable& deviceAbstractions() const
    {
        return ext_ ? ext_->abstractions : DeviceAbstractionTable::none();
    }
    // Binds the abstraction under the name at the index of the table, which
    // owns it when `owned`; a binding already there is replaced, a null
    // abstraction empties the slot.
    void bindDeviceAbstraction(std::uint32_t index, const std::string& name, DeviceAbstraction* da, bool owned);
    // The abstraction bound under the name here or on the nearest ancestor
    // that binds it, with that object and the binding's index; none (the
    // object then the topmost one searched) when no object up the tree does.
    DeviceAbstraction* resolveDAPath(const std::string& name, const ModelObject*& object, std::uint32_t& index) const;
    // Tells the abstraction bound under the name that its control of that
    // name changed at the element. The abstraction's exception for a
    // control it does not have.
    void daParameterChanged(const std::string& bindingName, const std::string& controlName,
                            const DAParameterIndex& elementIndex);
    // A value of a control of one of the object's abstractions changed:
    // a control whose bindings carry it takes it itself; any other goes up
    // the tree to the device.
    virtual void onDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control);
    virtual void childDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control);
    // Ties the parameter to an element of a control of the abstraction
    // bound under the index; the parameter's changes reach its bindings in
    // the order they were added.
    ParameterBinding& addParameterBinding(std::uint16_t parameterIndex, std::uint32_t bindingIndex,
                                          std::uint32_t controlId, const std::string& script, std::uint32_t flags,
                                          const DAParameterIndex& elementIndex);
    // Declares a binding, made by createBindings; the variables the
    // definition's resolve text names are captured from the context now.
    void bindDAParameter(const std::string& parameterName, const std::string& bindingName,
                         const DAParameterIndex& elementIndex, const BindingDefinition& definition,
                         const MemberInfo& context);
    // Makes every declared binding, finding its abstraction on this object
    // or an ancestor; a name found nowhere throws "Unable to create
    // binding." and leaves the rest declared.
    void createBindings();
    // The bindings declared and made; an object without any answers the
    // shared empty table.
    const ParameterBindingTable& parameterBindings() const
    {
        return ext_ ? ext_->bindings : ParameterBindingTable::none();
    }
    // One pass of the protocol run after a whole design is built; true asks
    // for another pass. Nothing here.
    virtual bool onModelCreationComplete(unsigned pass) { return false; }
    // Removes the first wire equal to the given one; false when there is none.
    bool removeWire(const Wire& wire);
    // Removes every wire with an end on the named child.
    void removeWiresOfChild(const std::string& childName);
    virtual void captureSettings(ModelObjectSettings& settings);

    // Access.
    virtual std::uint32_t getAccessRights(const GlobalAddress& address) const;
    bool hasAccess(const GlobalAddress& address, int level) const override;
    void applyAccessSettings(const std::map<std::string, RightsEntry>& rights);
    void setSpecifiedRights(const RightsTable& table);
    void propagateRights(const RightsTable& inherited);
    const RightsTable& effectiveRightsTable() const;
    static RightsTable freshRightsTable();

    // State flags.
    bool isInitialized() const { return (flags_ & kInitialized) != 0; }
    void setInitialized(bool on) { setFlag(kInitialized, on); }
    bool isActive() const override { return (flags_ & kActive) != 0; }
    void setActive(bool active) override;
    void setOwnActive(bool active) override { setFlag(kActive, active); }
    void saveActiveStates(ActiveStateSnapshot& states) override;
    virtual bool isBusinessLogicEnabled() const { return (flags_ & kBusinessLogic) != 0; }
    virtual void setBusinessLogicEnabled(bool on);
    int getSafeMode() const override;
    virtual void setSafeMode(std::uint32_t mode);
    virtual void tick(std::uint32_t milliseconds);

    // Parameter hooks: the parent chain up to the root, which asks its device.
    void parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) override;
    virtual void childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                             const GlobalAddress& address);
    bool overrideParameterSet(ParameterBase& parameter, AnyValue& value, bool& changed,
                              const GlobalAddress& address) override;
    virtual bool childOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                           bool& changed, const GlobalAddress& address);
    void overrideParameterGet(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) override;
    virtual bool childOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                           const GlobalAddress& address);
    void adjustParameterFlags(ParameterBase& parameter, std::uint32_t& flags) override;
    virtual void childAdjustParameterFlags(ModelObject& object, ParameterBase& parameter, std::uint32_t& flags);
    void parameterRead(std::uint16_t id, ParameterBase& parameter) override { onParameterRead(id, parameter); }
    virtual void onParameterRead(std::uint16_t id, ParameterBase& parameter) {}
    bool requestSensorUpdate(ParameterBase& parameter) override;
    virtual bool childRefreshSensor(ModelObject& object, ParameterBase& parameter);
    void parameterAttributeChanged(ParameterBase& parameter, std::uint16_t attributeId,
                                   const GlobalAddress& address) override
    {
        onParameterAttributeChanged(parameter, attributeId, address);
    }

    // Events: the object's listeners, then up the tree.
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    virtual void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                       const GlobalAddress& address);
    virtual void onAttributeChanged(AttributeBase& attribute, const GlobalAddress& address);
    virtual void childAttributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& address);
    virtual void onParameterAttributeChanged(ParameterBase& parameter, std::uint16_t attributeId,
                                             const GlobalAddress& address);
    virtual void childParameterAttributeChanged(ModelObject& object, ParameterBase& parameter,
                                                std::uint16_t attributeId, const GlobalAddress& address);
    virtual void onObjectIdChanged(std::uint32_t oldId, std::uint32_t newId);
    virtual void onObjectRenamed(ModelObject* object, const MString& oldPath);
    virtual void onObjectNotification(const AnyValue& a, const AnyValue& b);
    virtual void childObjectNotification(ModelObject& object, const AnyValue& a, const AnyValue& b);
    virtual void onObjectAdded(ModelObject* object);
    virtual void onObjectRemoved(std::uint32_t id);
    virtual void onObjectModified(ModelObject* object);
    virtual void onObjectRemoving(ModelObject* object);
    virtual void onObjectModifying(ModelObject* object);
    virtual void broadcast(const AnyValue& a, const AnyValue& b);
    virtual void onCommandExecuted(ExecCommand& command, const std::vector<AnyValue>& arguments, AnyValue& result,
                                   const GlobalAddress& address);
    virtual void childCommandExecuted(ModelObject& object, ExecCommand& command,
                                      const std::vector<AnyValue>& arguments, AnyValue& result,
                                      const GlobalAddress& address);
    virtual void onEventRaised(const AnyValue& a, const AnyValue& b, const AnyValue& c);
    virtual void childEventRaised(ModelObject& object, const AnyValue& a, const AnyValue& b, const AnyValue& c);
    virtual void onWireChanged(const Wire& wire, bool added);
    virtual void childWireChanged(ModelObject& object, const Wire& wire, bool added);
    virtual void onInitializeBegin(CreationContext* context, const MemberInfo* info,
                                   const ModelObjectSettings& settings);
    virtual void onInitializeEnd();
    virtual void onRecreated();
    virtual bool factoryReset(const std::string& level, std::string& message) { return true; }
    virtual bool onModelCreationComplete(int pass) { return false; }
    // Runs the hook of every descendant once, each object's children before
    // the object itself; the object it is called on gets none.
    virtual void onModelPruningBegin();

    // The object's record in the model stream is a layer above the tree
    // (ObjectRecord/ObjectRecord.h), which reads and writes its state as a
    // friend; nothing in the tree calls it.

    // What the record and the configurations read of an object.
    // The object's own rights table; null when it has none.
    const RightsTable* getSpecifiedRights() const { return rights_ ? &rights_->specified : nullptr; }

    // The registry that holds listeners for this object, once one has.
    ListenerRegistry* listenerRegistry() const { return listeners_; }
    void setListenerRegistry(ListenerRegistry* registry) { listeners_ = registry; }

protected:
    // A root counts itself, and every object reachable from it, in the
    // weight of its tree.
    void startCounting() { counted_ = true; }
    // Calls the object's listeners of the event; false when one of them
    // destroyed the object, so nothing may touch it any more.
    template <ObjectEvent E, class... Args> bool fireOwn(Args&&... args)
    {
        return listeners_ == nullptr || listeners_->fire<E>(this, std::forward<Args>(args)...);
    }

    void registerMemberName(MemberRef ref, const std::string& name);
    void removeMemberName(MemberKind kind, const std::string& name);
    void rebuildMemberIndex();
    // Room in the name index, once there is one, for `count` more names,
    // so that a reader adding many members grows it once. At most one name
    // per parameter id is planned for, whatever a record claims.
    void reserveMemberNames(std::size_t count);

private:
    // The object record (ObjectRecord/) reads and writes the object's state.
    friend class ObjectRecord;

    // The path, from the root down, through `out`: a text to append to or a
    // room of bytes (the step puts false when the room is full).
    template <class Out>
    bool writePath(Out& out) const;

    struct Extension {
        std::unique_ptr<MemberIndex> index;
        ObjectWiring wiring;
        std::vector<ModelObject*> children;
        std::vector<std::pair<std::string, std::string>> aliases;
        std::vector<AttributeBase*> attributes;
        ObjectCommands commands;
        ValueMap properties;
        DeviceAbstractionTable abstractions;
        // Declared after the abstractions, so that they go first.
        ParameterBindingTable bindings;
        // Room for parameters read from a record, and which parameter
        // slots live there: those are destroyed in place, not deleted.
        std::unique_ptr<ParameterArena> parameterArena;
        std::vector<bool> arenaSlots;
    };

    struct RightsTables {
        RightsTable specified;
        RightsTable effective;
    };

    Extension& extension();
    template <class Set> void changeAttribute(std::uint16_t id, const GlobalAddress& address, Set set);
    MemberRef findMemberAt(std::string_view name, MemberKind kind, const GlobalAddress& address,
                           unsigned aliasDepth) const;
    MemberRef linearSearch(std::string_view name, MemberKind kind, const GlobalAddress& address) const;
    MemberRef fromSlots(const MemberIndex::Slots& slots, MemberKind kind, const GlobalAddress& address) const;
    void setFlag(std::uint8_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    void destroyChild(ModelObject* child);
    // The weight a root keeps of its tree (ModelRoot::treeCost) counts the
    // objects reachable from it down the children, the root included
    // (counted_), with their own members. A child linked in below a counted
    // object joins the count with its subtree; one about to be unlinked
    // leaves it.
    void joinCount(ModelObject& child);
    void leaveCount(ModelObject& child);
    // Marks the subtree counted or not and answers what it weighs.
    static DesignCost markSubtree(ModelObject& top, bool counted);
    ModelRoot& countingRoot();
    // Each change of the object's own counted members (parameters, ports,
    // bindings declared or made, owned abstractions) runs inside one of
    // these, around that change alone (they do not nest): what the members
    // weighed before is exchanged for what they weigh after in the count of
    // a counted object's root.
    class OwnCostChange {
    public:
        explicit OwnCostChange(ModelObject& object);
        ~OwnCostChange();
        OwnCostChange(const OwnCostChange&) = delete;
        OwnCostChange& operator=(const OwnCostChange&) = delete;

    private:
        ModelObject& object_;
        bool counted_;
        DesignCost before_;
    };
    // Both port lists at once, as the record reads them.
    void setPorts(std::vector<ModelObjectPort> inputs, std::vector<ModelObjectPort> outputs);
    void collectIds(std::vector<std::uint32_t>& ids) const;
    // Drops from the root's table every object of the subtree it holds.
    void unregisterSubtree(ModelObject& object);
    void announceSubtree(ModelObject& object);

    std::uint32_t id_ = 0;
    std::string classId_;
    std::string name_;
    std::shared_ptr<const ModelObjectStructure> classDescription_;
    std::vector<ParameterBase*> parameters_;
    // Every parameter index below this is taken: parameters are never taken
    // out of an object, so the search for a free index resumes here.
    mutable std::uint16_t lowestFreeParameter_ = 0;
    ModelObject* parent_ = nullptr;
    ListenerRegistry* listeners_ = nullptr;
    std::unique_ptr<Extension> ext_;
    std::unique_ptr<RightsTables> rights_;
    std::uint8_t flags_ = 0;
    bool counted_ = false;
};

template <ObjectEvent E> void ListenerRegistry::add(ModelObject& object, Key key, Listener<E> listener)
{
    Listener<E>& slot = std::get<static_cast<unsigned>(E)>(tables_)[&object][key];
    bury(std::move(slot));
    slot = std::move(listener);
    object.setListenerRegistry(this);
}

} // namespace XModel
