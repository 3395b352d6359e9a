/*
 * Checks that one framework object acts as two: through each base it creates from that side's
 * registry, while both bases price by the same cost model. The tests reach the sides through ryn()
 * and aecVoip(), as a caller that knows just one of them would.
 */
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

constexpr XModel::DspSettings kFrameworkSettings{48000, 32};

XModel::GraphNode frameworkNode(const std::string& type)
{
    XModel::GraphNode node("dsp1:" + type);
    node.setStringProperty("#TYPE", type);
    return node;
}

TEST(ZorvaDspFramework, EachSideCreatesFromItsOwnRegistry)
{
    zorva::ZorvaDspFramework framework;
    XModel::IDspFramework& ryn = framework.ryn();
    XModel::IDspFramework& aecVoip = framework.aecVoip();
    EXPECT_TRUE(ryn.canCreateObject(frameworkNode("KelZorvaVoipDA")));
    EXPECT_FALSE(ryn.canCreateObject(frameworkNode("KelZorvaAecDA")));
    EXPECT_FALSE(ryn.canCreateObject(frameworkNode("KelMediaPlayerDA")));
    EXPECT_TRUE(aecVoip.canCreateObject(frameworkNode("KelZorvaAecDA")));
    // The refusal holds in the other direction too: an ordinary object is not available to the
    // voice-processing side.
    EXPECT_FALSE(aecVoip.canCreateObject(frameworkNode("KelZorvaAdderDA")));
    try {
        ryn.createObjectConfig(frameworkNode("KelZorvaAecDA"), kFrameworkSettings);
        ADD_FAILURE() << "the ordinary DSPs built an echo canceller";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "failed to find creator for KelZorvaAecDA");
    }
    EXPECT_EQ(aecVoip.createObjectConfig(frameworkNode("KelZorvaAecDA"), kFrameworkSettings).InstanceName,
              "dsp1_KelZorvaAecDA");
}

TEST(ZorvaDspFramework, BothSidesPriceObjectsByTheCostModel)
{
    zorva::ZorvaDspFramework framework;
    XModel::ModelGraph graph;
    auto& adder = graph.addNode("adder");
    adder.setStringProperty("#TYPE", "KelZorvaAdderDA");
    const XModel::DspCostRecord viaRyn = framework.ryn().graphCost(graph, kFrameworkSettings, false);
    // The graph holds a single adder; the tolerance of 100 cycles is about 0.002 percent of the
    // expected price.
    EXPECT_NEAR(static_cast<double>(viaRyn.cycles), 4.3265e6, 100.0);
    XModel::DspObjectConfig unknown;
    unknown.TypeId = "1234";
    // A type id without a price is refused with an exception, not counted as costing nothing.
    EXPECT_THROW(framework.aecVoip().objectCost(kFrameworkSettings, unknown), std::invalid_argument);
    // For an empty graph this side returns null, not an empty item.
    EXPECT_EQ(framework.aecVoip().createGraphItem(std::make_shared<XModel::ModelGraph>(), kFrameworkSettings),
              nullptr);
}

} // namespace
