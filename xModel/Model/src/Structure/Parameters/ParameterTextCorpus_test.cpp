/*
 * Replays stored seed inputs, then an empty and an oversized one, through the function that sets
 * parameter texts.
 */
#include "Structure/testsupport/SetEveryParameterText.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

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
        EXPECT_TRUE(testsupport::replayHolds(testsupport::setEveryParameterText, seed.bytes.data(), seed.bytes.size())) << "not taken";
    }
    // Without this bound, a missing or emptied seed directory would let the loop pass without
    // running once.
    EXPECT_GE(seeds.size(), 12u);
    // For null input and three times the cap of commas the result is ignored: the call just has to
    // come through.
    testsupport::replayHolds(testsupport::setEveryParameterText, nullptr, 0);
    const std::string big(3 * testsupport::kParameterTextCap, ',');
    testsupport::replayHolds(testsupport::setEveryParameterText, reinterpret_cast<const unsigned char*>(big.data()), big.size());
}

} // namespace
} // namespace XModel
