#include "Presets/testsupport/ReadPresetDocuments.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run.
TEST(PresetDocumentCorpus, EverySeedReadsCleanly)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_preset_documents");
    // Seeds that the reader refuses are in the corpus too; some must go all
    // the way through, or the corpus tests nothing past the refusals.
    std::size_t taken = 0;
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        taken += testsupport::replayHolds(testsupport::readPresetDocuments, seed.bytes.data(), seed.bytes.size()) ? 1 : 0;
    }
    EXPECT_GT(taken, 0u) << "no seed went all the way through";
    EXPECT_GE(seeds.size(), 8u);
    testsupport::replayHolds(testsupport::readPresetDocuments, nullptr, 0);
    const std::string big(3 * testsupport::kPresetDocumentCap, '[');
    testsupport::replayHolds(testsupport::readPresetDocuments, reinterpret_cast<const unsigned char*>(big.data()), big.size());
}

} // namespace
} // namespace XModel
