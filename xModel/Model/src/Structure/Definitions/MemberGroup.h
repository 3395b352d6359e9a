#pragma once

#include "Structure/Definitions/StructureMember.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// A start and a step of one index value of a member group.
class XMODEL_API StartDelta {
public:
    StartDelta() = default;
    StartDelta(std::int32_t start, std::int32_t step) : start(start), step(step) {}
    virtual ~StartDelta() = default;
    StartDelta(const StartDelta&) = default;
    StartDelta& operator=(const StartDelta&) = default;

    std::int32_t start = 0;
    std::int32_t step = 0;
};

// A block of members repeated per channel, per band, per slot or a counted
// number of times. Each iteration advances the four index values of the
// context, publishes the iteration number under the index variable and
// sets the group level from which member names are formed.
//
// The group is only read while it builds: the count its script gives, the
// names its enum script gives and the current iteration live in the build's
// context, so one description serves several builds at once.
class XMODEL_API MemberGroup : public StructureMember {
public:
    enum Type : std::uint32_t { PerChannel = 0, PerBand = 1, PerSlot = 2, Loop = 3 };
    static constexpr std::uint32_t kKind = 1;
    // More iterations than this are refused.
    static constexpr std::int32_t kMaxCount = 4096;

    // For reading: a per-channel group of id 0 with the index variable "Chan".
    explicit MemberGroup(LibContext* context);
    MemberGroup(LibContext* context, std::uint32_t type, std::uint32_t id, std::string indexVariable,
                std::string countScript, std::string enumScript, StartDelta parameterId, StartDelta daId,
                StartDelta indexX, StartDelta indexY);

    // Every iteration builds the members with force set. A count above
    // kMaxCount, or index values that leave the 32-bit range, throw
    // XModelException before anything is built; a negative count builds
    // nothing.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    bool carriesGroup(int group) const override { return static_cast<std::uint32_t>(group) == id_; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    void setCount(std::int32_t count) { count_ = count; }
    void setSpace(const std::string& text) { firstSeparator_ = text; }
    void setDelimiter(const std::string& text) { secondSeparator_ = text; }
    void setStartNumber(std::int32_t start) { startNumber_ = start; }
    void setEnums(const std::string& names)
    {
        names_ = names;
        namesGiven_ = true;
    }

    std::uint32_t getType() const { return type_; }
    std::int32_t getCount() const { return count_; }
    const std::string& getIndexVariable() const { return indexVariable_; }

    // The names of the iterations for a count, from "|"-separated
    // alternatives (the last when there are fewer than the count).
    static std::string namesForCount(const std::string& names, std::int32_t count);
    // The built-in names of a per-slot group's iterations; empty above 8.
    static std::string slotNames(std::int32_t count);

private:
    std::uint32_t type_ = PerChannel;
    std::uint32_t id_ = 0;
    std::string indexVariable_ = "Chan";
    StartDelta sequences_[4];
    std::int32_t count_ = 0;
    std::string countScript_;
    std::string enumScript_;
    std::string names_;
    bool namesGiven_ = false;
    std::int32_t startNumber_ = 1;
    std::string firstSeparator_ = "_";
    std::string secondSeparator_ = "_";
};

} // namespace XModel
