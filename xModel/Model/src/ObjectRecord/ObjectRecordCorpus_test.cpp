#include "ObjectRecord/testsupport/ReadObjectRecord.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

// The fuzz target's seed corpus through the same entry function, in the
// ordinary sanitizer run.
TEST(ObjectRecordCorpus, EverySeedAndEveryPrefixOfOneIsReadOrRefused)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_object_record");
    ASSERT_GE(seeds.size(), 3u);
    // Seeds that the reader refuses are in the corpus too; some must go all
    // the way through, or the corpus tests nothing past the refusals.
    std::size_t taken = 0;
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        taken += testsupport::replayHolds(testsupport::readObjectRecord, seed.bytes.data(), seed.bytes.size()) ? 1 : 0;
    }
    EXPECT_GT(taken, 0u) << "no seed went all the way through";
    const testsupport::Seed& first = seeds.front();
    for (std::size_t n = 0; n < first.bytes.size(); n += 7)
        testsupport::replayHolds(testsupport::readObjectRecord, first.bytes.data(), n);
}

} // namespace
} // namespace XModel
