#pragma once

#include "DeviceAbstraction/DeviceAbstractionOwner.h"
#include "Stream/ModelStream.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class DefinitionBase;
class LibContext;
class MemberBuilder;
class MemberInfo;

// A node of a class description: its condition, its properties, its parent
// and its own members, in file order. Members own their members; the
// property map and the member list exist only once something is put in
// them.
//
// Thread contract: filled by the class reader, then only read.
class XMODEL_API StructureMember : public DeviceAbstractionContext {
public:
    // Member kinds, as the stream writes them before each member.
    static constexpr std::uint32_t kMemberGroup = 1;
    static constexpr std::uint32_t kParameterDefinition = 3;
    static constexpr std::uint32_t kAttributeDefinition = 17;
    static constexpr std::uint32_t kPropertyInstanceDefinition = 20;
    static constexpr std::uint32_t kLastKind = 27;
    // The deepest nesting of members a stream may hold.
    static constexpr int kMaxReadDepth = 64;

    explicit StructureMember(LibContext* context);
    StructureMember(const StructureMember&) = delete;
    StructureMember& operator=(const StructureMember&) = delete;
    ~StructureMember() override;

    // Script variables the member offers to its members' scripts.
    virtual bool getVariable(const std::string& name, AnyValue& value) const;
    virtual bool getVariableText(const std::string& name, std::string& text) const;
    virtual StructureMember* getParent() const { return parent_; }
    // Numbers the definitions of the subtree in member order.
    virtual void assignOrdinals(std::uint32_t& counter);
    virtual std::uint32_t getKind() const = 0;
    // The definition of the subtree with this ordinal, or null.
    virtual const DefinitionBase* findByOrdinal(std::uint32_t ordinal) const;
    virtual std::string mapName(const std::string& name) const { return name; }
    // Whether an enclosing member group carries the number.
    virtual bool isInMemberGroup(int group) const;
    // Whether this member is a member group with the number.
    virtual bool carriesGroup(int group) const { return false; }
    // The value type id of a typed definition, which the stream writes
    // before its record; -1 for untyped members.
    virtual int memberValueType() const { return -1; }
    // The map becomes a copy of the member's properties.
    void copyProperties(ValueMap& properties) const override;
    virtual bool hasProperty(const std::string& name) const;
    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const;
    virtual void write(ModelStream& stream) const = 0;
    virtual void read(ModelStream& stream) = 0;

    // Builds what the member stands for into the object being built; here,
    // the members in order when the condition holds. The description is
    // only read: what a build changes lives in the context.
    virtual void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const;
    // Each member in order, on the script stack while it builds, forced.
    void instantiateMembers(MemberBuilder& builder, MemberInfo& context, bool force) const;
    // Without force, the result this build stored for the member last, when
    // there is one. Otherwise true without a condition, else the condition
    // through the context's sandboxed script manager: true unless it gives
    // 0 (a NaN or a result that is no number count as true); the result is
    // stored in the context, never in the description.
    bool evaluateCondition(const MemberInfo& context, bool force) const;
    // A script's number through the sandboxed script manager, truncated
    // towards zero and held to 32 bits; NaN gives 0.
    std::int32_t evaluateInt32(const std::string& script, const MemberInfo& context) const;

    StructureMember* addMember(std::unique_ptr<StructureMember> member);
    void setProperty(const std::string& name, const AnyValue& value);
    // A condition that does not compile is logged here, when the class is
    // read; it is kept, and its evaluations give their default.
    void setCondition(const std::string& condition);
    const std::string& getCondition() const { return condition_; }
    void setOrigin(const std::string& origin) { origin_ = std::make_unique<std::string>(origin); }
    std::string getOrigin() const { return origin_ ? *origin_ : std::string(); }
    LibContext* getLibContext() const { return context_; }
    // XModelException "Member without a library context" without one.
    LibContext& requireLibContext() const;
    std::size_t memberCount() const { return members_ ? members_->size() : 0; }
    StructureMember& member(std::size_t index) const { return *(*members_)[index]; }
    bool hasPropertyMap() const { return properties_ != nullptr; }
    // The member's own property of that name, not copied; null without one.
    const AnyValue* findOwnProperty(const std::string& name) const;

protected:
    // The record every member starts with: properties, condition, origin,
    // then each member as its kind (and, for typed definitions, its value
    // type id) and its own record. Reading refuses a kind it cannot build
    // with ModelStreamReadException.
    void writeMember(ModelStream& stream) const;
    void readMember(ModelStream& stream);

private:
    LibContext* context_;
    std::unique_ptr<ValueMap> properties_;
    StructureMember* parent_ = nullptr;
    std::unique_ptr<std::vector<std::unique_ptr<StructureMember>>> members_;
    std::string condition_;
    std::unique_ptr<std::string> origin_;
};

// A member that serialised parameters and attributes name by its ordinal,
// its running number within the class description.
class XMODEL_API DefinitionBase : public StructureMember {
public:
    using StructureMember::StructureMember;

    void assignOrdinals(std::uint32_t& counter) override;
    const DefinitionBase* findByOrdinal(std::uint32_t ordinal) const override;
    virtual std::uint32_t getOrdinal() const { return ordinal_; }

protected:
    void setOrdinal(std::uint32_t ordinal) { ordinal_ = ordinal; }

private:
    std::uint32_t ordinal_ = 0;
};

} // namespace XModel
