/*
 * Runs the logic exports (enable, reset, tick) and the "Run" command against a device holding a
 * small wired chain, and checks the answers as well as the API log. Each test builds its own
 * LogicDevice, so no state passes from one test to the next. Calls go in by handle and path as a
 * host makes them, while the container pointer shows state that those calls do not answer. A tick
 * answers a count only after the container has been switched to manual stepping, so tests that
 * count passes call libRouterLogicEnable with false first.
 */
#include "Host/ZorvaInterComAccess.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "ClassReader/POParser.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "logic/LogicContainer.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::takeText;
using testsupport::textPairsRecord;

// The access device with "/Logic/C", a logic container, and the class
// "velmor.test.Through" (a plain logic object with "in" and "out").
struct LogicDevice : AccessDevice {
    // The order matters: classes are registered before objects name them, and objects exist before
    // wires join them. The fatal ASSERT macros of gtest cannot be used in a constructor, so a
    // failed step is recorded and the rest still runs.
    LogicDevice()
    {
        LibContext* context = device->getLibContext();
        classRegistryOf(*context).registerClass("velmor.logic.container",
                                               ModelObjectStructure(context, "velmor.logic.container"));
        CPOParser parser(context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Through\">"
                              "<Input Name=\"in\" Type=\"Any\"/><Output Name=\"out\" Type=\"Any\"/>"
                              "<Parameter Name=\"in\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
                              "<Parameter Name=\"out\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
                              "</ProcessingObject>");
        // `info` is not handed over here: the parsed class and this creator have just the context
        // and the class name in common, so the name must match the XML exactly.
        classRegistryOf(*context).findCreator("velmor.logic.dest")->registerAs(context, "velmor.test.Through");
        child(*top, "Logic");
        HostRecord none = textPairsRecord({});
        EXPECT_TRUE(libRouterObjectCreate(handle, "/Logic/C", "velmor.logic.container", &none));
        // The cast gives null both when nothing is found and when the object is of another type,
        // so a test checks the pointer before using it.
        container = dynamic_cast<LogicContainer*>(top->findObjectByPath("/Logic/C", kAdministratorAddress));
        // Built against the chain's order.
        for (const char* name : {"/Logic/C/C", "/Logic/C/B", "/Logic/C/A"})
            EXPECT_TRUE(libRouterObjectCreate(handle, name, "velmor.test.Through", &none)) << name;
        // The wires give the chain A, B, C although the objects were created as C, B, A. A run
        // order taken from creation would therefore show.
        EXPECT_TRUE(libRouterObjectWireCreate(handle, "/Logic/C/B", "out", "/Logic/C/C", "in"));
        EXPECT_TRUE(libRouterObjectWireCreate(handle, "/Logic/C/A", "out", "/Logic/C/B", "in"));
    }
    // Points into the device's tree and owns nothing.
    LogicContainer* container = nullptr;
};

TEST(LogicExports, ManualSteppingRunsOnePassPerTick)
{
    LogicDevice d;
    ASSERT_NE(d.container, nullptr);
    // The 0 alone could hide a pass that ran nothing; the empty run order below shows that no pass
    // was made.
    EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 100), 0) << "the container runs on its own timer";
    EXPECT_TRUE(d.container->runOrder().empty());
    EXPECT_EQ(libRouterLogicEnable(d.handle, "/Logic/C", false), 0);
    EXPECT_TRUE(d.container->isManualStep());
    // The 3 is one for each of A, B and C. It stays 3 on every tick, so the answer counts a single
    // pass and is no running total.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 40), 3) << i;
    EXPECT_EQ(libRouterLogicReset(d.handle, "/Logic/C"), 0);
    EXPECT_TRUE(d.container->isPending());
    // The reset has just left the container pending, so it is safe mode that makes the next tick
    // answer 0.
    d.top->setSafeMode(1);
    EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 40), 0) << "safe mode 1 runs nothing";
    d.top->setSafeMode(0);
    // Back on its own timer, the container answers a host's tick with 0 again, as at the start.
    EXPECT_EQ(libRouterLogicEnable(d.handle, "/Logic/C", true), 0);
    EXPECT_FALSE(d.container->isManualStep());
    EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 40), 0);
}

TEST(LogicExports, RunAnswersTheRunOrderAsStyledJson)
{
    LogicDevice d;
    HostRecord none = textPairsRecord({});
    // "Run" works without a switch to manual stepping. The comparison is exact, so the blanks
    // inside the brackets and the final newline belong to the format.
    EXPECT_EQ(takeText(libExecCommandPath(d.handle, "/Logic/C", "Run", &none)), "[ \"A\", \"B\", \"C\" ]\n");
}

TEST(LogicExports, UnknownPathsAndHandlesGiveMinusOne)
{
    LogicDevice d;
    // Opened after the device is built, so that the log is watched for the failing calls below.
    ApiLogScope log(0);
    EXPECT_EQ(libRouterLogicEnable(d.handle, "/Logic/Nowhere", false), -1);
    EXPECT_EQ(libRouterLogicReset(d.handle, "/Logic/C/A"), -1) << "a logic object is no container";
    EXPECT_EQ(libRouterLogicTick(d.handle, nullptr, 10), -1);
    EXPECT_EQ(libRouterLogicTick(31337, "/Logic/C", 10), -1);
    const std::string lines = log.lines();
    const std::string h = std::to_string(d.handle);
    // The call is logged with its arguments even though it fails, with false written as 0; the
    // error follows as a line of its own.
    EXPECT_NE(lines.find("libRouterLogicEnable: handle: " + h + ", path: /Logic/Nowhere, enable: 0\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Error: libRouterLogicEnable: handle: " + h + ", error: container not found\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("libRouterLogicTick: handle: 31337, path: /Logic/C, ms: 10\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Error: libRouterLogicTick: handle: 31337, error: invalid handle\n"), std::string::npos)
        << lines;
}

// Counts matches that do not overlap: "aa" is found once in "aaa". `text` must not be empty, since
// the search would then stay in one place and never end.
std::size_t countOf(const std::string& lines, const std::string& text)
{
    std::size_t n = 0;
    for (std::size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + text.size()))
        ++n;
    return n;
}

// An expression that fails ("Failing") feeds one that does not ("After").
// Each manual pass still runs "After", and each answers the host -1 with one
// exception line; the first pass without the failure answers the count.
TEST(LogicExports, ATickWhosePassFailsRunsItWholeAndAnswersMinusOne)
{
    LogicDevice d;
    LibContext* context = d.device->getLibContext();
    CPOParser parser(context);
    for (const char* name : {"velmor.test.Failing", "velmor.test.After"}) {
        CPOClassInfo info;
        // "After" has a constant script, so its output shows whether it ran, whatever arrives on
        // its input. The other script names a variable that nothing defines.
        const std::string script = std::string(name) == "velmor.test.After" ? "0.75" : "unheardof + 1";
        parser.parseXml(info, std::string("<ProcessingObject Version=\"1\" ClassName=\"") + name + "\">" +
                                  "<Input Name=\"in\" Type=\"Any\"/><Output Name=\"out\" Type=\"Any\"/>"
                                  "<Parameter Name=\"in\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
                                  "<Parameter Name=\"out\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
                                  "<StringAttribute Name=\"Script\" Default=\"" + script + "\"/></ProcessingObject>");
        classRegistryOf(*context).findCreator("velmor.logic.expression")->registerAs(context, name);
    }
    HostRecord none = textPairsRecord({});
    ASSERT_TRUE(libRouterObjectCreate(d.handle, "/Logic/C/Failing", "velmor.test.Failing", &none));
    ASSERT_TRUE(libRouterObjectCreate(d.handle, "/Logic/C/After", "velmor.test.After", &none));
    // The wire puts "Failing" ahead of "After" in the run order; without it, "After" might have
    // run before the failure.
    ASSERT_TRUE(libRouterObjectWireCreate(d.handle, "/Logic/C/Failing", "out", "/Logic/C/After", "in"));
    ModelObject* failing = d.top->findObjectByPath("/Logic/C/Failing", kAdministratorAddress);
    ModelObject* after = d.top->findObjectByPath("/Logic/C/After", kAdministratorAddress);
    ASSERT_NE(failing, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(libRouterLogicEnable(d.handle, "/Logic/C", false), 0);

    ApiLogScope log(0);
    const std::string failed =
        "Error: libRouterLogicTick: handle: " + std::to_string(d.handle) + ", exception: Unknown variable 'unheardof'";
    for (int pass = 1; pass <= 2; ++pass) {
        // Puts the output back to 0, so that the 0.75 read below must come from this pass and not
        // from the one before.
        after->findParameter("out", kAdministratorAddress).setFromNumber(0, kAdministratorAddress, {});
        EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 40), -1) << pass;
        EXPECT_DOUBLE_EQ(after->findParameter("out", kAdministratorAddress).getNumber(kAdministratorAddress, {}),
                         0.75)
            << "the object after the failing one ran in pass " << pass;
        // One match in pass 2 as well means that lines() gives what was logged since it was last
        // asked; a growing log would hold two by then.
        const std::string lines = log.lines();
        EXPECT_EQ(countOf(lines, failed), 1u) << "pass " << pass << ":\n" << lines;
    }
    // With a script that can be evaluated, the same container recovers without a reset. The 5
    // counts A, B, C, "Failing" and "After".
    failing->setAttributeFromText(failing->getAttributeId("Script"), "0.5", kAdministratorAddress);
    EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 40), 5);
    EXPECT_EQ(countOf(log.lines(), failed), 0u) << "a pass without failures logs none";
}

TEST(LogicExports, AChildContextLeavesOneCreatorPerTypeIdAndTheOldContainerWorking)
{
    LogicDevice d;
    ClassRegistry& registry = classRegistryOf(*d.device->getLibContext());
    // Comparing the address shows that the creator was not replaced by an equal one; the size of
    // the class list shows that none was added beside it.
    const ModelObjectCreatorBase* before = registry.findCreator("velmor.logic.container");
    const std::size_t creators = registry.classes().size();
    const std::int32_t child = libContextCreate(d.context);
    ASSERT_NE(child, 0);
    EXPECT_EQ(registry.findCreator("velmor.logic.container"), before);
    EXPECT_EQ(registry.classes().size(), creators);
    // Ticks while the child context is still alive, so a container made before the child has to
    // keep working next to it.
    ASSERT_EQ(libRouterLogicEnable(d.handle, "/Logic/C", false), 0);
    EXPECT_EQ(libRouterLogicTick(d.handle, "/Logic/C", 10), 3);
    libContextDestroy(child);
}

} // namespace
} // namespace XModel
