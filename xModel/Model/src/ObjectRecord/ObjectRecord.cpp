/*
 * Writes an object with everything below it to a stream and reads it back. A record runs in a
 * fixed order: identity, class part, attributes, parameters, abstractions, parameter bindings,
 * children, then ports, properties, wires, rights, layouts and aliases. Reader and writer must
 * keep to the same order, as the sections carry counts but no tags. Later sections refer to
 * earlier ones, by definition ordinal or by abstraction index, and children refer to abstractions
 * of their parents. The writer puts down all sections; the reader skips those that the stream's
 * version does not have.
 */
#include "ObjectRecord/ObjectRecord.h"

#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Wiring/WireList.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/StructureMember.h"
#include "Structure/Classes/StructureDefaults.h"
#include "Values/ValueMap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace XModel {

namespace {

constexpr const char* kObjectRecordSource = "xModel\\Model\\src\\ModelObjectSerialization.cpp";
// Binding indices of a record above this are refused: the table is sized
// by the highest index.
constexpr std::uint32_t kMaxBindingIndex = 1u << 16;


// Objects read from a stream carry their description; one made from its
// class name alone answers with an empty one, so that every record has a
// class part.
const ModelObjectStructure& descriptionOf(const ModelObject& object)
{
    // One shared instance, so the objects without a description also share one entry in the table
    // of written classes.
    static const ModelObjectStructure empty(nullptr);
    const auto& description = object.getClassDescription();
    return description ? *description : empty;
}

// The class parts a record being written already holds, and where. A tree
// of many objects of one class carries the same class part for each: the
// first is written, the others are copies of its bytes. The table lives
// while the outermost object write to a stream runs, as nothing changes a
// class, nor the bytes the stream holds, while the tree is written; a write
// to another stream inside it has a table of its own.
class WrittenClasses {
public:
    // Becomes the current table only if there is none or the current one belongs to another
    // stream. When an object's write reaches a child on the same stream, the child's scope stays
    // idle and the outer table goes on collecting.
    explicit WrittenClasses(const MemoryStream& stream) : stream_(stream), outer_(current)
    {
        if (outer_ == nullptr || &outer_->stream_ != &stream)
            current = this;
    }
    ~WrittenClasses()
    {
        // An idle scope was never current and must leave the outer table in place.
        if (current == this)
            current = outer_;
    }
    // The current table is known by its address, so a copy would be a table that nothing reaches.
    WrittenClasses(const WrittenClasses&) = delete;
    WrittenClasses& operator=(const WrittenClasses&) = delete;

    // The class part of the description put at the end of the stream.
    static void write(MemoryStream& stream, const ModelObjectStructure& description)
    {
        // Needs a live scope for this stream on this thread; ObjectRecord::write opens one before
        // it comes here.
        WrittenClasses& table = *current;
        const auto found = table.parts_.find(&description);
        // An earlier part is used only if it still lies wholly within the bytes the stream holds;
        // otherwise the class is written anew and its entry replaced.
        if (found != table.parts_.end() && found->second.offset + found->second.size <= stream.size()) {
            const Part part = found->second;
            // Room is made first and data() asked afterwards, so the source address is one that
            // holds after the stream has grown.
            unsigned char* to = stream.appendRoom(part.size);
            std::memcpy(to, stream.data() + part.offset, part.size);
            return;
        }
        // Taken before the write, so that the size is the growth: a stream that goes from 40 to
        // 100 bytes gives offset 40 and size 60.
        const std::uint32_t offset = stream.size();
        description.write(stream);
        table.parts_[&description] = Part{offset, stream.size() - offset};
    }

private:
    struct Part {
        std::uint32_t offset;
        std::uint32_t size;
    };

    // One per thread, so trees written on different threads do not see each other's tables.
    static thread_local WrittenClasses* current;

    const MemoryStream& stream_;
    WrittenClasses* outer_;
    std::unordered_map<const ModelObjectStructure*, Part> parts_;
};

thread_local WrittenClasses* WrittenClasses::current = nullptr;

// The definition is stored as a flag byte, followed by its ordinal only when the flag is 1.
// readPort takes the fields in this same order.
void writePort(MemoryStream& stream, const ModelObjectPort& port)
{
    stream.writeString(port.name);
    stream.writeString(port.label);
    stream.writeUInt32(port.types);
    const auto* definition = dynamic_cast<const DefinitionBase*>(port.getDefinition());
    stream.writeUInt8(definition ? 1 : 0);
    if (definition)
        stream.writeUInt32(definition->getOrdinal());
    stream.writeUInt32(static_cast<std::uint32_t>(port.getParameters().size()));
    for (const auto& attached : port.getParameters()) {
        stream.writeUInt16(attached.index);
        stream.writeString(attached.name);
    }
    // Only what was set on the port itself; values that come from the definition are found again
    // through the ordinal.
    writeValueMap(stream, port.ownProperties());
}

ModelObjectPort readPort(ModelStream& stream, const ModelObjectStructure& description)
{
    std::string name;
    std::string label;
    stream.readString(name);
    stream.readString(label);
    const std::uint32_t types = stream.readUInt32();
    // Stays null when the flag is 0 and also when the ordinal names something that is no
    // PortDefinition; the port is then read without one.
    const PortDefinition* definition = nullptr;
    if (stream.readUInt8() != 0)
        definition = dynamic_cast<const PortDefinition*>(description.findDefinition(stream.readUInt32()));
    ModelObjectPort port(name, types, definition);
    port.label = label;
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t index = stream.readUInt16();
        std::string parameterName;
        stream.readString(parameterName);
        port.addParameter(index, parameterName);
    }
    ValueMap properties;
    readValueMap(stream, properties);
    for (const auto& [key, value] : properties)
        port.setProperty(key, value);
    return port;
}

// The list grows by one port at a time, so the count from the stream sizes nothing.
std::vector<ModelObjectPort> readPorts(ModelStream& stream, const ModelObjectStructure& description)
{
    std::vector<ModelObjectPort> ports;
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i)
        ports.push_back(readPort(stream, description));
    return ports;
}

void writeRights(MemoryStream& stream, const RightsTable& table)
{
    stream.writeUInt32(static_cast<std::uint32_t>(table.size()));
    for (const RightsEntry& entry : table) {
        stream.writeUInt32(entry.effective);
        stream.writeUInt32(entry.granted);
        stream.writeUInt32(entry.revoked);
    }
}

RightsTable readRightsTable(ModelStream& stream)
{
    RightsTable table;
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        RightsEntry entry;
        entry.effective = stream.readUInt32();
        entry.granted = stream.readUInt32();
        entry.revoked = stream.readUInt32();
        table.push_back(entry);
    }
    return table;
}

} // namespace

// ---- binding information --------------------------------------------------

void ObjectRecord::writeBinding(ModelStream& stream, const ParameterBindingInfo& info)
{
    stream.writeUInt16(info.parameterIndex);
    stream.writeInt32(info.bindingIndex);
    stream.writeInt32(info.daParameterId);
    stream.writeInt32(info.elementIndex.x);
    stream.writeInt32(info.elementIndex.y);
    stream.writeString(info.script);
    stream.writeUInt32(info.flags);
    // A 64-bit count, unlike the 32-bit counts of the other sections; readBinding has to read the
    // same width.
    stream.writeUInt64(info.resolvedVariables.size());
    for (const auto& [name, value] : info.resolvedVariables) {
        stream.writeString(name);
        value.write(stream);
    }
}

void ObjectRecord::readBinding(ModelStream& stream, ParameterBindingInfo& info)
{
    // The caller may pass an info that was used before; its old variables must not mix with those
    // read.
    info.resolvedVariables.clear();
    info.parameterIndex = stream.readUInt16();
    info.bindingIndex = stream.readInt32();
    info.daParameterId = stream.readInt32();
    info.elementIndex.x = stream.readInt32();
    info.elementIndex.y = stream.readInt32();
    stream.readString(info.script);
    info.flags = stream.readUInt32();
    // No storage is sized from the count: each entry takes bytes of its
    // own, so a false count ends at the end of the stream.
    const std::uint64_t count = stream.readUInt64();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name;
        stream.readString(name);
        AnyValue value;
        value.read(stream);
        info.resolvedVariables.emplace_back(std::move(name), std::move(value));
    }
}

// ---- writing --------------------------------------------------------------

void ObjectRecord::write(MemoryStream& stream, const ModelObject& object)
{
    const ModelObjectStructure& description = descriptionOf(object);
    // Opened before the class part is written and alive until the children are done, so that their
    // class parts can be copied from this one.
    const WrittenClasses scope(stream);
    stream.writeString(object.classId_);
    stream.writeUInt32(object.id_);
    stream.writeString(object.name_);
    WrittenClasses::write(stream, description);

    const std::vector<AttributeBase*>& attributes = object.getAttributes();
    stream.writeUInt32(static_cast<std::uint32_t>(attributes.size()));
    for (const AttributeBase* a : attributes)
        description.writeAttribute(stream, *a);

    // Parameters sit at the slot of their index, and unused slots are null. Slots holding a
    // parameter, null and a parameter give a count of 2.
    std::uint32_t parameterCount = 0;
    for (const ParameterBase* p : object.parameters_)
        parameterCount += p != nullptr ? 1 : 0;
    stream.writeUInt32(parameterCount);
    description.writeParameters(stream, object.parameters_);

    const std::vector<DeviceAbstractionTable::Binding> bound = object.deviceAbstractions().bindings();
    stream.writeUInt32(static_cast<std::uint32_t>(bound.size()));
    for (const DeviceAbstractionTable::Binding& b : bound) {
        stream.writeUInt32(b.index);
        stream.writeString(b.name);
        stream.writeUInt8(b.owned ? 1 : 0);
        // An owned abstraction is written in full with its type name. One that belongs to another
        // object is written by name only, and the reader looks for it on the object and its
        // parents.
        if (b.owned) {
            stream.writeString(b.da->getTypeName());
            // An abstraction does not keep the definition it was made of.
            stream.writeUInt8(0);
            b.da->write(stream);
        } else {
            stream.writeString(b.da->getName());
        }
    }

    std::vector<const ParameterBinding*> bindings = object.parameterBindings().bindings();
    // Ordered by parameter index, with bindings of the same parameter kept in the order they had:
    // indexes 5, 2, 5 become 2, 5, 5 with the two fives unswapped. Only the local list of pointers
    // is sorted.
    std::stable_sort(bindings.begin(), bindings.end(), [](const ParameterBinding* a, const ParameterBinding* b) {
        return a->info().parameterIndex < b->info().parameterIndex;
    });
    stream.writeUInt32(static_cast<std::uint32_t>(bindings.size()));
    for (const ParameterBinding* b : bindings)
        writeBinding(stream, b->info());

    const std::vector<ModelObject*>& children = object.getChildren();
    stream.writeUInt32(static_cast<std::uint32_t>(children.size()));
    for (const ModelObject* child : children)
        writeChild(stream, *child);

    // Inputs first, then outputs; the reader tells the two lists apart by this order alone.
    for (const std::vector<ModelObjectPort>* ports : {&object.getPorts(), &object.getOutputPorts()}) {
        stream.writeUInt32(static_cast<std::uint32_t>(ports->size()));
        for (const ModelObjectPort& port : *ports)
            writePort(stream, port);
    }
    writeValueMap(stream, object.getOwnProperties());

    writeWireList(stream, object.getWires());

    // An object without rights of its own writes the fresh table, so the section is there in any
    // case.
    writeRights(stream, object.rights_ ? object.rights_->specified : ModelObject::freshRightsTable());

    const std::vector<DALayout>& layouts = object.wiring().layouts();
    stream.writeUInt32(static_cast<std::uint32_t>(layouts.size()));
    for (const DALayout& layout : layouts)
        layout.write(stream);

    const auto& aliases = object.getAliases();
    stream.writeUInt32(static_cast<std::uint32_t>(aliases.size()));
    for (const auto& [alias, target] : aliases) {
        stream.writeString(alias);
        stream.writeString(target);
    }
}

// ---- reading --------------------------------------------------------------

namespace {

// The parameter slots worth reserving for a record's count: no more than
// the unread bytes can hold (a parameter record takes at least 10) and no
// more than there are parameter indexes; none on a stream that cannot tell.
std::size_t parameterSlotsFor(const ModelStream& stream, std::uint32_t count)
{
    constexpr std::uint32_t kSmallestRecord = 10;
    std::uint32_t unread = 0;
    if (stream.unreadBytes(unread) == nullptr)
        return 0;
    // For a count of 1000 with 250 unread bytes this gives 25 slots. The result is only a
    // reservation; further parameters make the list grow as usual.
    return std::min<std::size_t>({count, unread / kSmallestRecord, std::size_t{1} << 16});
}

} // namespace

// For an object that already hangs below a root, as the root is dereferenced unchecked.
void ObjectRecord::read(ModelStream& stream, ModelObject& object)
{
    ModelRoot* root = object.getRoot();
    read(stream, object, *root);
}

void ObjectRecord::read(ModelStream& stream, ModelObject& object, ModelRoot& root)
{
    // Held for the whole record; the children are read inside it, each with a guard of its own on
    // the same stream.
    ModelStream::NestingGuard nesting(stream);
    stream.readString(object.classId_);
    object.id_ = stream.readUInt32();
    stream.readString(object.name_);
    // A child's id is checked before anything of it is read, so that a
    // clash is refused while nothing of the child is in the root's table.
    if (object.parent_ != nullptr && root.hasChild(object.id_, kAdministratorAddress))
        throw DuplicateObjectIdException();

    LibContext* context = root.getLibContext();
    if (context == nullptr)
        throw XModelException("Object read without a library context");
    // Each read object gets a description of its own, filled from the record's class part. The
    // ordinals further on are resolved against it, and the object keeps it so that the definitions
    // found stay alive.
    std::shared_ptr<ModelObjectStructure> description = classRegistryOf(*context).createClassDescription(object.classId_);
    description->read(stream);
    object.classDescription_ = description;

    const std::uint32_t attributeCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < attributeCount; ++i) {
        // Owned here until addAttribute has returned, so an attribute that is refused is
        // destroyed.
        std::unique_ptr<AttributeBase> attribute(description->readAttribute(stream));
        object.addAttribute(attribute.get());
        attribute.release();
    }

    const std::uint32_t parameterCount = stream.readUInt32();
    object.parameters_.reserve(object.parameters_.size() + parameterSlotsFor(stream, parameterCount));
    bool reserved = false;
    for (std::uint32_t i = 0; i < parameterCount; ++i) {
        readParameterInto(stream, object, *description);
        // Done once, as soon as the object has a member index, for the names still to come: with
        // 40 parameters and the index first there after i = 9, that is 30.
        if (!reserved && object.hasMemberIndex()) {
            object.reserveMemberNames(parameterCount - i - 1);
            reserved = true;
        }
    }

    // Must come before the parameter bindings, which are kept only if an abstraction is bound at
    // their index, and before the children, which may use this object's abstractions by name.
    readAbstractionBindings(stream, object, root);

    const std::uint32_t bindingCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < bindingCount; ++i) {
        ParameterBindingInfo info;
        readBinding(stream, info);
        // The binding has been read completely by now, so leaving it out does not upset the
        // position in the stream.
        if (info.bindingIndex < 0 || !object.deviceAbstractions().holds(static_cast<std::uint32_t>(info.bindingIndex)))
            continue;
        ParameterBinding& binding = object.addParameterBinding(
            info.parameterIndex, static_cast<std::uint32_t>(info.bindingIndex),
            static_cast<std::uint32_t>(info.daParameterId), info.script, info.flags, info.elementIndex);
        binding.setResolvedVariables(std::move(info.resolvedVariables));
    }

    readChildren(stream, object, root);

    object.initializeDeviceAbstractions(false);
    // Read back, the owned abstractions are complete.
    for (const DeviceAbstractionTable::Binding& b : object.deviceAbstractions().bindings())
        if (b.owned)
            b.da->completeRead();

    std::vector<ModelObjectPort> inputs = readPorts(stream, *description);
    std::vector<ModelObjectPort> outputs = readPorts(stream, *description);
    // An object without ports gets no lists for them.
    if (!inputs.empty() || !outputs.empty() || object.ext_)
        object.setPorts(std::move(inputs), std::move(outputs));

    // From here on the version decides which sections exist. A version 8 stream has properties,
    // wires and rights with the extra value after them, but no layouts and no aliases.
    const std::uint32_t version = stream.getVersion(0);
    if (version >= 4) {
        ValueMap properties;
        readValueMap(stream, properties);
        object.extension().properties = std::move(properties);
    }
    if (version >= 6) {
        const std::uint32_t wireCount = stream.readUInt32();
        for (std::uint32_t i = 0; i < wireCount; ++i) {
            Wire w;
            w.read(stream);
            object.editWiring().addWire(std::move(w));
        }
    }
    if (version >= 8) {
        object.setSpecifiedRights(readRightsTable(stream));
        // Versions 8 to 15 have one more 32-bit value after the rights. It is read and dropped so
        // that the next section starts at the right byte.
        if (version < 16)
            stream.readInt32();
    }
    if (version >= 12) {
        const std::uint32_t layoutCount = stream.readUInt32();
        // Gives null when the ordinal names no layout element definition. The element then keeps
        // the ordinal it read and writes that same one again.
        const DALayout::DefinitionLookup lookup = [&description](std::uint32_t ordinal) {
            return dynamic_cast<const LayoutElementDefinition*>(description->findDefinition(ordinal));
        };
        for (std::uint32_t i = 0; i < layoutCount; ++i) {
            DALayout layout;
            layout.read(stream, lookup);
            object.editWiring().addLayout(std::move(layout));
        }
    }
    if (version >= 17) {
        const std::uint32_t aliasCount = stream.readUInt32();
        for (std::uint32_t i = 0; i < aliasCount; ++i) {
            std::string alias;
            std::string target;
            stream.readString(alias);
            stream.readString(target);
            object.addAlias(alias, target);
        }
    }

    // Already marked, initialize only checks that the object hangs below a
    // root.
    object.setInitialized(true);
    // The root itself is only marked; objects below it also go through initialize.
    if (&root != &object) {
        MemberInfo info;
        object.initialize(nullptr, info, ModelObjectSettings{});
    }
}

// Reads one parameter into the object's arena, which is made on first use. The memory stays with
// the arena, so a parameter in it is ended by a destructor call and not by delete; arenaSlots
// marks the indexes this holds for.
void ObjectRecord::readParameterInto(ModelStream& stream, ModelObject& object, const ModelObjectStructure& description)
{
    ModelObject::Extension& ext = object.extension();
    if (!ext.parameterArena)
        ext.parameterArena = std::make_unique<ParameterArena>();
    // The parameter goes with the arena, so its name may live there too.
    struct NameRoom {
        ModelObject& owner;
        NameRoom(ModelObject& o, ParameterArena* arena) : owner(o) { owner.grantNameRoom(arena); }
        ~NameRoom() { owner.grantNameRoom(nullptr); }
    };
    ParameterBase* parameter = nullptr;
    {
        const NameRoom room(object, ext.parameterArena.get());
        parameter = description.readParameter(stream, object, ext.parameterArena.get());
    }
    const std::uint16_t index = parameter->getId();
    try {
        // Sized before the parameter is added, so that marking the slot afterwards cannot fail for
        // want of memory. It follows the capacity of the parameter list: index 3 with a capacity
        // of 40 gives 40 slots at once, and the next parameters need no resize.
        if (ext.arenaSlots.size() <= index)
            ext.arenaSlots.resize(std::max<std::size_t>(std::size_t{index} + 1, object.parameters_.capacity()), false);
        object.addParameter(parameter, parameter->getName());
    } catch (...) {
        // Once stored, the object destroys it with the others; refused
        // before that, nothing holds it but this call.
        if (index < object.parameters_.size() && object.parameters_[index] == parameter)
            ext.arenaSlots[index] = true;
        else
            parameter->~ParameterBase();
        throw;
    }
    ext.arenaSlots[index] = true;
}

void ObjectRecord::readAbstractionBindings(ModelStream& stream, ModelObject& object, ModelRoot& root)
{
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t index = stream.readUInt32();
        std::string name;
        stream.readString(name);
        if (index >= kMaxBindingIndex)
            throwLocatedAt("Serialization error : binding index " + std::to_string(index) + " out of range.", kObjectRecordSource, __LINE__);
        if (stream.readUInt8() != 0) {
            std::string typeName;
            // Older streams have no type name here, so it is taken from the definition below.
            if (stream.getVersion(0) >= 12)
                stream.readString(typeName);
            const DeviceAbstractionDefinition* definition = nullptr;
            // The writer above puts 0 here, but a record with a definition is accepted too. Unlike
            // a port's, an ordinal that leads to no abstraction definition ends the read.
            if (stream.readUInt8() != 0) {
                definition = dynamic_cast<const DeviceAbstractionDefinition*>(
                    object.classDescription_->findDefinition(stream.readUInt32()));
                if (definition == nullptr)
                    throwLocatedAt("Serialization error : DA definition not found.", kObjectRecordSource, __LINE__);
                if (typeName.empty())
                    typeName = definition->getTypeName();
            }
            // Only a Device has a factory, so owned abstractions cannot be read below another kind
            // of root.
            auto* device = dynamic_cast<Device*>(&root);
            if (device == nullptr)
                throw NoDAFactoryException();
            // The creators see what they see when the class builds the
            // abstraction; the record supplies the settings itself.
            std::unique_ptr<DeviceAbstraction> da = device->getDeviceAbstractionFactory().create(
                typeName, static_cast<std::int32_t>(index), name, definition, &object, ValueMap{});
            da->setParentPO(&object);
            da->read(stream);
            // From here the object owns the abstraction, as the last argument says.
            object.bindDeviceAbstraction(index, name, da.release(), true);
        } else {
            std::string target;
            stream.readString(target);
            DeviceAbstraction* found = nullptr;
            // Starts at the object itself and goes up through the parents; the nearest abstraction
            // of that name wins. One bound earlier in this same list is found as well.
            for (ModelObject* holder = &object; holder != nullptr && found == nullptr; holder = holder->parent_)
                if (holder->deviceAbstractions().has(target))
                    found = &holder->deviceAbstractions().named(target);
            if (found == nullptr)
                throwLocatedAt("Device abstraction not found " + target, kObjectRecordSource, __LINE__);
            object.bindDeviceAbstraction(index, name, found, false);
        }
    }
}

void ObjectRecord::readChildren(ModelStream& stream, ModelObject& object, ModelRoot& root)
{
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i)
        readChild(stream, object, root);
}

void ObjectRecord::writeChild(MemoryStream& stream, const ModelObject& child)
{
    // The class id also stands inside the record, but readChild needs it ahead of that to create
    // an object of the right class.
    stream.writeString(child.classId_);
    write(stream, child);
}

ModelObject& ObjectRecord::readChild(ModelStream& stream, ModelObject& parent, ModelRoot& root)
{
    LibContext* context = root.getLibContext();
    if (context == nullptr)
        throw XModelException("Object read without a library context");
    std::string classId;
    stream.readString(classId);
    std::unique_ptr<ModelObject> child = classRegistryOf(*context).createObjectByName(classId);
    if (child->parent_ != nullptr)
        throw ParentPoAlreadySetException();
    // Set before the record is read: the check for a clashing id applies only to objects with a
    // parent, and the search for abstractions by name goes up this way.
    child->parent_ = &parent;
    bool attached = false;
    try {
        read(stream, *child, root);
        // The name is known only once the record is read. The child is not yet in the parent's
        // list, so it cannot clash with itself.
        if (parent.hasChild(child->name_, kAdministratorAddress))
            throw BadObjectException(child->name_);
        // The list holds a plain pointer while the unique_ptr still owns the child; if a later
        // step throws, the entry is taken out again before the child is destroyed.
        parent.extension().children.push_back(child.get());
        attached = true;
        parent.onObjectAdded(child.get());
        parent.joinCount(*child);
    } catch (...) {
        // Nothing of the refused child stays: not in the tree, not in the
        // root's table.
        if (attached)
            parent.extension().children.pop_back();
        // Takes out the whole subtree, as the child's own children may have been registered before
        // the failure.
        parent.unregisterSubtree(*child);
        throw;
    }
    // Ownership passes to the parent's list only after the steps that can refuse the child are
    // done.
    ModelObject* added = child.release();
    parent.registerMemberName({MemberKind::Child, added}, added->name_);
    return *added;
}

} // namespace XModel
