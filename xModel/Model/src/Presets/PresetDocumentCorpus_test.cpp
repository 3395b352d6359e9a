#include "Presets/testsupport/ReadPresetDocuments.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run.
TEST(PresetDocumentCorpus, EverySeedReadsCleanly)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_preset_documents");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::readPresetDocuments(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 8u);
    EXPECT_EQ(testsupport::readPresetDocuments(nullptr, 0), 0);
    const std::string big(3 * testsupport::kPresetDocumentCap, '[');
    EXPECT_EQ(testsupport::readPresetDocuments(reinterpret_cast<const unsigned char*>(big.data()), big.size()), 0);
}

} // namespace
} // namespace XModel
