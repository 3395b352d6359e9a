#include "Compiler/Core/DspCostRecord.h"

#include <gtest/gtest.h>

namespace {

using XModel::DspCostRecord;

TEST(DspCostRecordTest, SumsAreCappedAtTwoToTheFifty)
{
    DspCostRecord a, b;
    a.cycles = DspCostRecord::kCap - 1;
    b.cycles = 2;
    a.inputs = 3;
    b.inputs = 4;
    a += b;
    EXPECT_EQ(a.cycles, 1125899906842624u);
    EXPECT_EQ(a.inputs, 7u);
    // Sums that would wrap 64 bits stay at the cap instead of coming out small.
    DspCostRecord huge, more;
    huge.wiringMemory = ~std::uint64_t{0};
    more.wiringMemory = 5;
    EXPECT_EQ((huge + more).wiringMemory, DspCostRecord::kCap);
}

TEST(DspCostRecordTest, ScratchAndVersionTakeTheMaximum)
{
    DspCostRecord a, b;
    a.scratchMemory = 100;
    b.scratchMemory = 300;
    a.version = 7;
    b.version = 4;
    const DspCostRecord sum = a + b;
    EXPECT_EQ(sum.scratchMemory, 300u);
    EXPECT_EQ(sum.version, 7u);
    EXPECT_EQ((b + a).scratchMemory, 300u);
}

TEST(DspCostRecordTest, AnEmptyRecordChangesOnlyTheVersionByTheMaximumRule)
{
    const DspCostRecord empty;
    EXPECT_EQ(empty.cycles, 0u);
    EXPECT_EQ(empty.version, DspCostRecord::kCap);
    DspCostRecord a;
    a.cycles = 10;
    a.scratchMemory = 20;
    a.version = 3;
    DspCostRecord sum = a + empty;
    // The version follows the maximum rule like every other addition: the
    // empty record's "no identifier" wins over 3.
    EXPECT_EQ(sum.version, DspCostRecord::kCap);
    sum.version = a.version;
    EXPECT_EQ(sum, a) << "every other field unchanged";
    DspCostRecord noVersion;
    noVersion.stateMemory = 9;
    EXPECT_EQ(noVersion + empty, noVersion);
}

} // namespace
