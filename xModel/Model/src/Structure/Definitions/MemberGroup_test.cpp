#include "Structure/Definitions/MemberGroup.h"

#include "Context/LibContext.h"
#include "Structure/testsupport/RecordingScriptManager.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/testsupport/TestBuilder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace XModel {
namespace {

struct Built {
    std::string name;
    MemberInfo::IndexValues index;
    double variable;
};

struct RecordingBuilder : testsupport::TestBuilder {
    std::vector<Built> built;
};

// A member that records the name its template expands to, the index values
// and the script variable "Chan" (or -1) each time it is built.
class NameProbe : public StructureMember {
public:
    NameProbe(LibContext* context, std::string nameTemplate, std::string variable = "Chan")
        : StructureMember(context), template_(std::move(nameTemplate)), variable_(std::move(variable))
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override
    {
        if (!evaluateCondition(context, force))
            return;
        AnyValue v;
        double number = context.getVariable(variable_, v) ? v.toDouble() : -1.0;
        static_cast<RecordingBuilder&>(builder).built.push_back(
            {context.expandName(template_), context.indexValues(), number});
    }
    std::uint32_t getKind() const override { return 27; }
    void write(ModelStream&) const override {}
    void read(ModelStream&) override {}

private:
    std::string template_;
    std::string variable_;
};

struct MemberGroupTest : ::testing::Test {
    MemberGroupTest() { context.setScriptInterpreter(&scripts); }

    std::unique_ptr<MemberGroup> group(std::uint32_t type, const std::string& variable, std::int32_t count,
                                       StartDelta parameterId = {}, const std::string& countScript = {})
    {
        auto g = std::make_unique<MemberGroup>(&context, type, 0, variable, countScript, "", parameterId,
                                               StartDelta{}, StartDelta{}, StartDelta{});
        g->setCount(count);
        return g;
    }
    std::vector<Built> build(const StructureMember& member, MemberInfo info = {})
    {
        RecordingBuilder builder;
        member.instantiate(builder, info, false);
        return builder.built;
    }

    testsupport::RecordingScriptManager scripts;
    LibContext context;
};

TEST_F(MemberGroupTest, PerChannelGroupNamesItsIterationsAndPublishesTheNumber)
{
    auto g = group(MemberGroup::PerChannel, "Channel", 2);
    g->addMember(std::make_unique<NameProbe>(&context, "Gain", "Channel"));
    const auto built = build(*g);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].name, "Channel_1_Gain");
    EXPECT_EQ(built[1].name, "Channel_2_Gain");
    EXPECT_EQ(built[0].variable, 1.0);
    EXPECT_EQ(built[1].variable, 2.0);
}

TEST_F(MemberGroupTest, NestedGroupsAddStartAndStepToTheEnclosingIndex)
{
    auto outer = group(MemberGroup::Loop, "Outer", 1, {3, 0});
    auto inner = group(MemberGroup::PerBand, "Band", 3, {100, 10});
    inner->addMember(std::make_unique<NameProbe>(&context, "band::Q"));
    outer->addMember(std::move(inner));
    const auto built = build(*outer);
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[0].index[MemberInfo::ParameterID], 103);
    EXPECT_EQ(built[1].index[MemberInfo::ParameterID], 113);
    EXPECT_EQ(built[2].index[MemberInfo::ParameterID], 123);
    EXPECT_EQ(built[2].name, "Band_3_Q");
}

TEST_F(MemberGroupTest, NamesComeFromEnumsOrTheSlotLayouts)
{
    struct Case {
        std::uint32_t type;
        std::int32_t count;
        const char* enums;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {MemberGroup::PerSlot, 4, nullptr, {"Gain_Front L", "Gain_Front R", "Gain_Back L", "Gain_Back R"}},
        {MemberGroup::PerChannel, 2, "Mono|L,R|L,R,C", {"Gain_L", "Gain_R"}},
        {MemberGroup::PerChannel, 5, "Mono|L,R|L,R,C", {"Gain_L", "Gain_R", "Gain_C", "Gain", "Gain"}},
        {MemberGroup::PerChannel, 2, nullptr, {"Ch_1_Gain", "Ch_2_Gain"}},
    };
    for (const Case& c : cases) {
        auto g = group(c.type, "Ch", c.count);
        if (c.enums)
            g->setEnums(c.enums);
        g->addMember(std::make_unique<NameProbe>(&context, "Gain"));
        std::vector<std::string> names;
        for (const Built& b : build(*g))
            names.push_back(b.name);
        EXPECT_EQ(names, c.names) << c.type << " " << c.count;
    }
    EXPECT_EQ(MemberGroup::slotNames(9), "");
}

TEST_F(MemberGroupTest, CountScriptTruncatesAndConditionsGateTheGroup)
{
    scripts.numbers = {{"two point nine", 2.9}, {"never", 0.0}, {"huge", 1e12}, {"minus", -3}};
    auto g = group(MemberGroup::Loop, "N", 7, {}, "two point nine");
    g->addMember(std::make_unique<NameProbe>(&context, "number::Mix"));
    const auto built = build(*g);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].name, "Mix_1");
    EXPECT_EQ(g->getCount(), 7) << "the description is not changed by a build";

    g->setCondition("never");
    EXPECT_TRUE(build(*g).empty());

    auto negative = group(MemberGroup::Loop, "N", 0, {}, "minus");
    negative->addMember(std::make_unique<NameProbe>(&context, "x"));
    EXPECT_TRUE(build(*negative).empty());
}

TEST_F(MemberGroupTest, RefusesCountsAndIndexValuesBeyondTheirRange)
{
    scripts.numbers = {{"huge", 1e12}};
    auto tooMany = group(MemberGroup::Loop, "N", MemberGroup::kMaxCount + 1);
    tooMany->addMember(std::make_unique<NameProbe>(&context, "x"));
    EXPECT_THROW(build(*tooMany), XModelException);
    auto scripted = group(MemberGroup::Loop, "N", 0, {}, "huge");
    scripted->addMember(std::make_unique<NameProbe>(&context, "x"));
    EXPECT_THROW(build(*scripted), XModelException);

    auto wraps = group(MemberGroup::Loop, "N", 2, {std::numeric_limits<std::int32_t>::max(), 1});
    wraps->addMember(std::make_unique<NameProbe>(&context, "x"));
    EXPECT_THROW(build(*wraps), XModelException);
    EXPECT_NO_THROW(build(*group(MemberGroup::Loop, "N", 1, {std::numeric_limits<std::int32_t>::max(), 1})));
}

TEST_F(MemberGroupTest, RoundTripsThroughAModelStreamWithItsMembers)
{
    auto g = group(MemberGroup::PerSlot, "Slot", 3, {5, 2});
    g->setSpace(" ");
    g->setEnums("a,b,c");
    g->addMember(group(MemberGroup::Loop, "Inner", 2));
    MemoryStream stream;
    g->write(stream);
    stream.rewind();
    MemberGroup back(&context);
    back.read(stream);
    MemoryStream again;
    back.write(again);
    EXPECT_EQ(again.buffer(), stream.buffer());
    EXPECT_EQ(back.memberCount(), 1u);
}

TEST_F(MemberGroupTest, StreamsCannotNestMembersWithoutBound)
{
    auto chain = [&](int depth) {
        auto top = group(MemberGroup::Loop, "N", 1);
        StructureMember* at = top.get();
        for (int i = 1; i < depth; ++i)
            at = at->addMember(group(MemberGroup::Loop, "N", 1));
        MemoryStream stream;
        top->write(stream);
        stream.rewind();
        return stream;
    };
    MemberGroup fits(&context);
    MemoryStream deepest = chain(StructureMember::kMaxReadDepth);
    EXPECT_NO_THROW(fits.read(deepest));
    MemberGroup refused(&context);
    MemoryStream tooDeep = chain(StructureMember::kMaxReadDepth + 1);
    EXPECT_THROW(refused.read(tooDeep), ModelStreamReadException);
}

TEST(MemberInfo, ExpandsTemplatesFromTheGroupLevels)
{
    MemberInfo info;
    EXPECT_EQ(info.expandName("Level(dB)"), "LeveldB");
    info.setGroupIndex(3, 0, 1);
    EXPECT_EQ(info.expandName("number::Mix"), "Mix 1");
    EXPECT_EQ(info.expandName("Mix"), "Mix") << "a level without prefix is on only by marker";

    MemberInfo bands;
    bands.setGroupPrefix(1, "Band");
    bands.setGroupIndex(1, 1, 1);
    bands.setGroupPrefix(0, "Ch");
    bands.setGroupNames(0, "L,R");
    bands.setGroupIndex(0, 0, 1);
    EXPECT_EQ(bands.expandName("Gain"), "Band 2 Gain L");
    EXPECT_EQ(bands.expandName("band::Gain"), "Band 2 Gain");

    MemberInfo slots;
    slots.setGroupNames(2, "L,R,Sub");
    slots.setGroupIndex(2, 2, 1);
    EXPECT_EQ(slots.groupLevel(2).text, "Sub");
    slots.setGroupIndex(2, 3, 1);
    EXPECT_EQ(slots.groupLevel(2).text, "");
}

TEST(MemberInfo, CopiesShareStacksButNotTheGroupValuesTheyWrite)
{
    MemberInfo info;
    info.setGroupPrefix(0, "Ch");
    MemberInfo copy(info);
    EXPECT_EQ(copy.groupLevel(0).prefix, "Ch");
    copy.setGroupPrefix(0, "Other");
    EXPECT_EQ(info.groupLevel(0).prefix, "Ch");
    EXPECT_EQ(copy.groupLevel(0).prefix, "Other");

    copy.pushVariableScope();
    copy.setVariable("x", AnyValue(4.0));
    AnyValue v;
    EXPECT_TRUE(info.getVariable("x", v)) << "the variable scopes are shared";
    EXPECT_EQ(v.toDouble(), 4.0);
    info.popVariableScope();

    struct Errors {
        void (*op)(MemberInfo&);
        const char* message;
    };
    const Errors errors[] = {
        {[](MemberInfo& m) { m.popObject(); }, "Object stack empty"},
        {[](MemberInfo& m) { (void)m.currentObject(); }, "Object stack empty"},
        {[](MemberInfo& m) { m.popScope(); }, "Script stack empty"},
        {[](MemberInfo& m) { m.popVariableScope(); }, "Variable scope stack empty"},
        {[](MemberInfo& m) { (void)m.settings(); }, "Settings not set"},
    };
    for (const Errors& e : errors) {
        try {
            e.op(info);
            ADD_FAILURE() << e.message;
        } catch (const XModelException& x) {
            EXPECT_EQ(std::string(x.what()).rfind(std::string(e.message) + "\n[ xModel/Model/src/Structure/MemberInfo:", 0),
                      0u)
                << x.what();
        }
    }
}

TEST(MemberGroupScripts, ConditionsReadTheIterationThroughTheSandboxedManager)
{
    LibContext context;
    context.initialize();
    auto g = std::make_unique<MemberGroup>(&context, MemberGroup::PerChannel, 0, "Chan", "1 + 2", "", StartDelta{},
                                           StartDelta{}, StartDelta{}, StartDelta{});
    auto probe = std::make_unique<NameProbe>(&context, "channel::In");
    probe->setCondition("Chan ~= 2");
    g->addMember(std::move(probe));
    RecordingBuilder builder;
    MemberInfo info;
    g->instantiate(builder, info, false);
    ASSERT_EQ(builder.built.size(), 2u);
    EXPECT_EQ(builder.built[0].name, "Chan_1_In");
    EXPECT_EQ(builder.built[1].name, "Chan_3_In");
}

} // namespace
} // namespace XModel
