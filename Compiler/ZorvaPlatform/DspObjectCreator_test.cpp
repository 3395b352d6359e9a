/*
 * Tests how a graph node is turned into a DSP object configuration, from the instance name through
 * the property filter to configure. The gate tests run a real device abstraction and look at its
 * buffers and the exception for a wrongly typed property. ProbeDA takes its place where a test
 * must see what the creator passes in and how long the object lives. Its static members carry
 * state between tests, so a test that changes them has to restore them.
 */
#include "Compiler/ZorvaPlatform/DspObjectCreator.h"
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"

#include "Exceptions/ModelExceptions.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr XModel::DspSettings kCreatorSettings{48000, 32};

// "#TYPE" and "#ORDER" lack the "#PROP/" prefix, so a gate made from this node gets no device
// property unless a test adds one.
XModel::GraphNode gateNode(std::string name)
{
    XModel::GraphNode node(std::move(name));
    node.setStringProperty("#TYPE", "KelZorvaGateDA");
    node.setProperty("#ORDER", XModel::Variant(3LL));
    return node;
}

TEST(DspObjectCreator, InstanceNameReplacesEveryColon)
{
    EXPECT_EQ(zorva::dspInstanceName("dsp1:gain:2"), "dsp1_gain_2");
    EXPECT_EQ(zorva::dspInstanceName("plain"), "plain");
    EXPECT_EQ(zorva::dspInstanceName("::"), "__");
}

// Covers the edges of the prefix match: "#PROP/" alone is passed on with an empty name, "x#PROP/y"
// holds the prefix but not at its start, and "#PROP" is too short. The empty name is seen first
// because "#PROP/" sorts before "#PROP/a".
TEST(DspObjectCreator, OnlyKeysThatBeginWithThePrefixAreDeviceProperties)
{
    XModel::GraphNode node("n");
    node.setProperty("#PROP/a", XModel::Variant(1));
    node.setProperty("#PROP/", XModel::Variant(2));
    node.setProperty("x#PROP/y", XModel::Variant(3));
    node.setProperty("prop", XModel::Variant(4));
    node.setProperty("#PROP", XModel::Variant(5));
    node.setStringProperty("#TYPE", "t");
    std::vector<std::pair<std::string, int>> seen;
    zorva::forEachDeviceProperty(node, [&seen](const std::string& name, const XModel::Variant& value) {
        seen.emplace_back(name, value.get<int>());
    });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"", 2}, {"a", 1}}));
}

TEST(DspObjectCreator, GateWithoutPropertiesHasItsDeclaredSingleChannel)
{
    const auto config = zorva::makeDspObjectConfig<zorva::DA_KelZorvaGate>(gateNode("dsp1:gate"), kCreatorSettings);
    EXPECT_EQ(config.InstanceName, "dsp1_gate");
    EXPECT_EQ(config.TypeId, "4006");
    EXPECT_EQ(config.InputBuffers.size(), 1u);
    EXPECT_EQ(config.OutputBuffers.size(), 1u);
}

TEST(DspObjectCreator, GateTakesItsChannelCountFromTheNode)
{
    auto node = gateNode("g");
    // The count is unsigned (4u) on purpose; a signed 4 is refused, as the next test shows.
    node.setProperty("#PROP/channels", XModel::Variant(4u));
    const auto config = zorva::makeDspObjectConfig<zorva::DA_KelZorvaGate>(node, kCreatorSettings);
    EXPECT_EQ(config.InputBuffers.size(), 4u);
    EXPECT_EQ(config.OutputBuffers.size(), 4u);
    // The configuration is what the cost model prices.
    EXPECT_GT(zorva::resourceCost(kCreatorSettings, config).cycles, 0u);
}

// The value 4 would be a valid count, but its type is int. The exception is caught by hand so that
// its text can be compared too.
TEST(DspObjectCreator, ChannelCountOfAnotherTypeFailsInConfigure)
{
    auto node = gateNode("g");
    node.setProperty("#PROP/channels", XModel::Variant(4));
    try {
        zorva::makeDspObjectConfig<zorva::DA_KelZorvaGate>(node, kCreatorSettings);
        // Reached only when nothing was thrown.
        ADD_FAILURE() << "an int32 channel count was read as unsigned";
    } catch (const XModel::AnyValueTypeException& e) {
        EXPECT_STREQ(e.what(), "AnyValue type missmatch");
    }
}

// A stand-in device abstraction that shows what the creator hands it.
struct ProbeDA {
    // Counts the probes alive now. It is static because makeDspObjectConfig creates and destroys
    // the probe itself, leaving the test no object to ask.
    static inline int live = 0;
    // Makes configure throw, to test the cleanup on the way out.
    static inline bool failConfigure = false;
    std::vector<std::pair<std::string, XModel::AnyValue>> stored;

    ProbeDA(void* host, int id, const std::string& name, const void* source)
    {
        ++live;
        EXPECT_EQ(host, nullptr);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(name, "compilerDA");
        EXPECT_EQ(source, nullptr);
    }
    ~ProbeDA() { --live; }
    void setProperty(const std::string& name, const XModel::AnyValue& value) { stored.emplace_back(name, value); }
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings&)
    {
        // The probe must still exist, and be the only one, while it is being configured.
        EXPECT_EQ(live, 1);
        if (failConfigure)
            throw XModel::AnyValueTypeException();
        XModel::DspObjectConfig config;
        config.InstanceName = instanceName;
        // Hands the stored values back through the configuration, where the test can read their
        // types after the probe is gone.
        for (const auto& [name, value] : stored)
            config.Properties.emplace(name, XModel::Variant(value));
        return config;
    }
};

TEST(DspObjectCreator, PropertiesKeepTheirValueTypes)
{
    XModel::GraphNode node("a:b");
    node.setProperty("#PROP/on", XModel::Variant(true));
    node.setStringProperty("#PROP/label", "x");
    node.setProperty("#PROP/gain", XModel::Variant(0.5));
    node.setProperty("#PROP/", XModel::Variant(7u));
    node.setProperty("#TYPE", XModel::Variant(std::string("Probe")));
    const auto config = zorva::makeDspObjectConfig<ProbeDA>(node, kCreatorSettings);
    EXPECT_EQ(config.InstanceName, "a_b");
    // Four, because "#TYPE" is left out and the empty name counts as a property.
    ASSERT_EQ(config.Properties.size(), 4u);
    EXPECT_STREQ(config.Properties.at("on").typeName(), "bool");
    EXPECT_STREQ(config.Properties.at("label").typeName(), "string");
    EXPECT_STREQ(config.Properties.at("gain").typeName(), "double");
    EXPECT_EQ(config.Properties.at(""), XModel::Variant(7u));
    EXPECT_EQ(ProbeDA::live, 0);
}

TEST(DspObjectCreator, DeviceAbstractionIsGoneWhenConfigureThrows)
{
    ProbeDA::failConfigure = true;
    EXPECT_THROW(zorva::makeDspObjectConfig<ProbeDA>(XModel::GraphNode("n"), kCreatorSettings),
                 XModel::AnyValueTypeException);
    // The flag is shared by all probes, so leaving it set would make later ones throw.
    // EXPECT_THROW does not leave the test when it fails, so this line is still reached.
    ProbeDA::failConfigure = false;
    // Zero shows that the probe was destroyed while the exception unwound.
    EXPECT_EQ(ProbeDA::live, 0);
}

} // namespace
