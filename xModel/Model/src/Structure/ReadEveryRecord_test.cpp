#include "Structure/testsupport/ReadEveryRecord.h"
#include "Values/testsupport/SeedCorpus.h"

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
        EXPECT_EQ(testsupport::readEveryRecord(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 30u);
    // The empty input and every prefix of one seed reach the end checks.
    EXPECT_EQ(testsupport::readEveryRecord(nullptr, 0), 0);
    const unsigned char map[] = {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0x0E, 0, 0, 0, 1, 'b', 0x0C, 0x01};
    for (std::size_t n = 0; n <= sizeof map; ++n)
        EXPECT_EQ(testsupport::readEveryRecord(map, n), 0);
}

} // namespace
} // namespace XModel
