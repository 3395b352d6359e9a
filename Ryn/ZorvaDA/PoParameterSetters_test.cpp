/*
 * Checks that setting a parameter by name stores the value and notifies the owning object once,
 * with and without force, and that an unknown name throws and changes nothing. The fixture
 * registers a text and a bool definition, hangs a counting object under a device and adds one
 * parameter of each kind; the tests call the setters and read the parameters back.
 */
#include "Ryn/ZorvaDA/PoParameterSetters.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace XModel;

// Counts the change notifications of its parameters.
class Po : public ModelObject {
public:
    using ModelObject::ModelObject;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override
    {
        // Counts each call, whatever the changed flag says, and then lets the base class do its
        // own handling.
        ++changes;
        ModelObject::onParameterChanged(parameter, changed, address);
    }
    int changes = 0;
};

struct PoSetters : ::testing::Test {
    std::unique_ptr<LibContext> context = testsupport::makeContext();
    Device device{context.get(), 7, "velmor.test.Box", "dev"};
    std::unique_ptr<ParameterDefinition<MString>> textDefinition;
    std::unique_ptr<ParameterDefinition<bool>> boolDefinition;
    Po* po = nullptr;
    Parameter<MString>* text = nullptr;
    Parameter<bool>* flag = nullptr;

    PoSetters()
    {
        // The context is initialized before the definitions are registered in it, and the
        // parameters below are built from those definitions.
        context->initialize();
        textDefinition = testsupport::registered(
            *testsupport::makeDefinition(testsupport::DefinitionFields<MString>{.law = "velmor.common.string",
                                                                                .name = "Caller ID"}),
            *context);
        boolDefinition = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false, .step = false,
                                                    .law = "velmor.common.boolean", .name = "Ringing"}),
            *context);
        // Handed to the device's root below; the fixture keeps only plain pointers to the object
        // and its parameters and does not delete them.
        po = new Po(0, "velmor.test.Box", "voip");
        device.getRootObject().addChild(po);
        text = new Parameter<MString>(textDefinition.get(), 0, po);
        text->setName("Caller ID");
        po->addParameter(text, "Caller ID");
        flag = new Parameter<bool>(boolDefinition.get(), 1, po);
        flag->setName("Ringing");
        po->addParameter(flag, "Ringing");
    }
};

TEST_F(PoSetters, SetByNameWithNotification)
{
    zorva::setPoParameterText(*po, "Caller ID", "sip:42@pbx", kAdministratorAddress, true);
    EXPECT_EQ(text->getAnyValue(kAdministratorAddress, {}).toString(), "sip:42@pbx");
    zorva::setPoParameterBool(*po, "Ringing", true, kAdministratorAddress, true);
    EXPECT_EQ(flag->getNumber(kAdministratorAddress, {}), 1.0);
    EXPECT_EQ(po->changes, 2);

    po->setParameterText("Caller ID", "again", kAdministratorAddress, false);
    EXPECT_EQ(text->getAnyValue(kAdministratorAddress, {}).toString(), "again");
}

// Without force (as the dial-string setter calls it) a set still notifies.
TEST_F(PoSetters, SetWithoutForceNotifiesToo)
{
    // Each row pairs a setter call with a read of the same parameter as text, so both kinds fit
    // one loop. The bool is read as a number: true gives 1.0, and both sides print it through
    // std::to_string.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<std::string()> read;
        std::string expected;
    } cases[] = {
        {"text", [&] { zorva::setPoParameterText(*po, "Caller ID", "555#", kAdministratorAddress, false); },
         [&] { return text->getAnyValue(kAdministratorAddress, {}).toString(); }, "555#"},
        {"bool", [&] { zorva::setPoParameterBool(*po, "Ringing", true, kAdministratorAddress, false); },
         [&] { return std::to_string(flag->getNumber(kAdministratorAddress, {})); },
         std::to_string(1.0)},
    };
    for (const auto& c : cases) {
        // The counter runs on across the rows, so each one is checked against its own starting
        // count: 0 to 1, then 1 to 2.
        const int before = po->changes;
        c.set();
        EXPECT_EQ(c.read(), c.expected) << c.what;
        EXPECT_EQ(po->changes, before + 1) << c.what;
    }
}

TEST_F(PoSetters, AMissingNameSetsNothing)
{
    EXPECT_THROW(zorva::setPoParameterText(*po, "Dial String", "1", kAdministratorAddress, false),
                 BadParameterException);
    // Force does not help an unknown name: the lookup fails before the set.
    EXPECT_THROW(zorva::setPoParameterBool(*po, "Off Hook", true, kAdministratorAddress, true), BadParameterException);
    EXPECT_THROW(po->setParameterText("Nothing", "x", kAdministratorAddress, false), BadParameterException);
    EXPECT_EQ(po->changes, 0);
}

} // namespace
