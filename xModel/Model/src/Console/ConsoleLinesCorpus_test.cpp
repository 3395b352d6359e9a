#include "Console/testsupport/RunConsoleLines.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The console-lines fuzz target's seeds, replayed through its body in the
// ordinary sanitizer run, with an input at the cap of lines past the line cap.
TEST(ConsoleLinesCorpus, EverySeedRunsCleanly)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_console_lines");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::runConsoleLines(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 10u);
    EXPECT_EQ(testsupport::runConsoleLines(nullptr, 0), 0);
    std::string full;
    while (full.size() < testsupport::kConsoleLinesCap)
        full += "get /" + std::string(4100, 'x') + "\nset /Mixer/Gain 3\n";
    EXPECT_EQ(testsupport::runConsoleLines(reinterpret_cast<const unsigned char*>(full.data()), full.size()), 0);
}

} // namespace
} // namespace XModel
