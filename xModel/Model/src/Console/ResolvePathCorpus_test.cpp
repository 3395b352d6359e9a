#include "Console/testsupport/ResolveEveryPath.h"
#include "Values/testsupport/SeedCorpus.h"

#include "Values/testsupport/ReplayChecks.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run.
TEST(ResolvePathCorpus, EverySeedResolvesCleanly)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_console_paths");
    // Seeds that the reader refuses are in the corpus too; some must go all
    // the way through, or the corpus tests nothing past the refusals.
    std::size_t taken = 0;
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        taken += testsupport::replayHolds(testsupport::resolveEveryPath, seed.bytes.data(), seed.bytes.size()) ? 1 : 0;
    }
    EXPECT_GT(taken, 0u) << "no seed went all the way through";
    EXPECT_GE(seeds.size(), 10u);
    testsupport::replayHolds(testsupport::resolveEveryPath, nullptr, 0);
    const std::string deep(3 * testsupport::kConsolePathCap, '/');
    testsupport::replayHolds(testsupport::resolveEveryPath, reinterpret_cast<const unsigned char*>(deep.data()), deep.size());
}

} // namespace
} // namespace XModel
