#include "Structure/Definitions/MemberGroup.h"

#include "Context/LibContext.h"
#include "Structure/Classes/MemberInfo.h"

#include <cmath>
#include <limits>

namespace XModel {

namespace {

// The iteration number of one running group, as its members' scripts see it.
class GroupScope final : public ScriptVariableContext {
public:
    GroupScope(const std::string& name, double number) : name_(name), number_(number) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        if (name != name_)
            return false;
        value = AnyValue(number_);
        return true;
    }

private:
    const std::string& name_;
    double number_;
};

class Scoped {
public:
    Scoped(MemberInfo& context, const ScriptVariableContext* scope) : context_(context)
    {
        context_.pushScope(scope);
        context_.pushVariableScope();
    }
    ~Scoped()
    {
        context_.popVariableScope();
        context_.popScope();
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    MemberInfo& context_;
};

} // namespace

MemberGroup::MemberGroup(LibContext* context) : StructureMember(context) {}

MemberGroup::MemberGroup(LibContext* context, std::uint32_t type, std::uint32_t id, std::string indexVariable,
                         std::string countScript, std::string enumScript, StartDelta parameterId, StartDelta daId,
                         StartDelta indexX, StartDelta indexY)
    : StructureMember(context),
      type_(type),
      id_(id),
      indexVariable_(std::move(indexVariable)),
      sequences_{parameterId, daId, indexX, indexY},
      countScript_(std::move(countScript)),
      enumScript_(std::move(enumScript))
{
}

std::string MemberGroup::namesForCount(const std::string& names, std::int32_t count)
{
    std::size_t begin = 0;
    for (std::int32_t position = 1; position < count; ++position) {
        std::size_t bar = names.find('|', begin);
        if (bar == std::string::npos)
            break;
        begin = bar + 1;
    }
    std::size_t end = names.find('|', begin);
    return names.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string MemberGroup::slotNames(std::int32_t count)
{
    static const char* const kLayouts[] = {
        ",",
        ",",
        "L,R",
        "L,R,Sub",
        "Front L,Front R,Back L,Back R",
        "Front L,Front R,Back L,Back R,Sub",
        "Front L,Front R,Center,Back L,Back R,Sub",
        "Front L,Front R,Front Center,Back L,Back R,Back Center,Sub",
        "Front L,Front R,Front Center,Side L,Side R,Back L,Back R,Sub",
    };
    if (count < 0 || count > 8)
        return {};
    return kLayouts[count];
}

void MemberGroup::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (!evaluateCondition(context, force))
        return;
    ScriptInterpreter& scripts = getLibContext()->scriptInterpreter();

    std::int32_t count = count_;
    if (!countScript_.empty()) {
        const double n = std::trunc(scripts.evaluateNumber(countScript_, &context, 0.0));
        if (!(n <= kMaxCount))
            count = kMaxCount + 1; // NaN and huge counts are refused below
        else
            count = n < 0 ? -1 : static_cast<std::int32_t>(n);
    }
    if (count > kMaxCount)
        throw XModelException("Member group \"" + indexVariable_ + "\" count above " + std::to_string(kMaxCount));
    if (count <= 0)
        return;

    MemberInfo copy(context);
    const int level = static_cast<int>(type_ < 4 ? type_ : 3);
    copy.setGroupPrefix(level, indexVariable_);
    copy.setGroupSeparators(level, firstSeparator_, secondSeparator_);

    bool namesGiven = namesGiven_;
    std::string names = names_;
    if (!enumScript_.empty()) {
        scripts.evaluateString(enumScript_, &copy, names);
        namesGiven = true;
    }
    if (namesGiven)
        copy.setGroupNames(level, namesForCount(names, count));
    else if (type_ == PerSlot && count <= 8)
        copy.setGroupNames(level, slotNames(count));

    const MemberInfo::IndexValues base = copy.indexValues();
    // The index values move monotonically: checking the first and the last
    // iteration checks them all.
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::int64_t i : {std::int64_t{0}, std::int64_t{count - 1}}) {
            const std::int64_t v = base[k] + i * sequences_[k].step + sequences_[k].start;
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                throw XModelException("Member group \"" + indexVariable_ + "\" index values out of range");
        }
    }
    if (static_cast<std::int64_t>(startNumber_) + count - 1 > std::numeric_limits<std::int32_t>::max())
        throw XModelException("Member group \"" + indexVariable_ + "\" numbers out of range");

    for (std::int32_t i = 0; i < count; ++i) {
        copy.setGroupIndex(level, i, startNumber_);
        MemberInfo::IndexValues values{};
        for (std::size_t k = 0; k < 4; ++k)
            values[k] = static_cast<std::int32_t>(base[k] + std::int64_t{i} * sequences_[k].step + sequences_[k].start);
        copy.setIndexValues(values);
        GroupScope scope(indexVariable_, static_cast<double>(startNumber_) + i);
        Scoped scoped(copy, &scope);
        instantiateMembers(builder, copy, true);
    }
}

void MemberGroup::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeUInt32(type_);
    stream.writeUInt32(id_);
    stream.writeString(indexVariable_);
    for (const StartDelta& s : sequences_) {
        stream.writeInt32(s.start);
        stream.writeInt32(s.step);
    }
    stream.writeInt32(count_);
    stream.writeString(countScript_);
    stream.writeString(enumScript_);
    stream.writeString(names_);
    stream.writeUInt8(namesGiven_ ? 1 : 0);
    stream.writeInt32(startNumber_);
    stream.writeString(firstSeparator_);
    stream.writeString(secondSeparator_);
}

void MemberGroup::read(ModelStream& stream)
{
    readMember(stream);
    type_ = stream.readUInt32();
    id_ = stream.readUInt32();
    stream.readString(indexVariable_);
    for (StartDelta& s : sequences_) {
        s.start = stream.readInt32();
        s.step = stream.readInt32();
    }
    count_ = stream.readInt32();
    stream.readString(countScript_);
    stream.readString(enumScript_);
    stream.readString(names_);
    namesGiven_ = stream.readUInt8() != 0;
    startNumber_ = stream.readInt32();
    if (stream.getVersion(0) > 1) {
        stream.readString(firstSeparator_);
        stream.readString(secondSeparator_);
    }
}

} // namespace XModel
