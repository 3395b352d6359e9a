/*
 * Builds the members of a model object from its class's member tree, and stores parameters and
 * attributes as references into that tree. A build pushes the object on the context and lets the
 * tree call a ClassBuilder, which creates device abstractions and child objects; a child with a
 * description starts the same build again, one level deeper. A thread-local list of class names
 * ends such recursion. For streams, definitions are numbered by ordinal, and a stored value finds
 * its definition again through that number.
 */
#include "Structure/ModelObjectStructure.h"

#include "Attributes/AttributeBase.h"
#include "Context/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Object/Device.h"
#include "Object/ModelObject.h"
#include "Structure/DeviceAbstractionDefinition.h"
#include "Structure/MemberBuilder.h"
#include "Structure/MemberInfo.h"
#include "Structure/ModelObjectDefinition.h"
#include "Structure/AttributeDefinitionBase.h"
#include "Structure/ParameterDefinitionBase.h"
#include "Parameters/ParameterBase.h"
#include "Structure/StructureMember.h"

#include <algorithm>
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

// The classes being built on this thread, outermost first.
thread_local std::vector<std::string> classesInProgress;

// Holds a class name on the thread's list for as long as its build runs, and takes it off again on
// a normal return as well as on an exception. Guards nest strictly, so popping the last entry
// removes the guard's own name.
class InProgress {
public:
    explicit InProgress(const std::string& className)
    {
        // The comparison is by name, so two different descriptions with equal names cannot nest in
        // each other either. Both checks come before the push: a constructor that throws gets no
        // destructor call, so the list must still be unchanged at that point.
        if (std::find(classesInProgress.begin(), classesInProgress.end(), className) != classesInProgress.end())
            throw XModelException("Class \"" + className + "\" contains itself");
        // With 32 classes already in progress the 33rd is refused.
        if (classesInProgress.size() >= static_cast<std::size_t>(ModelObjectStructure::kMaxNesting))
            throw XModelException("Member objects nested deeper than " +
                                  std::to_string(ModelObjectStructure::kMaxNesting) + " classes at class \"" +
                                  className + "\"");
        classesInProgress.push_back(className);
    }
    ~InProgress() { classesInProgress.pop_back(); }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
};

// Carries out what the member tree asks for on the context's current object. It keeps no build
// state of its own; the flags it sets live in the context's state.
class ClassBuilder final : public MemberBuilder {
public:
    explicit ClassBuilder(LibContext* context) : context_(context) {}

    DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo& context) override
    {
        return context.currentObject()->getDeviceAbstraction(name);
    }

    void onDeviceAbstraction(bool begin, std::uint32_t index, const std::string& name,
                             const DeviceAbstractionDefinition& definition, MemberInfo& context) override
    {
        ModelObject& object = *context.currentObject();
        // The end call finishes the abstraction that the begin call added under the same index,
        // then clears the state so that later members no longer count as inside it.
        if (!begin) {
            object.getDeviceAbstractionByIndex(index).completeSetup();
            context.state().inDA = false;
            context.state().daIndex = 0;
            return;
        }
        // The factory belongs to the device, so an object whose root is not a Device cannot get an
        // abstraction.
        auto* device = dynamic_cast<Device*>(object.getRoot());
        if (device == nullptr)
            throw NoDAFactoryException();
        ValueMap properties;
        definition.copyProperties(properties);
        std::unique_ptr<DeviceAbstraction> da =
            device->getDeviceAbstractionFactory().create(properties, index, name, definition, &object, ValueMap{});
        object.addDeviceAbstraction(index, name, da.release(), true);
        context.state().inDA = true;
        context.state().daIndex = index;
    }

    void onObject(bool begin, const std::string& name, const ModelObjectDefinition& definition,
                  MemberInfo& context) override
    {
        // Only the enclosing context is marked; the child's own members are built under a separate
        // context below.
        context.state().inObject = begin;
        if (!begin)
            return;
        if (context_ == nullptr)
            throw XModelException("Class without a library context");
        ClassRegistry& registry = context_->classRegistry();
        std::shared_ptr<const ModelObjectStructure> description = registry.getClass(definition.getClassName());
        std::unique_ptr<ModelObject> child = registry.createObject(definition.getClassName(), name, description, "");
        // The plain pointer is kept because release() empties the smart pointer before the child's
        // members are built.
        ModelObject* added = child.get();
        // The child joins its parent before its own members are built, since a device abstraction
        // inside it looks for the device through getRoot().
        context.currentObject()->addChild(child.release());
        // Without a description the child stays as the registry created it, and no members are
        // added here.
        if (description) {
            // The child starts with a fresh context that takes over only the index values and the
            // member mask. Variables and the object stack of the enclosing class are not handed
            // on.
            MemberInfo childContext;
            childContext.setIndexValues(context.indexValues());
            childContext.state().memberMask = context.state().memberMask;
            description->instantiate(*added, childContext);
        }
    }

    void onBinding(const std::string& parameterName, const std::string& daName, const DAParameterIndex& elementIndex,
                   const BindingDefinition& definition, MemberInfo& context) override
    {
        context.currentObject()->bindDAParameter(parameterName, daName, elementIndex, definition, context);
    }

private:
    LibContext* context_;
};

} // namespace

ModelObjectStructure::ModelObjectStructure(LibContext* context, std::string className)
    : context_(context), className_(std::move(className)), members_(std::make_shared<ClassMembers>(context))
{
}

ModelObjectStructure::~ModelObjectStructure() = default;

std::unique_ptr<ModelObjectStructure> ModelObjectStructure::clone() const
{
    // The copy constructor is protected, so std::make_unique could not call it.
    return std::unique_ptr<ModelObjectStructure>(new ModelObjectStructure(*this));
}

StructureMember& ModelObjectStructure::members()
{
    return *members_;
}

const StructureMember& ModelObjectStructure::members() const
{
    return *members_;
}

void ModelObjectStructure::instantiate(ModelObject& object, MemberInfo& context) const
{
    // The guard comes before the pushes, so a refused class leaves the context's stacks as they
    // were.
    InProgress guard(className_);
    ClassBuilder builder(context_);
    context.pushObject(&object);
    context.pushVariableScope();
    // The stacks belong to the caller's context, so they are unwound in reverse order on failure
    // too, before the exception travels on.
    try {
        members_->instantiate(builder, context, false);
    } catch (...) {
        context.popVariableScope();
        context.popObject();
        throw;
    }
    context.popVariableScope();
    context.popObject();
}

// ---- model stream ---------------------------------------------------------

void ModelObjectStructure::write(ModelStream& stream) const { members_->write(stream); }

void ModelObjectStructure::read(ModelStream& stream)
{
    // Reading goes into a new tree, so a stream that fails half-way leaves the present members in
    // place. Clones that share the old tree keep it, because only this object's pointer is
    // exchanged.
    auto fresh = std::make_shared<ClassMembers>(context_);
    fresh->read(stream);
    members_ = std::move(fresh);
    // The new tree needs its numbers before any parameter or attribute can be looked up in it.
    assignOrdinals();
}

void ModelObjectStructure::assignOrdinals()
{
    // Counting starts at 1 because writeParameter uses 0 for a parameter that has no definition.
    std::uint32_t counter = 1;
    members_->assignOrdinals(counter);
}

const DefinitionBase* ModelObjectStructure::findDefinition(std::uint32_t ordinal) const
{
    return members_->findByOrdinal(ordinal);
}

// The record is the definition's ordinal, the parameter's id and then its own data; readParameter
// must take them in this order.
void ModelObjectStructure::writeParameter(ModelStream& stream, const ParameterBase& parameter) const
{
    const IParameterDefinitionBase* definition = parameter.getDefinition();
    stream.writeUInt32(definition ? definition->getOrdinal() : 0);
    stream.writeUInt16(parameter.getId());
    parameter.write(stream);
}

ParameterBase* ModelObjectStructure::readParameter(ModelStream& stream, ModelObject& owner) const
{
    const std::uint32_t ordinal = stream.readUInt32();
    const std::uint16_t index = stream.readUInt16();
    // The cast also refuses an ordinal that leads to a definition of another kind, such as an
    // attribute's.
    const auto* definition = dynamic_cast<const ParameterDefinitionBase*>(findDefinition(ordinal));
    if (definition == nullptr)
        throw XModelException("Serialization error : Parameter definition not found.");
    // The smart pointer frees the parameter if reading its data throws; on success the caller
    // receives the plain pointer.
    std::unique_ptr<ParameterBase> parameter(definition->createParameter(index, &owner));
    parameter->read(stream);
    return parameter.release();
}

void ModelObjectStructure::writeAttribute(ModelStream& stream, const AttributeBase& attribute) const
{
    const IAttributeDefinition* definition = attribute.getDefinition();
    // This byte tells readAttribute which of two layouts follows: 1 for ordinal, id and data, 0
    // for an attribute that has no definition and therefore carries its type along.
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
    // Records before version 9 hold no id, so the definition's own is used. From version 9 on the
    // stored one replaces it, and it has to be read even where both are equal, or the attribute's
    // data would start two bytes early.
    std::uint16_t id = definition->attributeId;
    if (stream.getVersion(0) >= 9)
        id = stream.readUInt16();
    std::unique_ptr<AttributeBase> attribute(definition->createAttribute(id, ""));
    attribute->read(stream);
    return attribute.release();
}

} // namespace XModel
