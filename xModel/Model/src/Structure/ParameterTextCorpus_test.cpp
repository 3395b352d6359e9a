#include "Structure/testsupport/SetEveryParameterText.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run.
TEST(ParameterTextCorpus, EverySeedPassesEveryType)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_parameter_texts");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::setEveryParameterText(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 12u);
    EXPECT_EQ(testsupport::setEveryParameterText(nullptr, 0), 0);
    const std::string big(3 * testsupport::kParameterTextCap, ',');
    EXPECT_EQ(testsupport::setEveryParameterText(reinterpret_cast<const unsigned char*>(big.data()), big.size()), 0);
}

} // namespace
} // namespace XModel
