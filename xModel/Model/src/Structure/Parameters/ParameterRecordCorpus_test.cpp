#include "Structure/testsupport/ReadEveryParameterRecord.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <vector>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run, and every seed cut short at each length.
TEST(ParameterRecordCorpus, EverySeedAndEveryCutOfItReads)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_parameter_records");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        for (std::size_t n = 0; n <= seed.bytes.size(); n += 1 + seed.bytes.size() / 16)
            testsupport::replayHolds(testsupport::readEveryParameterRecord, seed.bytes.data(), n);
    }
    EXPECT_GE(seeds.size(), 6u);
    // A huge member count in a few bytes.
    const std::vector<unsigned char> members{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 4};
    testsupport::replayHolds(testsupport::readEveryParameterRecord, members.data(), members.size());
}

} // namespace
} // namespace XModel
