/*
 * Turns a class member into a child object at build time and carries the member through model
 * streams. A build enters at instantiate, which applies the mask and the condition, and goes on to
 * buildObject, which reports the object to the builder. getClassCopy supplies the class structure;
 * it shares classCopy_ with write and read under copyMutex_, and a copy that read stored is
 * returned without asking the registry.
 */
#include "Structure/Definitions/ModelObjectDefinition.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

ModelObjectDefinition::~ModelObjectDefinition() = default;

std::shared_ptr<const ModelObjectStructure> ModelObjectDefinition::getClassCopy() const
{
    {
        std::lock_guard<std::mutex> lock(copyMutex_);
        if (classCopy_)
            return classCopy_;
    }
    // Looked at only when no copy is stored, so a member whose copy came from a stream answers
    // without a library context.
    LibContext* context = getLibContext();
    if (context == nullptr)
        throw XModelException("Member object of class \"" + className_ + "\" without a library context");
    // Cloned without the lock: the class may hold this very member, whose
    // record is written as the clone is made.
    std::shared_ptr<ModelObjectStructure> copy = classRegistryOf(*context).getClass(className_)->clone();
    // Marked before it is stored, so no other thread can receive an unmarked copy.
    copy->markDefinitionCopy(this);
    std::lock_guard<std::mutex> lock(copyMutex_);
    // When two builds race, the first copy stored is the one all share.
    if (!classCopy_)
        classCopy_ = std::move(copy);
    return classCopy_;
}

bool ModelObjectDefinition::hasClassCopy() const
{
    std::lock_guard<std::mutex> lock(copyMutex_);
    return classCopy_ != nullptr;
}

void ModelObjectDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    buildObject(builder, context, force);
}

void ModelObjectDefinition::buildObject(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    const std::string name = context.expandName(nameTemplate_);
    builder.onObject(true, name, *this, context);
    // A missing ".name" falls back to an empty text, which makes no alias.
    const std::string alias = getProperty(".name", AnyValue(MString())).toString();
    if (!alias.empty())
        builder.onAlias(name, alias, context);
    instantiateMembers(builder, context, force);
    builder.onObject(false, name, *this, context);
}

void ModelObjectDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(className_);
    stream.writeString(nameTemplate_);
    // Held to the end, so the byte and the tree after it describe the same copy.
    std::lock_guard<std::mutex> lock(copyMutex_);
    stream.writeUInt8(classCopy_ ? 1 : 0);
    if (classCopy_)
        classCopy_->write(stream);
}

void ModelObjectDefinition::read(ModelStream& stream)
{
    readMember(stream);
    readObjectFields(stream, false);
}

void ModelObjectDefinition::readObjectFields(ModelStream& stream, bool copyByteAlways)
{
    const std::uint32_t version = stream.getVersion(0);
    stream.readString(className_);
    stream.readString(nameTemplate_);
    // A version 16 record has both the dropped text and the copy byte; version 15 has the text,
    // and the byte only with copyByteAlways.
    if (version < 17) {
        std::string dropped;
        stream.readString(dropped);
    }
    std::shared_ptr<ModelObjectStructure> copy;
    if ((copyByteAlways || version > 15) && stream.readUInt8() != 0) {
        LibContext* context = getLibContext();
        copy = context != nullptr ? classRegistryOf(*context).createClassDescription(className_)
                                  : std::make_unique<ModelObjectStructure>(nullptr);
        copy->setClassName(className_);
        copy->read(stream);
        // Marked like a copy taken from the registry, so that it answers
        // this member's properties the same way.
        copy->markDefinitionCopy(this);
    }
    // Stored only after the whole copy was read, so a failed read leaves the earlier copy. A
    // record without one clears it, and the next getClassCopy clones the registered class.
    std::lock_guard<std::mutex> lock(copyMutex_);
    classCopy_ = std::move(copy);
}

} // namespace XModel
