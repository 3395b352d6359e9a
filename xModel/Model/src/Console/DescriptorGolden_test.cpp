#include "Console/testsupport/DescriptorGolden.h"
#include "Console/testsupport/EveryKindModel.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

// The descriptor of a model with every kind of parameter, object and array
// is kept byte for byte: clients compare descriptor texts, and a faster
// writer must not move a single character.
TEST(DescriptorGolden, EveryFormIsKeptByteForByte)
{
    testsupport::EveryKindModel model;
    const struct {
        bool nows;
        bool use_;
        const char* golden;
    } cases[] = {
        {true, false, testsupport::kGoldenCompact},
        {false, false, testsupport::kGoldenStyled},
        {true, true, testsupport::kGoldenCompactUse},
        {false, true, testsupport::kGoldenStyledUse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model.descriptor(c.nows, c.use_), c.golden) << "nows " << c.nows << " use_ " << c.use_;
    }
}

} // namespace
} // namespace XModel
