/*
 * Runs four structure definitions against one fixture and checks what they leave behind: a
 * variable in the scope, or values sent to a device abstraction. Script answers come from tables
 * of numbers and texts, so a test fills those before it calls instantiate. The device abstraction
 * is reached through the builder and logs what it is sent, which shows the elements written and
 * their order. The last test writes and rereads records instead, and compares bytes.
 */
#include "Structure/Definitions/VariableDefinitions.h"

#include "Context/LibContext.h"
#include "Structure/testsupport/RecordingScriptManager.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/testsupport/TestBuilder.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

using testsupport::RecordingDeviceAbstraction;

// Serves a single device abstraction by name and throws for other names, which opens the
// unknown-name path to the tests. It keeps a reference, so the abstraction must outlive it.
struct OneDABuilder : testsupport::TestBuilder {
    explicit OneDABuilder(DeviceAbstraction& da) : da(da) {}
    DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo&) override
    {
        // Noted before the check, so a refused name is in the list too.
        asked.push_back(name);
        if (name != da.getName())
            throw BadDeviceAbstractionException(0, "", "");
        return da;
    }
    DeviceAbstraction& da;
    std::vector<std::string> asked;
};

// Also notes the element each evaluation's variables name.
struct IndexNotingScripts : testsupport::RecordingScriptManager {
    bool evaluate(const std::string& expression, const ScriptVariableContext* variables, std::string& text,
                  double& number) override
    {
        AnyValue x;
        // An evaluation without variables, or without IndexX among them, leaves no entry; seenX
        // therefore lists just the evaluations made for an element.
        if (variables && variables->getVariable("IndexX", x))
            seenX.push_back(x.toDouble());
        return RecordingScriptManager::evaluate(expression, variables, text, number);
    }
    std::vector<double> seenX;
};

// Member order matters: the interface comes before the abstraction built on it, and that before
// the builder that refers to it. The scripts come before the context that holds their address, so
// they are destroyed after it.
struct DefinitionsTest : ::testing::Test {
    DefinitionsTest()
    {
        context.setScriptInterpreter(&scripts);
        info.pushVariableScope();
        // Four channels by two rows give "Gain" the eight elements, {0,0} to {3,1}, that the value
        // test expects.
        da.setProperty("channels", AnyValue(4));
        da.setProperty("rows", AnyValue(2));
        da.completeSetup();
        da.sendAllParameters();
        // Drops what the set-up sent, so the log starts empty for each test.
        da.sent.clear();
    }
    // A missing name fails the test without ending it; the caller then goes on with a default-made
    // value.
    AnyValue variable(const std::string& name)
    {
        AnyValue v;
        EXPECT_TRUE(info.getVariable(name, v)) << name;
        return v;
    }

    IndexNotingScripts scripts;
    LibContext context;
    MemberInfo info;
    std::unique_ptr<DeviceAbstractionInterface> interface = testsupport::makeMixerInterface();
    RecordingDeviceAbstraction da{*interface, "Mixer", "Mix"};
    OneDABuilder builder{da};
};

// The count is the number of elements divided by the segment size, rounded up. Residue gives the
// elements in each segment, Offset starts again at 0 in each, and Segment names the one an element
// falls in. Ten by four gives segments of 4, 4 and 2, so element 9 is offset 1 of C3.
TEST_F(DefinitionsTest, ConstraintSplitsElementsIntoSegments)
{
    scripts.numbers = {{"eight", 8}, {"three", 3}, {"ten", 10}, {"four", 4}, {"zero", 0}, {"big", 1e9}};
    scripts.texts = {{"twelve-ish", "  12abc"}};
    struct Case {
        const char* n;
        const char* g;
        std::vector<std::string> value;
    };
    // An exact fit, fewer elements than one segment holds, and a remainder in the last segment.
    const Case cases[] = {
        {"eight", "eight",
         {"Count:1", "Enums:C1", "Enum:   {C1}", "Residue:{8}", "Offset: {0,1,2,3,4,5,6,7}",
          "Segment:{C1,C1,C1,C1,C1,C1,C1,C1}"}},
        {"three", "eight", {"Count:1", "Enums:C1", "Enum:   {C1}", "Residue:{3}", "Offset: {0,1,2}", "Segment:{C1,C1,C1}"}},
        {"ten", "four",
         {"Count:3", "Enums:C1,C2,C3", "Enum:   {C1,C2,C3}", "Residue:{4,4,2}", "Offset: {0,1,2,3,0,1,2,3,0,1}",
          "Segment:{C1,C1,C1,C1,C2,C2,C2,C2,C3,C3}"}},
    };
    for (const Case& c : cases) {
        DAConstraintDefinition d(&context, "C", c.n, c.g);
        d.instantiate(builder, info, true);
        EXPECT_EQ(static_cast<const std::vector<std::string>&>(variable("C").as<MDString>()), c.value) << c.n << "/" << c.g;
    }
    // A text answer is read as a number up to its first letter, leading blanks skipped: "  12abc"
    // counts as 12, and 12 by 4 makes three segments.
    DAConstraintDefinition fromText(&context, "C", "twelve-ish", "four");
    fromText.instantiate(builder, info, true);
    EXPECT_EQ(variable("C").as<MDString>()[0], "Count:3");

    // No elements, a segment size of zero, a count of 1e9 and an expression absent from the tables
    // all have to end in the same message.
    for (auto [n, g] : {std::pair{"zero", "four"}, {"four", "zero"}, {"big", "four"}, {"unknown", "four"}}) {
        DAConstraintDefinition d(&context, "C", n, g);
        try {
            d.instantiate(builder, info, true);
            ADD_FAILURE() << n << "/" << g;
        } catch (const XModelException& e) {
            EXPECT_STREQ(e.what(), "scripts out of range");
        }
    }
}

// Running one definition twice moves the number on, GPI0 then GPI1, while the variable "io" takes
// the newer name.
TEST_F(DefinitionsTest, DeviceIONamesAreUniquePerPrefixAndVariablesTakeScriptResults)
{
    AllocateDeviceIODefinition gpi(&context, "GPI", "io");
    gpi.instantiate(builder, info, true);
    EXPECT_EQ(variable("io").toString(), "GPI0");
    gpi.instantiate(builder, info, true);
    EXPECT_EQ(variable("io").toString(), "GPI1");

    scripts.numbers = {{"n", 12}};
    scripts.texts = {{"t", "12"}};
    VariableDefinition number(&context, "v", "n");
    number.instantiate(builder, info, true);
    EXPECT_EQ(variable("v").getType(), static_cast<int>(TypeFloat64));
    VariableDefinition text(&context, "v", "t");
    text.instantiate(builder, info, true);
    EXPECT_EQ(variable("v").toString(), "12");
    // As text, a number 12 could look the same as the string "12", so the type is what shows that
    // a text answer was not turned into a number.
    EXPECT_NE(variable("v").getType(), static_cast<int>(TypeFloat64));
}

// An index of -1 stands for every element along its axis: {-1, -1} reaches all eight, {2, -1} just
// the two with x = 2.
TEST_F(DefinitionsTest, DAValueVisitsEveryElementXOuterYInner)
{
    DAParameterValueDefinition all(&context, "Mix", "Gain", {-1, -1}, "-3", false);
    all.instantiate(builder, info, true);
    std::vector<std::pair<int, int>> order;
    for (const auto& s : da.sent)
        order.emplace_back(s.x, s.y);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}));
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({3, 1}), -3.0);

    da.sent.clear();
    // The table answers 0 whatever the index is, so seenX, not the value sent, has to show which
    // element the script was given.
    scripts.numbers = {{"IndexX * 2", 0}};
    DAParameterValueDefinition column(&context, "Mix", "Gain", {2, -1}, "IndexX * 2", true);
    column.instantiate(builder, info, true);
    // Fatal on a mismatch, because the next lines read the second entry.
    ASSERT_EQ(da.sent.size(), 2u);
    EXPECT_EQ(da.sent[1].x, 2);
    EXPECT_EQ(da.sent[1].y, 1);
    EXPECT_EQ(scripts.seenX, (std::vector<double>{2.0, 2.0})) << "the script sees its element";

    // With this bit set in the mask, instantiate has to return without sending a value.
    info.state().memberMask = DAParameterValueDefinition::kMaskBit;
    da.sent.clear();
    all.instantiate(builder, info, true);
    EXPECT_TRUE(da.sent.empty());
    // Cleared again so that the definitions below run and reach their exceptions.
    info.state().memberMask = 0;

    // An unknown parameter on a known abstraction and an unknown abstraction are told apart by
    // exception type.
    DAParameterValueDefinition unknown(&context, "Mix", "Pan", {0, 0}, "1", false);
    EXPECT_THROW(unknown.instantiate(builder, info, true), BadDAParameterException);
    DAParameterValueDefinition noDA(&context, "Other", "Gain", {0, 0}, "1", false);
    EXPECT_THROW(noDA.instantiate(builder, info, true), BadDeviceAbstractionException);
}

// The two lists pair up by position, so a kind added to one needs its counterpart at the same
// place in the other. Comparing a second write with the first covers the fields write puts in the
// stream.
TEST_F(DefinitionsTest, RecordsRoundTrip)
{
    std::vector<std::unique_ptr<StructureMember>> members;
    members.push_back(std::make_unique<VariableDefinition>(&context, "v", "1+1"));
    members.push_back(std::make_unique<DAConstraintDefinition>(&context, "C", "8", "4"));
    members.push_back(std::make_unique<AllocateDeviceIODefinition>(&context, "GPO", "io"));
    members.push_back(std::make_unique<DAParameterValueDefinition>(&context, "Mix", "Gain", DAParameterIndex{1, -1}, "x", true));
    std::vector<std::unique_ptr<StructureMember>> fresh;
    fresh.push_back(std::make_unique<VariableDefinition>(&context));
    fresh.push_back(std::make_unique<DAConstraintDefinition>(&context));
    fresh.push_back(std::make_unique<AllocateDeviceIODefinition>(&context));
    fresh.push_back(std::make_unique<DAParameterValueDefinition>(&context));
    for (std::size_t i = 0; i < members.size(); ++i) {
        MemoryStream stream;
        members[i]->write(stream);
        stream.rewind();
        fresh[i]->read(stream);
        MemoryStream again;
        fresh[i]->write(again);
        EXPECT_EQ(again.buffer(), stream.buffer()) << members[i]->getKind();
    }
}

} // namespace
} // namespace XModel
