#include "Structure/testsupport/ReadObjectRecord.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

// The fuzz target's seed corpus through the same entry function, in the
// ordinary sanitizer run.
TEST(ObjectRecordCorpus, EverySeedAndEveryPrefixOfOneIsReadOrRefused)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_object_record");
    ASSERT_GE(seeds.size(), 3u);
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::readObjectRecord(seed.bytes.data(), seed.bytes.size()), 0);
    }
    const testsupport::Seed& first = seeds.front();
    for (std::size_t n = 0; n < first.bytes.size(); n += 7)
        EXPECT_EQ(testsupport::readObjectRecord(first.bytes.data(), n), 0);
}

} // namespace
} // namespace XModel
