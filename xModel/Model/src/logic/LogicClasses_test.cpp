/*
 * Checks the registration of the logic type ids against the registry itself: that each id finds a
 * creator, that objects come out with the expected class, and that a second registration swaps the
 * creators without harming objects made earlier. The fixture supplies the context, the container
 * and the helpers that define classes, make objects and wire them; its registration has already
 * happened when a test body starts.
 */
#include "logic/LogicClasses.h"

#include "Presets/PresetsPO.h"
#include "logic/LogicGates.h"
#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// Kept by hand in step with registerLogicClasses: an id added there but not here goes untested.
const std::vector<std::string> kLogicTypeIds = {
    "velmor.logic.container",          "velmor.logic.and",
    "velmor.logic.or",                 "velmor.logic.nand",
    "velmor.logic.nor",                "velmor.logic.not",
    "velmor.logic.xor",                "velmor.logic.source",
    "velmor.logic.pulse",              "velmor.logic.locate",
    "velmor.logic.binary",             "velmor.logic.continuous",
    "velmor.logic.multistate",         "velmor.logic.singlepulsetrigger",
    "velmor.logic.countershifter",
    "velmor.logic.delay",
    "velmor.logic.countertrigger",     "velmor.logic.timeddelay",
    "velmor.logic.truthtable",         "velmor.logic.discrete-converter",
    "velmor.logic.percentage-converter", "velmor.logic.expression",
    "velmor.logic.dest",               "velmor.logic.preset-trigger",
};

class LogicClassesTest : public ::testing::Test, public testsupport::LogicFixture {};

TEST_F(LogicClassesTest, EveryTypeIdHasItsCreatorAndTheAndGateComesWithIdMinusOne)
{
    ClassRegistry& registry = classRegistryOf(context);
    for (const std::string& id : kLogicTypeIds)
        EXPECT_NE(registry.findCreator(id), nullptr) << id;
    EXPECT_NE(registry.findCreator(PresetsPO::kTypeId), nullptr);
    auto gate = registry.createObject("velmor.logic.and", "G", std::make_shared<ModelObjectStructure>(&context), "");
    EXPECT_NE(dynamic_cast<LogicAndObject*>(gate.get()), nullptr);
    // The id is unsigned, so minus one reads back as 4294967295.
    EXPECT_EQ(gate->getObjectId(), static_cast<std::uint32_t>(-1));
    auto dest = registry.createObjectByName("velmor.logic.dest");
    // typeid needs a reference to the object to give its dynamic type. The exact type is compared
    // because a dynamic_cast to LogicObject would also accept a gate derived from it.
    const ModelObject& destObject = *dest;
    EXPECT_EQ(typeid(destObject), typeid(LogicObject));
    auto made = registry.createObjectByName("velmor.logic.container");
    auto* container = dynamic_cast<LogicContainer*>(made.get());
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isPending());
}

TEST_F(LogicClassesTest, RegisteringAgainReplacesEachCreatorAndOlderObjectsKeepWorking)
{
    defineClass("test.and", "velmor.logic.and", {"a"}, {"q"});
    // Made before the second registration, so that its later evaluation shows that it does not
    // depend on the replaced creator.
    LogicObject& before = make("test.and", "Before");
    ClassRegistry& registry = classRegistryOf(context);
    std::vector<const ModelObjectCreatorBase*> first;
    for (const std::string& id : kLogicTypeIds)
        first.push_back(registry.findCreator(id));
    registerLogicClasses(&context);
    for (std::size_t i = 0; i < kLogicTypeIds.size(); ++i)
        EXPECT_NE(registry.findCreator(kLogicTypeIds[i]), first[i]) << kLogicTypeIds[i];
    set(before, "a", 1.0);
    before.execute();
    EXPECT_DOUBLE_EQ(value(before, "q"), 1.0);
    // The class read before the second registration still names the old
    // creator's name, which the test made stand for the gate.
    EXPECT_NE(registry.findCreator("velmor.logic.and"), nullptr);
}

TEST_F(LogicClassesTest, TheDestinationHoldsWhatALinkPushesAndComputesNothing)
{
    defineClass("test.src", "velmor.logic.dest", {}, {"out"});
    defineClass("test.dst", "velmor.logic.dest", {"in"}, {"copy"});
    LogicObject& s = make("test.src", "S");
    LogicObject& t = make("test.dst", "T");
    ASSERT_TRUE(wire("S", "out", "T", "in"));
    set(s, "out", 0.5);
    // Both objects are in the run order: S runs first and its 0.5 is pushed into T, then T runs.
    EXPECT_EQ(container->run(), 2);
    EXPECT_DOUBLE_EQ(value(t, "in"), 0.5);
    // No logic joins the input to this output, so it keeps its initial zero although the input
    // changed.
    EXPECT_DOUBLE_EQ(value(t, "copy"), 0.0);
}

} // namespace
} // namespace XModel
