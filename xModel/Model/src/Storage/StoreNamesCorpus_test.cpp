#include "Storage/testsupport/UseStoreNames.h"
#include "Values/testsupport/SeedCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// The store-names fuzz target's seeds, replayed through its body in the
// ordinary sanitizer run, with an input at its cap.
TEST(StoreNamesCorpus, EverySeedStaysInsideTheRoot)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_store_names");
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(testsupport::useStoreNames(seed.bytes.data(), seed.bytes.size()), 0);
    }
    EXPECT_GE(seeds.size(), 10u);
    EXPECT_EQ(testsupport::useStoreNames(nullptr, 0), 0);
    std::string full;
    while (full.size() < testsupport::kStoreNamesCap)
        full += "Scene\taway/" + std::string(2000, 'g') + "\tup/outside/file\n";
    EXPECT_EQ(testsupport::useStoreNames(reinterpret_cast<const unsigned char*>(full.data()), full.size()), 0);
}

} // namespace
} // namespace XModel
