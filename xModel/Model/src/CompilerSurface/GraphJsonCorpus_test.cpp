/*
 * Replays stored seed inputs for the graph document, typed text and sample rate readers, plus one
 * input built at each reader's size cap. Each test expects an empty list of failures back and then
 * checks how many seeds were replayed.
 */
#include "CompilerSurface/GraphJsonReader.h"
#include "CompilerSurface/testsupport/GraphJsonInputs.h"
#include "Values/testsupport/SeedCorpus.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// The fuzz targets' seeds, replayed through their bodies in the ordinary
// sanitizer run, each with an input at its cap.
TEST(GraphJsonCorpus, EverySeedIsRefusedOrReadsBackToTheSameText)
{
    // Newlines after the root object are legal JSON, so the padded text is exactly
    // kMaxGraphJsonBytes long and still parses.
    std::string atCap = R"({"graph": {"name": "cap", "properties": {}, "nodes": [], "arcs": []}})";
    atCap.append(kMaxGraphJsonBytes - atCap.size(), '\n');
    std::size_t seeds = 0;
    EXPECT_EQ(testsupport::replaySeedsAndCap(XMODEL_SEED_DIR, "fuzz_xmodel_graph_json",
                                             testsupport::readGraphJsonInput, atCap, seeds),
              std::vector<std::string>{});
    // Without a lower bound, a seed folder that was empty would let the test pass having replayed
    // nothing.
    EXPECT_GE(seeds, 8u);
}

TEST(GraphJsonCorpus, EveryTypedTextSeedIsRefusedOrReadsBackToTheSameText)
{
    const std::string atCap = "string:" + std::string(testsupport::kTypedTextCap, 'x');
    std::size_t seeds = 0;
    EXPECT_EQ(testsupport::replaySeedsAndCap(XMODEL_SEED_DIR, "fuzz_xmodel_typed_text",
                                             testsupport::readTypedTextInput, atCap, seeds),
              std::vector<std::string>{});
    EXPECT_GE(seeds, 15u);
}

TEST(GraphJsonCorpus, EverySampleRateSeedIsRefusedOrReadsAsTheNumberItStartsWith)
{
    // The five digits of 48000 count towards the cap, hence the 5 taken off the blanks.
    const std::string atCap = "48000" + std::string(testsupport::kSampleRateBlockCap - 5, ' ');
    std::size_t seeds = 0;
    EXPECT_EQ(testsupport::replaySeedsAndCap(XMODEL_SEED_DIR, "fuzz_xmodel_sample_rate",
                                             testsupport::readSampleRateInput, atCap, seeds),
              std::vector<std::string>{});
    EXPECT_GE(seeds, 8u);
}

} // namespace
} // namespace XModel
