/*
 * Checks what registerZorvaCreators puts into the two registries: which type names each side can
 * build, that a name held by both gives matching objects, and that what is built has a price in
 * the cost model. Each test fills a fresh pair of registries, turns type names into bare graph
 * nodes and passes them to the registries, with one common set of settings where objects are
 * built. The last test repeats building and pricing on four threads over one shared pair.
 */
#include "Compiler/ZorvaPlatform/ZorvaCreators.h"
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both sides build and price with the same settings, so a difference between two results comes
// from the registries alone.
constexpr XModel::DspSettings kRegistrySettings{48000, 32};

// Filled once by the constructor; the tests hold it const, so they can look up and create but not
// register more.
struct ZorvaRegistries {
    XModel::DspCreatorRegistry ryn;
    XModel::DspCreatorRegistry aecVoip;
    ZorvaRegistries() { zorva::registerZorvaCreators(ryn, aecVoip); }
};

XModel::GraphNode nodeOfType(const std::string& type)
{
    // The colon comes back as an underscore in the built object's InstanceName: "dsp1:Sink" gives
    // "dsp1_Sink".
    XModel::GraphNode node("dsp1:" + type);
    node.setStringProperty("#TYPE", type);
    // Device inputs and outputs cannot be placed without their path.
    if (type == "Source" || type == "Sink")
        node.setStringProperty("#PROP/path", "io1:" + type);
    return node;
}

TEST(ZorvaCreators, RegistriesHoldThePlatformsTypes)
{
    const ZorvaRegistries r;
    // Source, Sink and KelZorvaVoipDA count on both sides, so there are 32 + 4 - 3 = 33 distinct
    // types.
    EXPECT_EQ(r.ryn.typeNames().size(), 32u);
    // Compared as an ordered list, so the names must come back in this alphabetical order.
    EXPECT_EQ(r.aecVoip.typeNames(), (std::vector<std::string>{"KelZorvaAecDA", "KelZorvaVoipDA", "Sink", "Source"}));
    EXPECT_TRUE(r.ryn.canCreate(nodeOfType("KelZorvaVoipDA")));
    EXPECT_FALSE(r.ryn.canCreate(nodeOfType("KelZorvaAecDA")));
    EXPECT_FALSE(r.ryn.canCreate(nodeOfType("KelMediaPlayerDA")));
    EXPECT_FALSE(r.aecVoip.canCreate(nodeOfType("KelMediaPlayerDA")));
    for (const auto& name : r.ryn.typeNames())
        EXPECT_EQ(r.ryn.creatorCount(name), 1u) << name;
}

TEST(ZorvaCreators, RynSideRefusesTheEchoCanceller)
{
    const ZorvaRegistries r;
    try {
        r.ryn.create(nodeOfType("KelZorvaAecDA"), kRegistrySettings);
        // Reached only if create returns; the catch below then checks the exact message, which
        // EXPECT_THROW would not do.
        ADD_FAILURE() << "the RYN side built an echo canceller";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "failed to find creator for KelZorvaAecDA");
    }
    EXPECT_EQ(r.aecVoip.create(nodeOfType("KelZorvaAecDA"), kRegistrySettings).TypeId, "5000");
}

TEST(ZorvaCreators, VoipNameBuildsTheVoipEndpointOnBothSides)
{
    const ZorvaRegistries r;
    const auto ryn = r.ryn.create(nodeOfType("KelZorvaVoipDA"), kRegistrySettings);
    const auto aec = r.aecVoip.create(nodeOfType("KelZorvaVoipDA"), kRegistrySettings);
    EXPECT_EQ(ryn.TypeId, aec.TypeId);
    EXPECT_EQ(ryn.InputBuffers, aec.InputBuffers);
    EXPECT_EQ(ryn.OutputBuffers, aec.OutputBuffers);
}

TEST(ZorvaCreators, SourceAndSinkAreTheSameOnBothSides)
{
    const ZorvaRegistries r;
    for (const char* type : {"Source", "Sink"}) {
        const auto ryn = r.ryn.create(nodeOfType(type), kRegistrySettings);
        const auto aec = r.aecVoip.create(nodeOfType(type), kRegistrySettings);
        EXPECT_EQ(ryn.TypeId, "1001") << type;
        EXPECT_EQ(ryn.TypeId, aec.TypeId) << type;
        EXPECT_EQ(ryn.Properties, aec.Properties) << type;
    }
}

// Every type a DSP can hold builds from a bare node, with its declared
// defaults, into an object the cost model prices.
TEST(ZorvaCreators, EveryRegisteredTypeBuildsAPricedObject)
{
    const ZorvaRegistries r;
    for (const auto* registry : {&r.ryn, &r.aecVoip}) {
        for (const auto& type : registry->typeNames()) {
            const auto config = registry->create(nodeOfType(type), kRegistrySettings);
            EXPECT_EQ(config.InstanceName, "dsp1_" + type);
            EXPECT_NO_THROW(zorva::resourceCost(kRegistrySettings, config)) << type << " TypeId " << config.TypeId;
        }
    }
}

} // namespace

namespace {

// Packing threads share one framework: its registries are only read, and
// each creator touches nothing but its own device abstraction.
TEST(ZorvaCreators, ThreadsBuildAndPriceObjectsAtTheSameTime)
{
    const ZorvaRegistries r;
    // One slot per thread: each thread adds to its own element and the vector is not resized
    // meanwhile, so no lock is needed.
    std::vector<std::uint64_t> totals(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < totals.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the registries and
        // totals can be captured by reference because the joins below come before they are
        // destroyed.
        threads.emplace_back([&r, &totals, t] {
            for (int round = 0; round < 5; ++round)
                for (const auto* registry : {&r.ryn, &r.aecVoip})
                    for (const auto& type : registry->typeNames())
                        totals[t] += zorva::resourceCost(kRegistrySettings,
                                                         registry->create(nodeOfType(type), kRegistrySettings))
                                         .cycles;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Without this check, four totals of zero would agree and pass.
    EXPECT_GT(totals[0], 0u);
    for (std::size_t t = 1; t < totals.size(); ++t)
        EXPECT_EQ(totals[t], totals[0]) << "thread " << t;
}

} // namespace
