/*
 * Checks the conversion of an object configuration to its cost input, from the values copied
 * through to the errors for bad properties and ids. Each test starts from the same small
 * configuration and changes only what it is about.
 */
#include "Compiler/Core/ObjectCostInput.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Three inputs against one output, so that swapped counts would show. No properties are set, which
// lets the test of absent ones use it as it is.
XModel::DspObjectConfig costInputConfig()
{
    XModel::DspObjectConfig config;
    config.InstanceName = "delay1";
    config.TypeId = "1006";
    config.InputBuffers = {3, 4, 5};
    config.OutputBuffers = {6};
    return config;
}

TEST(ObjectCostInput, CountsBuffersAndReadsProperties)
{
    auto config = costInputConfig();
    config.Properties.emplace("NumElements", XModel::Variant(100));
    config.Properties.emplace("Mode", XModel::Variant(2));
    config.Properties.emplace("AdditionalVars", XModel::Variant(XModel::Variant::Block{1, 2}));
    const auto input = XModel::makeObjectCostInput(config, 7);
    EXPECT_EQ(input.instanceName, "delay1");
    EXPECT_EQ(input.objectId, 1006);
    EXPECT_EQ(input.inputCount, 3);
    EXPECT_EQ(input.outputCount, 1);
    EXPECT_EQ(input.elementCount, 100);
    EXPECT_EQ(input.mode, 2);
    EXPECT_EQ(input.extra, 7);
    EXPECT_EQ(input.additionalVariables, (XModel::Variant::Block{1, 2}));
}

TEST(ObjectCostInput, AbsentPropertiesReadAsZeroAndEmpty)
{
    const auto input = XModel::makeObjectCostInput(costInputConfig(), 0);
    EXPECT_EQ(input.elementCount, 0);
    EXPECT_EQ(input.mode, 0);
    EXPECT_TRUE(input.additionalVariables.empty());
}

TEST(ObjectCostInput, PropertyOfAnotherTypeIsATypeMismatch)
{
    // A fresh configuration per key keeps one wrong property at a time, so each key has to raise
    // the error by itself. The text "3" looks like a number, which shows that nothing is
    // converted.
    for (const char* key : {"Mode", "NumElements", "AdditionalVars"}) {
        auto config = costInputConfig();
        config.Properties.emplace(key, XModel::Variant(std::string("3")));
        try {
            XModel::makeObjectCostInput(config, 0);
            ADD_FAILURE() << key << " held as text was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "type mismatch") << key;
        }
    }
}

TEST(ObjectCostInput, TypeIdThatIsNoNumberIsRefused)
{
    auto config = costInputConfig();
    config.TypeId = "adder";
    try {
        XModel::makeObjectCostInput(config, 0);
        ADD_FAILURE() << "a TypeId of letters was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    // Above 2147483647, the largest 32-bit int, so the digits parse but the value does not fit.
    config.TypeId = "99999999999";
    EXPECT_THROW(XModel::makeObjectCostInput(config, 0), std::out_of_range);
}

} // namespace
