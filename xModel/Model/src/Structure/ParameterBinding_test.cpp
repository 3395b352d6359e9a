/*
 * Tests how bindings carry values between a model parameter and device controls: outward through
 * an optional script and the full-scale conversion, and inward from a read-only control. The
 * fixture builds a context, a device, an object with one float parameter and a recording device
 * layer attached to that object. A test adds bindings, changes a value on one side, then reads the
 * other side or the list of sends. Scripts can use names supplied by the binding, its object or
 * the object's parent.
 */
#include "Structure/ParameterBinding.h"

#include "Structure/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Device.h"
#include "Structure/ModelObject.h"
#include "Structure/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <gtest/gtest.h>

#include <vector>

namespace XModel {
namespace {

using testsupport::RecordingDeviceAbstraction;

// Full scale is the model's number less 50.
class OffsetDA : public RecordingDeviceAbstraction {
public:
    using RecordingDeviceAbstraction::RecordingDeviceAbstraction;
    // Subtracting an offset and multiplying give different results in different orders, so a test
    // can tell whether the script or the conversion ran first.
    double convertToFS(double x) const override { return x - 50.0; }
};

struct ParameterBindingTest : ::testing::Test {
    ParameterBindingTest()
        : context(testsupport::makeContext()), device(context.get(), 7, "velmor.test.Box", "dev")
    {
        context->initialize();
        testsupport::DefinitionFields<float> fields{0.0f, 10.0f, 1.0f, 0.5f, "velmor.common.float"};
        definition = testsupport::registered(*testsupport::makeDefinition(fields), *context);
        object = new ModelObject(0, "velmor.test.Box", "box");
        device.getRootObject().addChild(object);
        gain = new Parameter<float>(definition.get(), 0, object);
        gain->setName("gain");
        object->addParameter(gain, "gain");
        da.setProperty("channels", AnyValue(2));
        da.completeSetup();
        object->addDeviceAbstraction(0, "mix", &da, false);
        da.sendAllParameters();
        // Drops the sends made during setup, so that tests see only those caused by their own
        // changes.
        da.sent.clear();
    }
    void set(double x) { gain->setFromNumber(x, kAdministratorAddress, true, false, false); }

    // Members are built in this order and destroyed in reverse. device takes the context and da
    // takes the interface, so each must be declared after what it uses.
    std::unique_ptr<LibContext> context;
    Device device;
    std::unique_ptr<ParameterDefinition<float>> definition;
    ModelObject* object = nullptr;
    Parameter<float>* gain = nullptr;
    std::unique_ptr<DeviceAbstractionInterface> interface = testsupport::makeMixerInterface();
    OffsetDA da{*interface, "Mixer", "mix"};
};

TEST_F(ParameterBindingTest, BindingsOfOneParameterFireInCreationOrder)
{
    // The first binding targets the higher element, so firing in element order would swap the two
    // sends checked below.
    object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {1, 0});
    object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {0, 0});
    set(4.0);
    ASSERT_EQ(da.sent.size(), 2u);
    EXPECT_EQ(da.sent[0].x, 1);
    EXPECT_EQ(da.sent[1].x, 0);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 4.0);

    da.sent.clear();
    set(4.0);
    EXPECT_TRUE(da.sent.empty()) << "an unchanged value is not sent again";
}

TEST_F(ParameterBindingTest, ScriptRunsBeforeTheFullScaleConversion)
{
    object->addParameterBinding(0, 0, 1, "Parameter * 2",
                                ParameterBindingInfo::kChangesOnly | ParameterBindingInfo::kConvertToFS, {0, 0});
    set(3.0);
    ASSERT_EQ(da.sent.size(), 1u);
    // (3 * 2) - 50, not (3 - 50) * 2.
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), -44.0);
}

TEST_F(ParameterBindingTest, AReadOnlyControlFeedsTheParameterAndIsNeverSent)
{
    ParameterBinding& meter = object->addParameterBinding(0, 0, 2, "", ParameterBindingInfo::kChangesOnly, {1, 0});
    EXPECT_TRUE(meter.isReadOnly());
    set(6.0);
    EXPECT_TRUE(da.sent.empty());

    // The meter is bound to element {1, 0}, so a value arriving there is written to gain. The same
    // control's element {0, 0} has no binding and leaves gain at 5.
    da.setParameterNumber(2, 5.0, {1, 0});
    EXPECT_DOUBLE_EQ(gain->getNumber(kAdministratorAddress, false, false), 5.0);
    da.setParameterNumber(2, 7.0, {0, 0});
    EXPECT_DOUBLE_EQ(gain->getNumber(kAdministratorAddress, false, false), 5.0) << "another element";
    for (const auto& s : da.sent)
        EXPECT_NE(s.id, 1u) << "the meter's value went back to the device";

    // An id that cannot be bound is refused when the binding is made, not when a value is first
    // sent.
    EXPECT_THROW(object->addParameterBinding(0, 0, 9, "", 0, {0, 0}), BadDAParameterException);
}

TEST_F(ParameterBindingTest, AScriptSeesTheVariablesOfItsObjectAndOutward)
{
    auto* scale = new Parameter<float>(definition.get(), 1, object);
    scale->setName("scale");
    object->addParameter(scale, "scale");
    scale->setFromNumber(3.0, kAdministratorAddress, false, false, false);
    device.getRootObject().setProperty("offset", AnyValue(0.5));
    object->setProperty("hidden", AnyValue(MNull()));
    // Flags of 0 leave out the full-scale conversion, so the device receives 2 * 3 + 0.5 = 6.5
    // with no 50 taken off.
    object->addParameterBinding(0, 0, 1, "Parameter * scale + offset", 0, {0, 0});
    set(2.0);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 2.0 * 3.0 + 0.5)
        << "the object's parameter, then the parent's property";

    AnyValue value;
    EXPECT_FALSE(object->getVariable("hidden", value)) << "a null property is no variable";
    std::string path;
    ASSERT_TRUE(object->getVariablePath("scale", path));
    EXPECT_EQ(path, object->getPath() + "/scale");
    EXPECT_FALSE(object->getVariablePath("nothing", path));
}

TEST_F(ParameterBindingTest, ARefVariableYieldsTheNamedParameterOfTheObject)
{
    auto* scale = new Parameter<float>(definition.get(), 1, object);
    scale->setName("scale");
    object->addParameter(scale, "scale");
    scale->setFromNumber(3.0, kAdministratorAddress, false, false, false);
    ParameterBinding& b = object->addParameterBinding(0, 0, 1, "Parameter * ref_k + my_ref_k", 0, {0, 0});
    // ref_k holds the text "scale" and is replaced by that parameter's value 3, while my_ref_k
    // gives its own number: 2 * 3 + 0.25 = 6.25.
    b.setResolvedVariables({{"ref_k", AnyValue(MString("scale"))}, {"my_ref_k", AnyValue(0.25)},
                            {"ref_gone", AnyValue(MString("nothing"))}});
    set(2.0);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 2.0 * 3.0 + 0.25)
        << "ref_k reads the parameter it names; a later \"ref_\" is a plain variable";

    scale->setFromNumber(4.0, kAdministratorAddress, false, false, false);
    AnyValue value;
    ASSERT_TRUE(b.getVariable("ref_k", value));
    EXPECT_DOUBLE_EQ(value.toDouble(), 4.0) << "the value now, not when the binding was made";
    EXPECT_FALSE(b.getVariable("ref_gone", value)) << "no parameter of that name";
    // The binding answers IndexX itself, although it is not among the resolved variables; 0
    // matches the element {0, 0} it was made for.
    ASSERT_TRUE(b.getVariable("IndexX", value));
    EXPECT_EQ(value.toDouble(), 0.0);
}

} // namespace
} // namespace XModel
