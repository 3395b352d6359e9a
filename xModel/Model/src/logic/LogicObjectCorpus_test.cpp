#include "Values/testsupport/SeedCorpus.h"
#include "logic/testsupport/RunLogicObject.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// The logic-object fuzz target's seeds, replayed through its body in the
// ordinary sanitizer run: each is taken whole (its objects made and its
// passes run) and keeps every invariant; so is an input at the cap, an
// expression class whose script fills the whole input.
TEST(LogicObjectCorpus, EverySeedRunsItsPassesWhole)
{
    const auto run = [](const unsigned char* data, std::size_t size) {
        testsupport::Replay replay;
        testsupport::runLogicObject(data, size, &replay);
        EXPECT_EQ(replay.broken, std::vector<std::string>{});
        return replay.taken;
    };
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_logic_objects");
    EXPECT_GE(seeds.size(), 10u);
    for (const testsupport::Seed& seed : seeds)
        EXPECT_EQ(run(seed.bytes.data(), seed.bytes.size()), 1) << seed.name;
    std::string atCap = std::string{char(9), char(3), char(0x21), char(0x22), char(0x23), char(0x24)} +
                        std::string(8, '\0') + "<StringAttribute Name=\"Script\" Default=\"";
    const std::string tail = "in1 + in2\"/>";
    atCap += std::string(testsupport::kLogicObjectInputCap - atCap.size() - tail.size(), ' ') + tail;
    EXPECT_EQ(run(reinterpret_cast<const unsigned char*>(atCap.data()), atCap.size()), 1) << "at the cap";
    EXPECT_EQ(run(nullptr, 0), 0) << "nothing to run";
}

} // namespace
} // namespace XModel
