#include "Structure/Definitions/ModelObjectDefinitionImport.h"

#include "Stream/MemoryStream.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

namespace {

// A memory stream that answers the data version of the stream it is
// gathered for, so a record written into it has that stream's form.
class StagingStream : public MemoryStream {
public:
    explicit StagingStream(const ModelStream& target) : target_(target) {}
    std::uint32_t getVersion(int kind) const override { return target_.getVersion(kind); }

private:
    const ModelStream& target_;
};

} // namespace

void ModelObjectDefinitionImport::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force) ||
        getClassName().empty())
        return;
    const ModelObjectSettings& settings = context.settings();
    // Records are built as plain values and are never const objects; the
    // build reads them through const views only.
    if (const auto* record = dynamic_cast<const ConfigObjectInstance*>(settings.getParent()))
        const_cast<ConfigObjectInstance*>(record)->addOrMergeChild(instance_);
    buildObject(builder, context, force);
}

void ModelObjectDefinitionImport::write(ModelStream& stream) const
{
    ModelObjectDefinition::write(stream);
    StagingStream staged(stream);
    instance_.write(staged);
    stream.writeRaw(staged.data(), staged.size());
}

void ModelObjectDefinitionImport::read(ModelStream& stream)
{
    readMember(stream);
    readObjectFields(stream, true);
    ConfigObjectInstance instance;
    instance.read(stream);
    instance_ = instance;
}

} // namespace XModel
