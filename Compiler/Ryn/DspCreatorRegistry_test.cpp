/*
 * Checks lookup order, name order and refusal in the creator registry, using creators that stamp a
 * known type id on the result so that a test can tell which one ran.
 */
#include "Compiler/Ryn/DspCreatorRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The id is captured by value because the creator is stored and runs after this call has returned.
XModel::DspObjectCreator namingCreator(const std::string& typeId)
{
    return [typeId](const XModel::GraphNode& node, const XModel::DspSettings&) {
        XModel::DspObjectConfig config;
        config.InstanceName = node.name();
        config.TypeId = typeId;
        return config;
    };
}

XModel::GraphNode typedNode(const std::string& type)
{
    XModel::GraphNode node("n1");
    node.setStringProperty("#TYPE", type);
    return node;
}

TEST(DspCreatorRegistry, FirstCreatorOfANameRuns)
{
    XModel::DspCreatorRegistry registry;
    registry.registerCreator("Gain", namingCreator("1"));
    registry.registerCreator("Gain", namingCreator("2"));
    registry.registerCreator("Adder", namingCreator("3"));
    EXPECT_EQ(registry.creatorCount("Gain"), 2u);
    EXPECT_EQ(registry.create(typedNode("Gain"), XModel::DspSettings{48000, 32}).TypeId, "1");
    EXPECT_EQ(registry.create(typedNode("Adder"), XModel::DspSettings{48000, 32}).InstanceName, "n1");
    // "Adder" was registered last but is listed first, and "Gain" appears once despite its two
    // creators.
    EXPECT_EQ(registry.typeNames(), (std::vector<std::string>{"Adder", "Gain"}));
}

TEST(DspCreatorRegistry, UnknownTypeIsRefusedWithItsName)
{
    XModel::DspCreatorRegistry registry;
    registry.registerCreator("Gain", namingCreator("1"));
    EXPECT_FALSE(registry.canCreate(typedNode("gain")));
    // A node without "#TYPE" is looked up as "unknown", which has no creator here.
    EXPECT_FALSE(registry.canCreate(XModel::GraphNode("untyped")));
    EXPECT_TRUE(registry.canCreate(typedNode("Gain")));
    try {
        registry.create(typedNode("gain"), XModel::DspSettings{48000, 32});
        ADD_FAILURE() << "a type differing in case found a creator";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "failed to find creator for gain");
    }
}

} // namespace
