#include "Link/testsupport/DecodeLinkRecord.h"
#include "Link/testsupport/LinkSamples.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

// The fuzz targets' seed corpora, replayed through the same entry function
// in the ordinary sanitizer run, with every prefix of each seed.
TEST(LinkRecordCorpus, EverySeedAndPrefixPassesBothDecoders)
{
    for (const bool json : {false, true}) {
        const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, json ? "fuzz_xmodel_link_json" : "fuzz_xmodel_link_binary");
        EXPECT_GE(seeds.size(), 31u);
        for (const testsupport::Seed& seed : seeds) {
            SCOPED_TRACE(seed.name);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(seed.bytes.data());
            for (std::size_t n = 0; n <= seed.bytes.size(); ++n) {
                const bool taken = testsupport::replayHolds(testsupport::decodeLinkRecord, bytes, n, json);
                if (n == seed.bytes.size()) {
                    EXPECT_TRUE(taken) << "a whole seed is a record that makes its round trip";
                }
            }
        }
    }
}

// The seeds are the sample records' current forms; a change of either
// encoding shows here first.
TEST(LinkRecordCorpus, SeedsAreTheSampleRecordsForms)
{
    for (const bool json : {false, true}) {
        const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, json ? "fuzz_xmodel_link_json" : "fuzz_xmodel_link_binary");
        const auto forms = testsupport::linkRecordSeeds(json);
        std::size_t found = 0;
        for (const std::string& form : forms)
            for (const testsupport::Seed& seed : seeds)
                if (std::string(seed.bytes.begin(), seed.bytes.end()) == form) {
                    ++found;
                    break;
                }
        EXPECT_EQ(found, forms.size()) << (json ? "JSON" : "binary");
    }
}

} // namespace
} // namespace XModel
