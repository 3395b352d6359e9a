#include "Console/testsupport/RunConsoleLines.h"
#include "Values/testsupport/SeedCorpus.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// The console-lines fuzz target's seeds, replayed through its body in the
// ordinary sanitizer run, with an input of lines past the line cap at the
// target's cap.
TEST(ConsoleLinesCorpus, EverySeedRunsCleanly)
{
    std::string atCap;
    while (atCap.size() < testsupport::kConsoleLinesCap)
        atCap += "get /" + std::string(4100, 'x') + "\nset /Mixer/Gain 3\n";
    std::size_t seeds = 0;
    const auto failed =
        testsupport::replaySeedsAndCap(XMODEL_SEED_DIR, "fuzz_xmodel_console_lines", testsupport::runConsoleLines, atCap, seeds);
    EXPECT_EQ(failed, std::vector<std::string>{});
    EXPECT_GE(seeds, 10u);
}

} // namespace
} // namespace XModel
