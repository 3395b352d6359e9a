#include "Structure/Definitions/StructureMember.h"

#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Definitions/AttributeDefinitionBase.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Structure/Definitions/ModelObjectDefinitionImport.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Definitions/VariableDefinitions.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Definitions/ParameterDefinitionBase.h"
#include "Structure/Definitions/PropertyInstanceDefinitionBase.h"
#include "Structure/Classes/StructureDefaults.h"
#include "Values/ValueMap.h"

#include <cmath>
#include <limits>

namespace XModel {

namespace {


// The members a stream may hold that this library builds: the typed
// parameter, attribute and property instance definitions. Null for any
// other kind.
std::unique_ptr<StructureMember> createMember(std::uint32_t kind, ModelStream& stream, LibContext* context)
{
    if (kind == MemberGroup::kKind)
        return std::make_unique<MemberGroup>(context);
    if (kind == IfDefinition::kKind)
        return std::make_unique<IfDefinition>(context);
    if (kind == DeviceAbstractionDefinition::kKind)
        return std::make_unique<DeviceAbstractionDefinition>(context);
    if (kind == ModelObjectDefinition::kKind)
        return std::make_unique<ModelObjectDefinition>(context);
    if (kind == ModelObjectDefinitionImport::kKind)
        return std::make_unique<ModelObjectDefinitionImport>(context);
    if (kind == InputDefinition::kKind)
        return std::make_unique<InputDefinition>(context);
    if (kind == OutputDefinition::kKind)
        return std::make_unique<OutputDefinition>(context);
    if (kind == LayoutDefinition::kKind)
        return std::make_unique<LayoutDefinition>(context);
    if (kind == FromInputDefinition::kKind)
        return std::make_unique<FromInputDefinition>(context);
    if (kind == ToOutputDefinition::kKind)
        return std::make_unique<ToOutputDefinition>(context);
    if (kind == LayoutDADefinition::kKind)
        return std::make_unique<LayoutDADefinition>(context);
    if (kind == ToDADefinition::kKind)
        return std::make_unique<ToDADefinition>(context);
    if (kind == FromDADefinition::kKind)
        return std::make_unique<FromDADefinition>(context);
    if (kind == BindingDefinition::kKind)
        return std::make_unique<BindingDefinition>(context);
    if (kind == VariableDefinition::kKind)
        return std::make_unique<VariableDefinition>(context);
    if (kind == DAConstraintDefinition::kKind)
        return std::make_unique<DAConstraintDefinition>(context);
    if (kind == AllocateDeviceIODefinition::kKind)
        return std::make_unique<AllocateDeviceIODefinition>(context);
    if (kind == DAParameterValueDefinition::kKind)
        return std::make_unique<DAParameterValueDefinition>(context);
    if (kind == EnumDefinition::kKind)
        return std::make_unique<EnumDefinition>(context);
    if (kind == AttributeValueDefinition::kKind)
        return std::make_unique<AttributeValueDefinition>(context);
    if (kind == ExpandInfoMember::kKind)
        return std::make_unique<ExpandInfoMember>(context);
    if (kind == LayoutPushDefinition::kKind)
        return std::make_unique<LayoutPushDefinition>(context);
    if (kind == LayoutPopDefinition::kKind)
        return std::make_unique<LayoutPopDefinition>(context);
    if (kind != StructureMember::kParameterDefinition && kind != StructureMember::kAttributeDefinition &&
        kind != StructureMember::kPropertyInstanceDefinition)
        return nullptr;
    const std::uint8_t type = stream.readUInt8();
    if (type >= kValueTypeCount)
        throw ModelStreamReadException();
    if (kind == StructureMember::kAttributeDefinition)
        return std::unique_ptr<StructureMember>(createAttributeDefinition(type, context));
    if (kind == StructureMember::kPropertyInstanceDefinition)
        return std::unique_ptr<StructureMember>(createPropertyInstanceDefinition(type, context));
    return std::unique_ptr<StructureMember>(createParameterDefinition(type, context));
}

} // namespace

StructureMember::StructureMember(LibContext* context) : context_(context) {}

void StructureMember::setCondition(const std::string& condition)
{
    condition_ = condition;
    if (context_ && !condition.empty())
        context_->getScriptManager().reportBadExpression(condition);
}

StructureMember::~StructureMember() = default;

LibContext& StructureMember::requireLibContext() const
{
    if (context_ == nullptr)
        throw XModelException("Member without a library context");
    return *context_;
}

bool StructureMember::getVariable(const std::string&, AnyValue&) const
{
    return false;
}

bool StructureMember::getVariableText(const std::string&, std::string&) const
{
    return false;
}

void StructureMember::assignOrdinals(std::uint32_t& counter)
{
    for (std::size_t i = 0; i < memberCount(); ++i)
        member(i).assignOrdinals(counter);
}

const DefinitionBase* StructureMember::findByOrdinal(std::uint32_t ordinal) const
{
    for (std::size_t i = 0; i < memberCount(); ++i)
        if (const DefinitionBase* found = member(i).findByOrdinal(ordinal))
            return found;
    return nullptr;
}

bool StructureMember::isInMemberGroup(int group) const
{
    for (const StructureMember* p = parent_; p; p = p->getParent())
        if (p->carriesGroup(group))
            return true;
    return false;
}

void StructureMember::copyProperties(ValueMap& properties) const
{
    // Most members have none: the map is then only emptied, without the
    // tree's copy assignment.
    if (properties_ == nullptr)
        properties.clear();
    else
        properties = *properties_;
}

bool StructureMember::hasProperty(const std::string& name) const
{
    return properties_ && properties_->count(name) != 0;
}

AnyValue StructureMember::getProperty(const std::string& name, const AnyValue& fallback) const
{
    const AnyValue* own = findOwnProperty(name);
    return own != nullptr ? *own : fallback;
}

const AnyValue* StructureMember::findOwnProperty(const std::string& name) const
{
    if (properties_) {
        const auto it = properties_->find(name);
        if (it != properties_->end())
            return &it->second;
    }
    return nullptr;
}

StructureMember* StructureMember::addMember(std::unique_ptr<StructureMember> member)
{
    if (!members_)
        members_ = std::make_unique<std::vector<std::unique_ptr<StructureMember>>>();
    member->parent_ = this;
    members_->push_back(std::move(member));
    return members_->back().get();
}

void StructureMember::setProperty(const std::string& name, const AnyValue& value)
{
    if (!properties_)
        properties_ = std::make_unique<ValueMap>();
    (*properties_)[name] = value;
}

void StructureMember::writeMember(ModelStream& stream) const
{
    writeValueMap(stream, properties_ ? *properties_ : noProperties());
    stream.writeString(condition_);
    if (stream.getVersion(0) >= 3)
        stream.writeString(getOrigin());
    stream.writeUInt32(static_cast<std::uint32_t>(memberCount()));
    for (std::size_t i = 0; i < memberCount(); ++i) {
        const StructureMember& m = member(i);
        const std::uint32_t kind = m.getKind();
        stream.writeUInt32(kind);
        if (kind == kParameterDefinition || kind == kAttributeDefinition || kind == kPropertyInstanceDefinition)
            stream.writeUInt8(static_cast<std::uint8_t>(m.memberValueType()));
        m.write(stream);
    }
}

void StructureMember::readMember(ModelStream& stream)
{
    ModelStream::NestingGuard nesting(stream);
    ValueMap properties;
    readValueMap(stream, properties);
    if (properties.empty())
        properties_.reset();
    else
        properties_ = std::make_unique<ValueMap>(std::move(properties));
    stream.readString(condition_);
    if (stream.getVersion(0) >= 3) {
        std::string dropped;
        stream.readString(dropped);
    }
    const std::uint32_t count = stream.readUInt32();
    // Members nest (groups hold members); a stream cannot nest them deeper
    // than kMaxReadDepth, so that its reading cannot exhaust the stack.
    static thread_local int depth = 0;
    if (count != 0 && depth >= kMaxReadDepth)
        throw ModelStreamReadException();
    struct DepthGuard {
        DepthGuard() { ++depth; }
        ~DepthGuard() { --depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    } guard;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t kind = stream.readUInt32();
        if (kind == 0 || kind == 5 || kind > kLastKind)
            throw ModelStreamReadException();
        std::unique_ptr<StructureMember> m = createMember(kind, stream, context_);
        if (!m)
            throw ModelStreamReadException();
        m->read(stream);
        addMember(std::move(m));
    }
}

namespace {

// A member as a script scope, so that scripts below it read its variables.
class MemberVariables final : public ScriptVariableContext {
public:
    explicit MemberVariables(const StructureMember& member) : member_(member) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        return member_.getVariable(name, value);
    }

private:
    const StructureMember& member_;
};

// Pops what it pushed, also when a member throws.
class ScopeGuard {
public:
    ScopeGuard(MemberInfo& context, const ScriptVariableContext* scope) : context_(context)
    {
        context_.pushScope(scope);
    }
    ~ScopeGuard() { context_.popScope(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    MemberInfo& context_;
};

} // namespace

void StructureMember::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (!evaluateCondition(context, force))
        return;
    instantiateMembers(builder, context, force);
}

void StructureMember::instantiateMembers(MemberBuilder& builder, MemberInfo& context, bool) const
{
    for (std::size_t i = 0; i < memberCount(); ++i) {
        const StructureMember& m = member(i);
        MemberVariables variables(m);
        ScopeGuard guard(context, &variables);
        m.instantiate(builder, context, true);
    }
}

bool StructureMember::evaluateCondition(const MemberInfo& context, bool force) const
{
    // Without a condition the answer is always true: nothing to keep.
    if (condition_.empty())
        return true;
    if (!force)
        if (const bool* stored = context.conditionResult(this))
            return *stored;
    if (context_ == nullptr)
        throw XModelException("Condition without a library context: " + condition_);
    // A NaN, or a result that is no number, counts as true.
    const double number = context_->scriptInterpreter().evaluateNumber(condition_, &context, 1.0);
    const bool result = number != 0.0 || std::isnan(number);
    context.storeConditionResult(this, result);
    return result;
}

std::int32_t StructureMember::evaluateInt32(const std::string& script, const MemberInfo& context) const
{
    const double number = requireLibContext().scriptInterpreter().evaluateNumber(script, &context, 0.0);
    if (std::isnan(number))
        return 0;
    const double t = std::trunc(number);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

void DefinitionBase::assignOrdinals(std::uint32_t& counter)
{
    ordinal_ = counter++;
    StructureMember::assignOrdinals(counter);
}

const DefinitionBase* DefinitionBase::findByOrdinal(std::uint32_t ordinal) const
{
    if (ordinal == ordinal_)
        return this;
    return StructureMember::findByOrdinal(ordinal);
}

} // namespace XModel
