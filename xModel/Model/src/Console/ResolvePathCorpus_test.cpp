#include "Console/testsupport/ResolveEveryPath.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run.
TEST(ResolvePathCorpus, EverySeedResolvesCleanly)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_console_paths");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::resolveEveryPath(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 10u);
    EXPECT_EQ(testsupport::resolveEveryPath(nullptr, 0), 0);
    const std::string deep(3 * testsupport::kConsolePathCap, '/');
    EXPECT_EQ(testsupport::resolveEveryPath(reinterpret_cast<const unsigned char*>(deep.data()), deep.size()), 0);
}

} // namespace
} // namespace XModel
