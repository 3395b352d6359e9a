/*
 * Checks the pin objects by writing one parameter of a pair and reading the other, with classes
 * defined on the spot so that ranges, thresholds and parameter order suit the case. The
 * container's pending flag shows whether a change asked for a pass; tests clear it first so that
 * earlier writes do not count.
 */
#include "processing/GpioObjects.h"

#include "Exceptions/ModelExceptions.h"
#include "logic/testsupport/LogicFixture.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

class GpioTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    // The creators must be registered before a test can make an object by its type id.
    GpioTest() { registerProcessingObjectCreators(&context); }

    // An input pin: its logic value "In" (index 0) right before "In Voltage"
    // (index 1), a voltage in [0, 10].
    PO_KelZorvaGPI& input(const std::string& attributes = {})
    {
        // The order of the two parameters matters, since the object finds the logic value one
        // index below the voltage.
        defineClass("test.gpi", PO_KelZorvaGPI::kTypeId, {}, {}, attributes + floatParameter("In", 0, 1) +
                                                                     floatParameter("In Voltage", 0, 10));
        return make<PO_KelZorvaGPI>("test.gpi", "I");
    }
    // Thresholds are read as floats and need this attribute class; the plain attribute helper
    // makes one that initialize rejects.
    static std::string floatAttribute(const std::string& name, double value)
    {
        return attribute(name, value, "Float32Attribute");
    }
};

TEST_F(GpioTest, BothPinKindsAreMadeByTheirTypeIds)
{
    auto in = classRegistryOf(context).createObject("velmor.logic.gpio.in", "i", "", false);
    auto out = classRegistryOf(context).createObject("velmor.logic.gpio.out", "o", "", false);
    EXPECT_NE(dynamic_cast<PO_KelZorvaGPI*>(in.get()), nullptr);
    EXPECT_NE(dynamic_cast<PO_KelZorvaGPO*>(out.get()), nullptr);
    auto streamed = classRegistryOf(context).createObjectByName("velmor.logic.gpio.in");
    EXPECT_NE(dynamic_cast<PO_KelZorvaGPI*>(streamed.get()), nullptr);
}

TEST_F(GpioTest, ABinaryInputSwitchesWithHysteresisBetweenItsThresholds)
{
    // No attributes are given, so the built-in thresholds and the binary type apply.
    PO_KelZorvaGPI& gpi = input();
    EXPECT_DOUBLE_EQ(gpi.onThreshold(), 2.0);
    EXPECT_DOUBLE_EQ(gpi.offThreshold(), 1.0);
    const struct {
        double voltage;
        double logic;
    } steps[] = {
        {1.5, 0.0}, // below on: stays off
        {2.0, 0.0}, // exactly at on: not above it
        {2.5, 1.0}, // above on
        {1.5, 1.0}, // between: stays on
        {1.0, 1.0}, // exactly at off: not below it
        {0.5, 0.0}, // below off
    };
    // The steps build on each other: 1.5 V reads 0 at first but 1 after 2.5 V, so they cannot be
    // reordered.
    for (const auto& step : steps) {
        set(gpi, "In Voltage", step.voltage);
        EXPECT_DOUBLE_EQ(value(gpi, "In"), step.logic) << "at " << step.voltage << " V";
    }
}

TEST_F(GpioTest, ThresholdsAndTypeComeFromTheClassAttributes)
{
    PO_KelZorvaGPI& gpi = input(attribute("Type", 0) + floatAttribute("Logic Binary On Threshold", 5.5) +
                                floatAttribute("Logic Binary Off Threshold", 4.5));
    EXPECT_DOUBLE_EQ(gpi.onThreshold(), 5.5);
    // 5.0 lies between the thresholds, so it keeps whatever was there: 0 before the 6.0 and 1
    // after it.
    EXPECT_DOUBLE_EQ(gpi.offThreshold(), 4.5);
    set(gpi, "In Voltage", 5.0);
    EXPECT_DOUBLE_EQ(value(gpi, "In"), 0.0);
    set(gpi, "In Voltage", 6.0);
    EXPECT_DOUBLE_EQ(value(gpi, "In"), 1.0);
    set(gpi, "In Voltage", 5.0);
    EXPECT_DOUBLE_EQ(value(gpi, "In"), 1.0);
}

TEST_F(GpioTest, AThresholdThatIsNotAFloatAttributeFailsTheInitialization)
{
    // The attribute has the right name but is not a float, so it is found and then fails on
    // reading.
    defineClass("test.gpi.bad", PO_KelZorvaGPI::kTypeId, {}, {},
                attribute("Logic Binary On Threshold", 3) + floatParameter("In") + floatParameter("In Voltage", 0, 10));
    auto made = classRegistryOf(context).createObject("test.gpi.bad", "B", "", false);
    ModelObject* raw = made.get();
    // The container takes the object over, and the raw pointer kept above is used for the
    // initialize call that throws.
    container->addChild(made.release());
    MemberInfo info;
    EXPECT_THROW(raw->initialize(nullptr, info, {}), AnyValueTypeException);
}

TEST_F(GpioTest, ALogicValueNeitherZeroNorOneCountsAsOff)
{
    // 0.5 is not exactly 1.0, so the input counts as off and 3.0, above 2.0, can switch it on.
    PO_KelZorvaGPI& gpi = input();
    set(gpi, "In", 0.5);
    set(gpi, "In Voltage", 3.0);
    EXPECT_DOUBLE_EQ(value(gpi, "In"), 1.0);
}

TEST_F(GpioTest, AProportionalInputGivesThePositionAndAsksForAPass)
{
    PO_KelZorvaGPI& gpi = input(attribute("Type", 1));
    container->setPending(false);
    set(gpi, "In Voltage", 3.0);
    // 3.0 in the range 0 to 10 lies at 0.3; the tolerance allows for float rounding.
    EXPECT_NEAR(value(gpi, "In"), 0.3, 1e-6);
    EXPECT_TRUE(container->isPending());
}

TEST_F(GpioTest, OnlyChangedVoltagesFromOthersAskForAPass)
{
    PO_KelZorvaGPI& gpi = input();
    set(gpi, "In Voltage", 3.0);
    container->setPending(false);
    set(gpi, "In Voltage", 3.0);
    // The write repeats 3.0, so the handler sees no change and returns early.
    EXPECT_FALSE(container->isPending()) << "an unchanged voltage";
    set(gpi, "In Voltage", 1.5);
    EXPECT_FALSE(container->isPending()) << "a voltage between the thresholds changes nothing";
    // Its own writes never come back as a request: the logic value it
    // writes is not a voltage, and a voltage written in its name is passed over.
    parameter(gpi, "In Voltage").setFromNumber(0.2, InternalAddress(1, &gpi), {.notify = true});
    // 0.2 is below the off threshold and would have switched the value to 0 had it come under
    // another address.
    EXPECT_DOUBLE_EQ(value(gpi, "In"), 1.0);
    EXPECT_FALSE(container->isPending());
}

TEST_F(GpioTest, AnOutputDrivesItsVoltageToTheEndsOfItsRangeEvenWhenDisabled)
{
    defineClass("test.gpo", PO_KelZorvaGPO::kTypeId, {}, {},
                floatParameter("Out") + floatParameter("Out Voltage", 0, 24));
    PO_KelZorvaGPO& gpo = make<PO_KelZorvaGPO>("test.gpo", "O");
    // Disabled on purpose: the output's write is forced and has to get through all the same.
    parameter(gpo, "Out Voltage").setEnabled(false, kAdministratorAddress);
    container->setPending(false);
    set(gpo, "Out", 1.0);
    EXPECT_DOUBLE_EQ(value(gpo, "Out Voltage"), 24.0);
    set(gpo, "Out", 0.0);
    EXPECT_DOUBLE_EQ(value(gpo, "Out Voltage"), 0.0);
    // The output object writes its voltage without requesting a pass.
    EXPECT_FALSE(container->isPending());
    set(gpo, "Out Voltage", 12.0);
    EXPECT_DOUBLE_EQ(value(gpo, "Out"), 0.0) << "a voltage drives nothing back";
}

TEST_F(GpioTest, APinWithoutItsPartnerParameterReportsIt)
{
    // "Out" is the last parameter: no voltage stands above it.
    defineClass("test.gpo.lone", PO_KelZorvaGPO::kTypeId, {}, {}, floatParameter("Aux Voltage") + floatParameter("Out"));
    auto made = classRegistryOf(context).createObject("test.gpo.lone", "L", "", false);
    ModelObject* raw = made.get();
    container->addChild(made.release());
    MemberInfo info;
    raw->initialize(nullptr, info, {});
    // "Out" has index 1 and the object looks for index 2, which does not exist. "Aux Voltage"
    // below it is no substitute, as an output's partner is the parameter above.
    EXPECT_THROW(set(*raw, "Out", 1.0), BadParameterException);
}

} // namespace
} // namespace XModel
