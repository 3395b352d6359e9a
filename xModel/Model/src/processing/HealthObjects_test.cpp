/*
 * Drives the health object as a device would: texts go into its parameters, and the outcome is
 * read back from branch statuses, counters, command results and the captured log. The fixture
 * builds a complete device first, so a test starts with a bound health object and an empty status
 * tree. A tree text has to come before compliance texts and notifications, because those address
 * branches by path and a path without a branch is skipped. The two groups at the top need no
 * device and check name expansion and the property records alone.
 */
#include "processing/HealthObjects.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"
#include "Log/testsupport/LogCapture.h"
#include "Laws/ControlLawStringFormat.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel::health_objects_test {
namespace {

// The name is pasted into the XML without escaping, so it must hold no quotes or markup
// characters.
std::string healthTextParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
}
// The range must cover what the tests write and expect: the largest count from a tree is 40, and
// one test writes 99.
std::string numberParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name +
           "\" ClassName=\"velmor.common.float64\" Min=\"0\" Max=\"1000000\" Default=\"0\"/>";
}

// A device "/Audio/Health" of the platform's health class, whose branch class has
// the three text parameters, and a "da_System" with the three texts.
class Health : public ::testing::Test, public testsupport::ModelFixture {
protected:
    // The order matters: creators and class definitions have to be in place before "/Audio/Health"
    // is created from its class id, and the object has to exist before "da_System" can be bound to
    // it.
    Health()
    {
        registerProcessingObjectCreators(&context);
        add(d.top(), "velmor.test.Box", "Audio");
        std::string body;
        for (const char* name : {"Hardware Tree", "Hardware Compliance", "Hardware Notification", "XModel Version",
                                 "XModel Compiler Version", "XModel Zorva Version"})
            body += healthTextParameter(name);
        for (const char* name : {"Hardware Branches Pending", "Hardware Fault Detect Count", "Hardware Status"})
            body += numberParameter(name);
        // Branches are built under this child, and branch() and root both start from its path.
        body += "<ProcessingObjectInstance Name=\"Hardware Status Tree\" ClassName=\"velmor.test.Box\"/>";
        defineClass(PO_KelZorvaHealth::kTypeId, body);
        // No branch exists yet, but the class must be known by the time a test writes its first
        // tree.
        defineClass(PO_KelZorvaHealthBranch::kTypeId,
                    healthTextParameter("status") + healthTextParameter("compliance") + healthTextParameter("properties"));
        system.completeSetup();
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and does
        // not compile in a constructor. The tests therefore check the pointer themselves.
        EXPECT_TRUE(d.device->getObjectManager().createObject("/Audio/Health", PO_KelZorvaHealth::kTypeId, {},
                                                              kAdministratorAddress));
        health = dynamic_cast<PO_KelZorvaHealth*>(d.top().findObjectByPath("/Audio/Health", kAdministratorAddress));
        health->bindDeviceAbstraction(0, "da_System", &system, false);
    }

    // The body goes in as it stands and must be a run of well-formed member elements. The local
    // info is dropped on return; what lasts is what the parser records through the context.
    void defineClass(const std::string& className, const std::string& body)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + className + "\">" + body +
                                  "</ProcessingObject>");
    }
    ParameterBase& p(ModelObject& o, const std::string& name) { return o.findParameter(name, kAdministratorAddress); }
    std::string text(ModelObject& o, const std::string& name)
    {
        return p(o, name).toString(kAdministratorAddress, ControlLawStringFormat(), {});
    }
    double number(const std::string& name) { return p(*health, name).getNumber(kAdministratorAddress, {}); }
    // Notification is requested so that the health object reacts to the new value. That reaction
    // happens within the call, which is why the tests read the results on the next line without
    // waiting.
    void write(const std::string& name, const std::string& value)
    {
        p(*health, name).setFromString(value, kAdministratorAddress, {.notify = true});
    }
    // Returns only the result text and drops the command's success flag. A test that cares about a
    // refusal has to call execute itself.
    std::string exec(const std::string& command, std::vector<AnyValue> arguments = {})
    {
        AnyValue result;
        health->getCommand(command, kAdministratorAddress).execute(arguments, result, kAdministratorAddress);
        return result.toString();
    }
    // "sim" as the host runs it, then the text carried on to the object's
    // parameter as the class files' binding of "da_System" does.
    void sim(const std::string& name)
    {
        // A fatal assertion in a helper leaves only the helper, so after a failure here the
        // calling test goes on without the text having been written.
        ASSERT_EQ(exec("sim", {AnyValue(MString(name))}), "ok") << name;
        // Starts at an index that fits no target; the lookup has to succeed and replace it before
        // the array below is indexed.
        std::int32_t id = -1;
        ASSERT_NE(PO_KelZorvaHealth::simulationText(name, id), nullptr) << name;
        // In the order of the ids in systemDeclaration(): "tree" yields id 0, so the text of
        // "p_tree" is carried to "Hardware Tree".
        const char* targets[] = {"Hardware Tree", "Hardware Compliance", "Hardware Notification"};
        write(targets[id], system.parameter(id).toString({0, 0}));
    }
    // Takes "" for the status tree itself, otherwise a path with a leading slash such as
    // "/DSPCard1/Slot1". The object must exist, as the pointer is dereferenced unchecked.
    ModelObject& branch(const std::string& below)
    {
        return *d.top().findObjectByPath("/Audio/Health/Hardware Status Tree" + below, kAdministratorAddress);
    }
    // Collecting into a set makes comparisons independent of the order in the array; duplicates
    // collapse, so a size counts distinct paths.
    std::set<std::string> pathsOf(const std::string& styled)
    {
        Json::Value v;
        Json::Reader().parse(styled, v);
        std::set<std::string> paths;
        for (const Json::Value& e : v)
            paths.insert(e.asString());
        return paths;
    }
    // The setting is off by default, so this has to run before sim(), whose first assertion
    // expects "ok".
    void simulationOn() { health->setProperty(PO_KelZorvaHealth::kSimulationSetting, AnyValue(MString("true"))); }

    TestDevice d = makeDevice("Dev");
    static std::unique_ptr<DeviceAbstractionInterface> systemDeclaration()
    {
        auto declaration = std::make_unique<DeviceAbstractionInterface>("KelZorvaSystemDA");
        declaration->addStringParameter({.id = 0, .name = "p_tree", .min = "", .max = "", .defaultValue = ""});
        declaration->addStringParameter({.id = 1, .name = "p_compliance", .min = "", .max = "", .defaultValue = ""});
        declaration->addStringParameter({.id = 2, .name = "p_notification", .min = "", .max = "", .defaultValue = ""});
        return declaration;
    }

    // Must stay above system: members are initialized in declaration order, and system
    // dereferences this pointer.
    std::unique_ptr<DeviceAbstractionInterface> declaration = systemDeclaration();
    DeviceAbstraction system{4, "da_System", *declaration, nullptr};
    PO_KelZorvaHealth* health = nullptr;
    // The commands report absolute paths, so expected ones are built from this prefix.
    const std::string root = "/Audio/Health/Hardware Status Tree";
};

// Several groups multiply, so two groups of two numbers give four names. A plain or empty text
// yields itself, whereas a malformed group, a single number in brackets or a descending range
// yields no name at all. Numbers are read leniently: " 07" becomes 7 and "x" becomes 0.
TEST(ExpandNameRanges, GroupsExpandAndMalformedOnesYieldNothing)
{
    // Expected names stand in the string order of the set they are compared with, hence "Slot10"
    // before "Slot9".
    const struct {
        const char* text;
        std::vector<std::string> names;
    } rows[] = {
        {"DSPCard[1,2]", {"DSPCard1", "DSPCard2"}},
        {"Processor[0-3]", {"Processor0", "Processor1", "Processor2", "Processor3"}},
        {"Bank[1,2]Slot[1-2]", {"Bank1Slot1", "Bank1Slot2", "Bank2Slot1", "Bank2Slot2"}},
        {"/D[1,2]/S[1,2]/FPGA", {"/D1/S1/FPGA", "/D1/S2/FPGA", "/D2/S1/FPGA", "/D2/S2/FPGA"}},
        {"Slot[9-10]", {"Slot10", "Slot9"}},
        {"Plain", {"Plain"}},
        {"", {""}},
        {"Fan[", {}},
        {"Fan[1]", {}},
        {"Fan[1-", {}},
        {"Fan[3-1]", {}},
        {"Fan[1,0]", {}},
        {"Fan[ 07-8]", {"Fan7", "Fan8"}},
        {"Fan[x-1]", {"Fan0", "Fan1"}},
    };
    for (const auto& row : rows) {
        std::set<std::string> names;
        expandNameRanges(row.text, 0, names);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), row.names) << row.text;
    }
}

TEST(ExpandNameRanges, HugeRangesStopAtTheCap)
{
    // Uncapped, the two groups would multiply to about 4.6 * 10^18 names, so the limit has to act
    // during expansion and not on a finished set.
    std::set<std::string> names;
    expandNameRanges("F[1-2147483647][1-2147483647]", 0, names);
    EXPECT_EQ(names.size(), kMaxExpandedNames);
    names.clear();
    // This range spans 2^32 numbers, more than a 32-bit count can hold, and its first dash is a
    // sign while the second separates the bounds.
    expandNameRanges("F[-2147483648-2147483647]", 0, names);
    EXPECT_EQ(names.size(), kMaxExpandedNames);
    names.clear();
    const std::string longName(100000, 'x');
    expandNameRanges(longName + "[1-4096]", 0, names);
    // 1 and 2 take 100,001 bytes each: a third passes 256 KiB.
    EXPECT_EQ(names.size(), 2u) << "the byte cap holds the lowest numbers";
    EXPECT_EQ(names.count(longName + "1"), 1u);
}

TEST(HealthRecords, PropertiesReadByKindAndWriteCompactInNameOrder)
{
    // The records arrive out of name order, with "a" twice and one record for each kind of value,
    // including null and no value.
    const HealthProperties read = readHealthProperties(parseHealthJson(
        R"([{"name":"b","state":"","value":1.5},{"name":"a","state":"x","value":7},)"
        R"({"name":"a","state":"second","value":8},{"name":"c","state":"","value":null},)"
        R"({"name":"d","state":""},{"name":"e","state":"","value":"t"},{"name":"f","state":"","value":true}])"));
    EXPECT_EQ(read.at("a").state, "x") << "the first record of a name wins";
    EXPECT_EQ(std::get<std::int32_t>(*read.at("a").value), 7);
    EXPECT_EQ(std::get<double>(*read.at("b").value), 1.5);
    // A null value and a missing one are kept apart: null is a present value holding monostate, a
    // missing one is an empty optional. The written text below preserves the difference.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*read.at("c").value));
    EXPECT_FALSE(read.at("d").value.has_value());
    EXPECT_EQ(writeHealthProperties(read),
              R"([{"name":"a","state":"x","value":7},{"name":"b","state":"","value":1.5},)"
              R"({"name":"c","state":"","value":null},{"name":"d","state":""},)"
              R"({"name":"e","state":"","value":"t"},{"name":"f","state":"","value":true}])"
              "\n");
    // An array is not among the value kinds, so the whole text is refused instead of the one
    // record being dropped.
    EXPECT_THROW(readHealthProperties(parseHealthJson(R"([{"name":"a","state":"","value":[1]}])")),
                 HealthFormatError);
    // Both other members are present; what this text lacks is "hst", which the accepted
    // notifications carry.
    EXPECT_THROW(readHealthNotification(R"({"location":"/a","properties":[]})"), HealthFormatError);
    // The brackets balance, so the text is valid JSON and it is the nesting depth that is refused.
    EXPECT_THROW(parseHealthJson(std::string(200, '[') + std::string(200, ']')), HealthFormatError);
}

// Nothing is written before these checks, so binding and version must come from setting the object
// up.
TEST_F(Health, BindsItsMembersAndPublishesTheVersions)
{
    ASSERT_NE(health, nullptr);
    EXPECT_TRUE(health->isBound());
    EXPECT_EQ(text(*health, "XModel Version"), "1.0.0-quintrel");
}

TEST_F(Health, TheSimulatedTreeGivesFortyPendingBranches)
{
    ASSERT_NE(health, nullptr);
    simulationOn();
    sim("tree");
    EXPECT_EQ(text(*health, "Hardware Tree"), "Initialized");
    EXPECT_EQ(branch("").getChildren().size(), 10u);
    EXPECT_EQ(branch("/DSPCard2/Slot1").getChildren().size(), 6u);
    EXPECT_NE(dynamic_cast<PO_KelZorvaHealthBranch*>(&branch("/Temperature/Sensors")), nullptr);
    const std::set<std::string> missing = pathsOf(exec("missing-props"));
    // A fresh tree leaves every branch waiting for properties, inner ones included, and the
    // command and the counter must agree on the number.
    EXPECT_EQ(missing.size(), 40u);
    EXPECT_EQ(missing.count(root + "/DSPCard1/Slot2/Processor3"), 1u);
    EXPECT_EQ(number("Hardware Branches Pending"), 40);
}

TEST_F(Health, ComplianceThenPropertiesFindTheFpgaFaultAndClearIt)
{
    ASSERT_NE(health, nullptr);
    simulationOn();
    sim("tree");
    sim("comp");
    EXPECT_EQ(text(*health, "Hardware Compliance"), "Initialized");
    // Two branches receive properties along with their scripts: 40 - 2 = 38. A script alone does
    // not end the waiting.
    EXPECT_EQ(number("Hardware Branches Pending"), 38);
    EXPECT_EQ(text(branch("/DSPCard1"), "status"), "OK");
    // The FPGA supplies power1 and version itself, while required_version is found through its
    // scope's parents.
    EXPECT_EQ(text(branch("/DSPCard2/Slot2/FPGA"), "compliance"), "power1 > 1.1 and version == required_version");
    sim("bmc-props");
    EXPECT_EQ(text(branch("/BMC"), "status"), "OK");
    EXPECT_EQ(number("Hardware Branches Pending"), 37);
    sim("fpga-props");
    // One notification settles four branches here, 37 - 4 = 33, as a location may name more than
    // one.
    EXPECT_EQ(number("Hardware Branches Pending"), 33);
    EXPECT_EQ(text(branch("/DSPCard1/Slot1/FPGA"), "status"), "OK") << "required_version comes from the card";

    sim("fpga-props-fault");
    const std::string fpga = root + "/DSPCard1/Slot1/FPGA";
    // Only the branch where the fault arose is listed, although its ancestors show "In Fault" as
    // well.
    EXPECT_EQ(pathsOf(exec("faults")), std::set<std::string>{fpga});
    for (const char* below : {"/DSPCard1/Slot1/FPGA", "/DSPCard1/Slot1", "/DSPCard1"})
        EXPECT_EQ(text(branch(below), "status"), "In Fault") << below;
    EXPECT_EQ(text(branch("/DSPCard2"), "status"), "OK");
    EXPECT_EQ(number("Hardware Status"), 1);

    // Good properties for the same branches end the fault, and the ancestors recover with it,
    // since no other fault path holds them.
    sim("fpga-props");
    EXPECT_TRUE(pathsOf(exec("faults")).empty());
    EXPECT_EQ(text(branch("/DSPCard1"), "status"), "OK");
    EXPECT_EQ(number("Hardware Status"), 0);
}

TEST_F(Health, ADetectionIsCountedOnce)
{
    ASSERT_NE(health, nullptr);
    testsupport::LogCapture log;
    simulationOn();
    sim("tree");
    sim("sensors-props-trans");
    EXPECT_TRUE(log.contains("Hardware Tree: fault detected @ " + root + "/Temperature/Sensors"));
    EXPECT_EQ(number("Hardware Fault Detect Count"), 1);
    // An empty property list still makes the branch evaluate again, on the records it already
    // holds.
    write("Hardware Notification", R"({"hst":true,"location":"/Temperature/Sensors","properties":[]})");
    EXPECT_EQ(number("Hardware Fault Detect Count"), 1) << "a noted detection is not counted again";
    EXPECT_EQ(text(branch("/Temperature/Sensors"), "status"), "OK");
}

// Each row pairs a script result with properties. The number 0 and nil fault just as false does,
// an empty script passes, and a property without a value compares equal to 0. A property whose
// state is "In Fault" outweighs a script that yields true.
TEST_F(Health, ScriptsDecideTheStatus)
{
    ASSERT_NE(health, nullptr);
    write("Hardware Tree", R"({"A":{"B":{}},"C":{}})");
    const struct {
        const char* script;
        const char* properties;
        const char* status;
    } rows[] = {
        {"true", "[]", "OK"},
        {"false", "[]", "In Fault"},
        {"0", "[]", "In Fault"},
        {"nil", "[]", "In Fault"},
        {"", "[]", "OK"},
        {"power1 == 0", R"([{"name":"power1","state":""}])", "OK"},
        {"x == 5", R"([{"name":"x","state":"","value":5}])", "OK"},
        {"true", R"([{"name":"x","state":"In Fault"}])", "In Fault"},
    };
    for (const auto& row : rows) {
        // The script is pasted into the JSON unescaped, so a row must not contain quotes or
        // backslashes.
        const std::string entry = std::string(R"([{"location":"/C","script":")") + row.script +
                                  R"(","properties":)" + row.properties + "}]";
        write("Hardware Compliance", entry);
        // A record of an earlier row would otherwise stay in the map.
        auto& c = dynamic_cast<PO_KelZorvaHealthBranch&>(branch("/C"));
        c.scope().properties = readHealthProperties(parseHealthJson(row.properties));
        // Replacing the map evaluates nothing by itself; rewriting "properties" is what triggers
        // the evaluation with the row's records.
        c.publishProperties();
        EXPECT_EQ(text(c, "status"), row.status) << row.script << " " << row.properties;
    }
}

TEST_F(Health, AnUnknownNameFaultsWithTheErrorAsStatus)
{
    ASSERT_NE(health, nullptr);
    testsupport::LogCapture log;
    write("Hardware Tree", R"({"A":{"B":{}}})");
    write("Hardware Compliance", R"([{"location":"/A/B","script":"power1 > 1.1","properties":[]}])");
    write("Hardware Notification", R"({"hst":true,"location":"/A/B","properties":[{"name":"x","state":""}]})");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // status begins with this text; whatever follows it is left open.
    EXPECT_EQ(text(branch("/A/B"), "status").rfind("Unknown variable 'power1'", 0), 0u)
        << text(branch("/A/B"), "status");
    EXPECT_TRUE(log.contains("Hardware Tree Device: compliance evaluation exception"));
    // The parent gets the plain fault status; the error text stays with the branch whose script
    // failed.
    EXPECT_EQ(text(branch("/A"), "status"), "In Fault");
}

TEST_F(Health, ARepeatedBranchNameMergesAndThePendingCountIsRewritten)
{
    ASSERT_NE(health, nullptr);
    write("Hardware Tree", R"({"A":{"B":{}}})");
    EXPECT_EQ(number("Hardware Branches Pending"), 2);
    // Even an empty property list counts as having received properties, so "/A/B" stops waiting
    // and only "/A" is left.
    write("Hardware Notification", R"({"hst":true,"location":"/A/B","properties":[]})");
    EXPECT_EQ(number("Hardware Branches Pending"), 1);
    // A second tree names A again and adds C below it and D beside it.
    EXPECT_NO_THROW(write("Hardware Tree", R"({"A":{"B":{},"C":{}},"D":{}})"));
    EXPECT_EQ(text(*health, "Hardware Tree"), "Initialized");
    // "/A/B" is absent because merging keeps the existing branch and its settled state; "/A" still
    // waits and the two new branches join it.
    EXPECT_EQ(pathsOf(exec("missing-props")), (std::set<std::string>{root + "/A", root + "/A/C", root + "/D"}));
    EXPECT_EQ(number("Hardware Branches Pending"), 3);
    // A tree that fails still rewrites the count, here after it was spoilt.
    p(*health, "Hardware Branches Pending").setFromNumber(99, kAdministratorAddress, {.force = true});
    // The count returns to 3 because it is written from the set of waiting paths, which a failed
    // parse leaves alone.
    write("Hardware Tree", "{not json");
    EXPECT_EQ(number("Hardware Branches Pending"), 3);
    EXPECT_EQ(text(*health, "Hardware Tree"), "{not json");
}

TEST_F(Health, ABadPathSkipsOnlyItsEntry)
{
    ASSERT_NE(health, nullptr);
    testsupport::LogCapture log;
    write("Hardware Tree", R"({"A":{},"B":{}})");
    // The unknown path stands in the middle, so that both an entry before it and one after it show
    // whether processing went on.
    write("Hardware Compliance",
          R"([{"location":"/A","script":"true","properties":[{"name":"x","state":""}]},)"
          R"({"location":"/Nowhere","script":"true","properties":[{"name":"x","state":""}]},)"
          R"({"location":"/B","script":"false","properties":[{"name":"x","state":""}]}])");
    EXPECT_TRUE(log.contains("Hardware Compliance: invalid path: /Nowhere"));
    EXPECT_EQ(text(branch("/A"), "status"), "OK");
    EXPECT_EQ(text(branch("/B"), "status"), "In Fault") << "the entry after the bad one is applied";
    EXPECT_NE(text(*health, "Hardware Compliance"), "Initialized") << "the text shows that an entry failed";
    // Waiting is about properties, not health: "/B" is in fault yet no longer counted, and the
    // skipped entry adds nothing.
    EXPECT_EQ(number("Hardware Branches Pending"), 0);
}

TEST_F(Health, TextsThatDoNotReadChangeNothing)
{
    ASSERT_NE(health, nullptr);
    testsupport::LogCapture log;
    for (const char* name : {"Hardware Tree", "Hardware Compliance", "Hardware Notification"}) {
        write(name, "Pending");
        write(name, "");
    }
    EXPECT_TRUE(branch("").getChildren().empty());
    // Valid JSON, but the top level has to be an object of named components.
    write("Hardware Tree", "[1]");
    EXPECT_TRUE(log.contains("Hardware Tree: wrong format"));
    // Only object members become branches, so the number, string and array inside "A" give none,
    // and neither do the two malformed ranges. "A" is the one child left.
    write("Hardware Tree", R"({"A":{"n":1,"t":"x","l":[{}]},"Fan[1]":{},"Fan[3-1]":{}})");
    EXPECT_EQ(branch("").getChildren().size(), 1u);
    EXPECT_TRUE(branch("/A").getChildren().empty());
    write("Hardware Notification", R"({"location":"/A","properties":[]})");
    EXPECT_TRUE(log.contains("Hardware Notification: parse error"));
    // The rejected notification must not settle "/A", which therefore still counts as waiting.
    EXPECT_EQ(number("Hardware Branches Pending"), 1);
    // Here "properties" is missing; a compliance entry needs it even when there is nothing to set.
    write("Hardware Compliance", R"([{"location":"/A","script":"true"}])");
    EXPECT_TRUE(log.contains("Hardware Compliance: parse error: "));
}

TEST_F(Health, SimRunsOnlyWhileTheSettingIsOnAndIsLogged)
{
    ASSERT_NE(health, nullptr);
    testsupport::LogCapture log;
    AnyValue result;
    ExecCommand& command = health->getCommand("sim", kAdministratorAddress);
    // A refusal shows as a false return and must leave the device parameter untouched, which the
    // next check confirms.
    EXPECT_FALSE(command.execute({AnyValue(MString("tree"))}, result, kAdministratorAddress));
    EXPECT_EQ(system.parameter(0).toString({0, 0}), "");
    EXPECT_TRUE(log.contains("sim tree refused"));
    // The command reference was fetched while the setting was off, so the calls below also show
    // that the setting is looked up on each run.
    simulationOn();
    EXPECT_TRUE(command.execute({AnyValue(MString("tree"))}, result, kAdministratorAddress));
    EXPECT_EQ(result.toString(), "ok");
    // The device parameter holds the raw text with its range; names are expanded only when the
    // tree is built from it.
    EXPECT_NE(system.parameter(0).toString({0, 0}).find("DSPCard[1,2]"), std::string::npos);
    EXPECT_TRUE(log.contains("sim tree on /Audio/Health"));
    // An unknown name still returns true, so the flag alone does not tell whether a text was
    // written.
    EXPECT_TRUE(command.execute({AnyValue(MString("no-such"))}, result, kAdministratorAddress));
    EXPECT_THROW(command.execute({AnyValue(std::int32_t(1))}, result, kAdministratorAddress), AnyValueTypeException);
}

TEST_F(Health, TheContextsTreeHookRunsAfterABuiltTree)
{
    ASSERT_NE(health, nullptr);
    int calls = 0;
    context.hardwareTreeCallback = [&] { ++calls; };
    // A text that fails to parse builds no tree, so the hook must stay silent.
    write("Hardware Tree", "{oops");
    EXPECT_EQ(calls, 0);
    write("Hardware Tree", R"({"A":{}})");
    EXPECT_EQ(calls, 1);
    // The context outlives this test body, and the hook refers to the local counter, so it is
    // removed before the counter goes away.
    context.hardwareTreeCallback = nullptr;
}

TEST_F(Health, ASecondInitializeKeepsTheRegisteredCommandsAlive)
{
    ASSERT_NE(health, nullptr);
    // The registry hands out raw pointers, so comparing the lists compares addresses: a second
    // initialize that recreated the commands would be noticed and would leave dangling entries.
    const std::vector<ExecCommand*> before = health->commandsAndEvents().commands();
    MemberInfo info;
    health->initialize(nullptr, info, ModelObjectSettings{});
    EXPECT_EQ(health->commandsAndEvents().commands(), before);
    // Running a command through the registry shows that its entry still works; with no faults it
    // gives an empty array and the writer's newline.
    EXPECT_EQ(exec("faults"), "[]\n");
}

} // namespace
} // namespace XModel::health_objects_test
