#include "Laws/testsupport/ReadEveryLawText.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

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
        EXPECT_TRUE(testsupport::replayHolds(testsupport::readEveryLawText, seed.bytes.data(), seed.bytes.size())) << "not taken";
    }
    EXPECT_GE(seeds.size(), 20u);
    testsupport::replayHolds(testsupport::readEveryLawText, nullptr, 0);
    const std::string withZero("4\0kHz", 5);
    testsupport::replayHolds(testsupport::readEveryLawText, reinterpret_cast<const unsigned char*>(withZero.data()), withZero.size());
}

} // namespace
} // namespace XModel
