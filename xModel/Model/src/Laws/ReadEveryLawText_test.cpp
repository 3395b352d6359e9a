#include "Laws/testsupport/ReadEveryLawText.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run: a law that breaks its contract aborts.
TEST(ControlLawTextCorpus, EverySeedPassesEveryLaw)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_control_laws");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::readEveryLawText(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 20u);
    EXPECT_EQ(testsupport::readEveryLawText(nullptr, 0), 0);
    const std::string withZero("4\0kHz", 5);
    EXPECT_EQ(testsupport::readEveryLawText(reinterpret_cast<const unsigned char*>(withZero.data()), withZero.size()),
              0);
}

} // namespace
} // namespace XModel
