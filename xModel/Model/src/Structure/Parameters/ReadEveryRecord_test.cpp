#include "Structure/testsupport/ReadEveryRecord.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run: a reader that breaks its contract aborts.
TEST(ModelStreamCorpus, EverySeedPassesEveryReader)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_stream");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_TRUE(testsupport::replayHolds(testsupport::readEveryRecord, seed.bytes.data(), seed.bytes.size())) << "not taken";
    }
    EXPECT_GE(seeds.size(), 30u);
    // The empty input and every prefix of one seed reach the end checks.
    testsupport::replayHolds(testsupport::readEveryRecord, nullptr, 0);
    const unsigned char map[] = {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0x0E, 0, 0, 0, 1, 'b', 0x0C, 0x01};
    for (std::size_t n = 0; n <= sizeof map; ++n)
        testsupport::replayHolds(testsupport::readEveryRecord, map, n);
}

} // namespace
} // namespace XModel
