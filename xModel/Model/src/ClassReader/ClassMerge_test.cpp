/*
 * Registers a class from one text, merges a second text into it and checks what is left in the
 * registry. The second text either adds one member or is refused with a message naming the
 * repeated one, and the member count before and after tells which of them happened. The fixture's
 * context holds the registry, so parsers made one after another work on the same class.
 */
#include "ClassReader/POParser.h"
#include "Exceptions/XModelException.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Structure/testsupport/ModelFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

std::string classText(const std::string& body)
{
    return "<ProcessingObject Version=\"1\" ClassName=\"velmor.fixture.M\">" + body + "</ProcessingObject>";
}

constexpr const char* kGain = "<Parameter Name=\"Gain\" ClassName=\"velmor.common.float\" Min=\"-40\" Max=\"0\"/>";

struct ClassMergeTest : ::testing::Test, testsupport::ModelFixture {
    // Makes a new parser for each text and leaves its merge setting untouched: the last test
    // relies on that setting merging into a class the registry holds.
    void read(const std::string& text)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, text);
    }
    std::size_t members() const
    {
        return classRegistryOf(context).getClass("velmor.fixture.M")->members().memberCount();
    }
    TestDevice d = makeDevice("Dev");
};

// A merge that would make a member a second time under its name is refused
// at the merge, naming the member, and the class stays as it was: devices
// of it go on being built. Members of other names, or under a condition,
// are merged in.
TEST_F(ClassMergeTest, AMergeThatRepeatsAMemberIsRefusedNamingItAndChangesNothing)
{
    // An empty refusal marks a pair that must merge. Input X and output X share a name but not a
    // kind, so they do not collide.
    const struct {
        std::string registered;
        std::string merged;
        std::string refusal;
    } cases[] = {
        {kGain, kGain, "its parameter \"Gain\""},
        {"<Attribute Name=\"mode\" ID=\"4\" Min=\"0\" Max=\"3\"/>", "<Attribute Name=\"mode\" ID=\"7\" Min=\"0\" Max=\"9\"/>",
         "its attribute \"mode\""},
        {"<DeviceAbstraction Name=\"da\" TypeName=\"Mixer\"/>", "<DeviceAbstraction Name=\"da\" TypeName=\"Other\"/>",
         "its device abstraction \"da\""},
        {"<ObjectInstance Name=\"g\" ClassName=\"Gain\"/>", "<ObjectInstance Name=\"g\" ClassName=\"velmor.test.Box\"/>",
         "its member object \"g\""},
        {"<Input Name=\"In\" Type=\"Audio\"/>", "<Input Name=\"In\" Type=\"Logic\"/>", "its input \"In\""},
        {"<Output Name=\"Out\" Type=\"Audio\"/>", "<Output Name=\"Out\" Type=\"Audio\"/>", "its output \"Out\""},
        {"<Input Name=\"X\" Type=\"Audio\"/>", "<Output Name=\"X\" Type=\"Audio\"/>", ""},
        {kGain, "<Parameter Name=\"Trim\" ClassName=\"velmor.common.float\" Min=\"-1\" Max=\"1\"/>", ""},
        {kGain, "<Parameter Name=\"Gain\" ClassName=\"velmor.common.float\" Condition=\"0\"/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merged);
        CPOParser parser(&context);
        // Merging is off for the first text, so each case replaces the class the case before left
        // and starts from one member.
        parser.setMerge(false);
        CPOClassInfo info;
        parser.parseXml(info, classText(c.registered));
        const std::size_t before = members();
        parser.setMerge(true);
        if (c.refusal.empty()) {
            parser.parseXml(info, classText(c.merged));
            EXPECT_EQ(members(), before + 1);
            continue;
        }
        try {
            parser.parseXml(info, classText(c.merged));
            ADD_FAILURE() << "merged";
        } catch (const XModelException& e) {
            // rfind at position 0 can match only at the start, so the result 0 means that the
            // message begins with the expected text; what follows it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Merge of class \"velmor.fixture.M\" refused: " + c.refusal +
                                                      " is in the class already",
                                                  0),
                      0u)
                << e.what();
        }
        // Counted after the exception: a half-done merge would show as a higher number.
        EXPECT_EQ(members(), before);
    }
}

TEST_F(ClassMergeTest, ADeviceOfAClassWhoseRepeatingMergeWasRefusedIsStillBuilt)
{
    read(classText(kGain));
    EXPECT_THROW(read(classText(kGain)), XModelException);
    ModelObject& audio = add(d.top(), "velmor.test.Box", "Audio");
    EXPECT_TRUE(d.device->getObjectManager().createObject("/Audio/m", "velmor.fixture.M", {}, kAdministratorAddress));
    ModelObject& m = audio.findChild("m", kAdministratorAddress);
    // One parameter, not two: the object was built from the class as first registered.
    EXPECT_EQ(m.getParameters().size(), 1u);
}

} // namespace
} // namespace XModel
