#include "Storage/testsupport/UseStoreNames.h"
#include "Values/testsupport/SeedCorpus.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// The store-names fuzz target's seeds, replayed through its body in the
// ordinary sanitizer run, with an input at its cap.
TEST(StoreNamesCorpus, EverySeedStaysInsideTheRoot)
{
    std::string atCap;
    while (atCap.size() < testsupport::kStoreNamesCap)
        atCap += "Scene\taway/" + std::string(2000, 'g') + "\tup/outside/file\n";
    std::size_t seeds = 0;
    const auto failed =
        testsupport::replaySeedsAndCap(XMODEL_SEED_DIR, "fuzz_xmodel_store_names", testsupport::useStoreNames, atCap, seeds);
    EXPECT_EQ(failed, std::vector<std::string>{});
    EXPECT_GE(seeds, 10u);
}

} // namespace
} // namespace XModel
