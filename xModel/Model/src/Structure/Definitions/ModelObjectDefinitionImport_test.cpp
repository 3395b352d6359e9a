/*
 * Tests member objects with preset values, from the build of a child to the stream record. The
 * fixture registers "Host", whose only member is the preset "leaf", and the build tests check
 * which values reach the child and what is merged into the design's record. The stream tests write
 * a member and read it back, lay out older records by hand to check the version limits, and cut
 * one record short.
 */
#include "Structure/Definitions/ModelObjectDefinitionImport.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Exceptions/XModelException.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/testsupport/Definitions.h"
#include "Stream/MemoryStream.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/ModelObjectStructure.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

using testsupport::ModelFixture;
using testsupport::VersionedStream;

// "Host": one member object "leaf" of class "Gain" whose Gain starts at -12
// and whose mode attribute starts at 5.
class ImportTest : public ::testing::Test, public ModelFixture {
protected:
    // The device d is made before this body runs, since member initialisers come first; "Host" is
    // registered only after it.
    ImportTest()
    {
        ModelObjectStructure host(&context, "Host");
        host.members().addMember(presetLeaf());
        classRegistryOf(context).registerClass("Host", host);
    }

    // Gives a new member on each call, because addMember takes ownership of the one it gets. The
    // gain is preset as the text "-12", so a child that answers -12.0 also shows that the text was
    // converted.
    std::unique_ptr<ModelObjectDefinitionImport> presetLeaf()
    {
        auto leaf = std::make_unique<ModelObjectDefinitionImport>(&context, "Gain", "leaf");
        leaf->instance().settings.setParameterValue("Gain", AnyValue(MString("-12")), "string");
        leaf->instance().settings.setAttributeValue("mode", AnyValue(MString("5")));
        return leaf;
    }

    static double gainOf(ModelObject& object)
    {
        return object.findParameter("Gain", kAdministratorAddress).getNumber(kAdministratorAddress, {});
    }

    DesignDeviceInstance hostDesign()
    {
        // The root record starts without children, so a child found in it after a build was put
        // there by the merge or by the test itself.
        DesignDeviceInstance design;
        design.create = true;
        design.rootInstance = ConfigObjectInstance("Host", "Node", ModelObjectSettings{});
        return design;
    }

    TestDevice d = makeDevice("Dev");
};

TEST_F(ImportTest, TheChildStartsFromThePresetsAndTheRecordKeepsThem)
{
    DesignDeviceInstance design = hostDesign();
    Configuration::buildObjects(design, *d.device, std::nullopt, false);
    ModelObject* leaf = d.top().findChild("leaf", true, kAdministratorAddress);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->getClassId(), "Gain");
    EXPECT_EQ(gainOf(*leaf), -12.0);
    EXPECT_EQ(leaf->getAttribute(4).getValueText(), "5");
    // Stops the test here when the merge added nothing, as the lines below index the first child.
    ASSERT_EQ(design.rootInstance.children.size(), 1u) << "the presets were merged into the record being built";
    EXPECT_EQ(design.rootInstance.children[0].name, "leaf");
    EXPECT_EQ(design.rootInstance.children[0].className, "Gain");
}

TEST_F(ImportTest, ValuesTheDesignGivesWinOverThePresets)
{
    DesignDeviceInstance design = hostDesign();
    ConfigObjectInstance mine("Gain", "leaf", ModelObjectSettings{});
    // Gives the gain but not the mode, so the merge has to decide value by value: -3 stays from
    // the design and 5 is filled in from the presets.
    mine.settings.setParameterValue("Gain", AnyValue(MString("-3")), "string");
    design.rootInstance.children.push_back(mine);
    Configuration::buildObjects(design, *d.device, std::nullopt, false);
    ModelObject* leaf = d.top().findChild("leaf", true, kAdministratorAddress);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(gainOf(*leaf), -3.0);
    EXPECT_EQ(leaf->getAttribute(4).getValueText(), "5") << "what the design leaves out comes from the presets";
    // The design already holds a "leaf" child, so a merge that appended the preset record would
    // leave two.
    EXPECT_EQ(design.rootInstance.children.size(), 1u) << "merged by name, not appended";
}

TEST_F(ImportTest, SettingsOutsideAnyRecordStillGiveThePresets)
{
    std::unique_ptr<ModelObject> host = classRegistryOf(context).createObject("Host", "h", "", true);
    // The reference is taken first because release empties the pointer when the device's top
    // object takes the host over.
    ModelObject& added = *host;
    d.top().addChild(host.release());
    MemberInfo info;
    // These settings belong to no configuration record, so instantiate finds no parent to merge
    // into. The gain of -12 then has to reach the child without the merge, which is what
    // presetSettings is there for.
    added.initialize(nullptr, info, ModelObjectSettings{});
    ModelObject* leaf = added.findChild("leaf", true, kAdministratorAddress);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(gainOf(*leaf), -12.0);
}

TEST_F(ImportTest, ABuildWithoutSettingsFailsAndMaskedOrEmptyMembersMakeNothing)
{
    ModelObjectStructure host(&context, "Bare");
    host.members().addMember(presetLeaf());
    {
        MemberInfo info;
        try {
            // No mask is set and the class name is not empty, so instantiate gets as far as asking
            // the context for settings, and that throws.
            host.instantiate(d.top(), info);
            FAIL() << "built without settings";
        } catch (const XModelException& e) {
            EXPECT_NE(std::string(e.what()).find("Settings not set"), std::string::npos) << e.what();
        }
    }
    {
        MemberInfo info;
        // The mask is tested first, so the member is left out before its settings matter.
        info.state().memberMask = ModelObjectDefinition::kMaskBit;
        host.instantiate(d.top(), ModelObjectSettings{}, info);
        EXPECT_EQ(d.top().findChild("leaf", true, kAdministratorAddress), nullptr);
    }
    ModelObjectStructure nameless(&context, "Nameless");
    nameless.members().addMember(std::make_unique<ModelObjectDefinitionImport>(&context, "", "leaf"));
    MemberInfo info;
    // Called without settings like the failing case above, yet nothing is thrown: the empty class
    // name ends instantiate before it asks for them.
    nameless.instantiate(d.top(), info);
    EXPECT_EQ(d.top().findChild("leaf", true, kAdministratorAddress), nullptr);
}

TEST_F(ImportTest, TheStreamRecordReadsBackThroughTheKindFactory)
{
    auto leaf = presetLeaf();
    leaf->setProperty(".name", AnyValue(MString("Front")));
    // A nested child record, so the round trip covers the children of the embedded record as well
    // as its own values.
    ConfigObjectInstance inner("", "inner", ModelObjectSettings{});
    inner.settings.setProperty("colour", AnyValue(MString("red")));
    leaf->instance().children.push_back(inner);
    ModelObjectStructure host(&context, "Streamed");
    host.members().addMember(std::move(leaf));

    MemoryStream stream;
    host.members().write(stream);
    ModelObjectStructure back(&context, "Streamed");
    back.members().read(stream);
    // Bytes left over would mean that read takes fewer fields than write puts out.
    EXPECT_EQ(stream.readPosition(), stream.size());
    ASSERT_EQ(back.members().memberCount(), 1u);
    // The reader has only the kind number to go by, so the cast shows that 22 led to the import
    // type and not to the plain member object.
    const auto* read = dynamic_cast<const ModelObjectDefinitionImport*>(&back.members().member(0));
    ASSERT_NE(read, nullptr) << "kind " << back.members().member(0).getKind();
    EXPECT_EQ(read->getKind(), 22u);
    EXPECT_EQ(read->getClassName(), "Gain");
    EXPECT_EQ(read->getNameTemplate(), "leaf");
    EXPECT_EQ(read->getProperty(".name", AnyValue(MString())).toString(), "Front");
    AnyValue value;
    std::string format;
    ASSERT_TRUE(read->instance().settings.getParameterValue("Gain", value, format));
    EXPECT_EQ(value.toString(), "-12");
    EXPECT_EQ(format, "string");
    ASSERT_EQ(read->instance().children.size(), 1u);
    EXPECT_TRUE(read->instance().hasChildSettings("inner"));
    MemoryStream again;
    back.members().write(again);
    // Comparing the bytes also catches a field that was lost in reading but is not checked by name
    // above.
    EXPECT_EQ(again.buffer(), stream.buffer());
}

// The record as a stream of the given version carries it: the older forms
// have a dropped text after the name template (below 17) and, for a plain
// member object, no copy byte (below 16); the embedded record has its own
// older fields.
void writeOldRecord(VersionedStream& s, bool import)
{
    // Decides which of the older fields are written; the import flag adds the copy byte at every
    // version and the embedded record after it.
    const std::uint32_t v = s.getVersion(0);
    // The member record is everything before the two texts and the byte the
    // current form ends with (an import's embedded record comes after).
    MemoryStream plain;
    ModelObjectDefinition(nullptr, "Gain", "leaf").write(plain);
    // Each text takes a four-byte length and its four letters, so "Gain" and "leaf" make 16 bytes,
    // and the copy byte brings the tail to 17. The sum holds only for names of four letters.
    const std::uint32_t tail = 4 + 4 + 4 + 4 + 1;
    s.writeRaw(plain.data(), plain.size() - tail);
    s.writeString("Gain");
    s.writeString("leaf");
    if (v < 17)
        s.writeString("dropped");
    if (import || v > 15)
        s.writeUInt8(0);
    if (!import)
        return;
    // The embedded record has one more 32-bit field below version 16, ahead of its class name.
    if (v < 16)
        s.writeUInt32(7);
    s.writeString("Gain");
    s.writeString("leaf");
    if (v < 17)
        s.writeString("dropped");
    ModelObjectSettings settings;
    settings.setAttributeValue("mode", AnyValue(MString("5")));
    settings.write(s);
    s.writeString("");
    s.writeUInt32(0);
    s.writeUInt32(0);
}

TEST(ModelObjectDefinitionRecords, OlderStreamsReadAtTheirOwnVersions)
{
    // The versions lie on both sides of the two limits: 15 has the dropped text but no copy byte
    // in a plain record, 16 has both, and 17 and 19 have the byte alone.
    for (const std::uint32_t version : {15u, 16u, 17u, 19u}) {
        for (const bool import : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(version) + (import ? " import" : " plain"));
            VersionedStream s(version);
            writeOldRecord(s, import);
            std::unique_ptr<ModelObjectDefinition> read;
            // No library context is needed, because the copy byte in these records is 0 and no
            // class has to be created.
            if (import)
                read = std::make_unique<ModelObjectDefinitionImport>(nullptr);
            else
                read = std::make_unique<ModelObjectDefinition>(nullptr);
            read->read(s);
            // A field skipped or read twice at some version shows up here even when both names
            // came out right.
            EXPECT_EQ(s.readPosition(), s.size());
            EXPECT_EQ(read->getClassName(), "Gain");
            EXPECT_EQ(read->getNameTemplate(), "leaf");
            if (import) {
                AnyValue mode;
                EXPECT_TRUE(static_cast<ModelObjectDefinitionImport&>(*read).instance().settings.getAttributeValue(
                    "mode", mode));
                EXPECT_EQ(mode.toString(), "5");
            }
        }
    }
}

// The copy byte promises a class copy that the record does not hold.
TEST(ModelObjectDefinitionRecords, ARecordWhoseClassCopyIsMissingIsRefused)
{
    MemoryStream s;
    ModelObjectDefinition(nullptr, "Gain", "leaf").write(s);
    MemoryStream flagged;
    // A definition without a class copy ends its record with a copy byte of 0; that byte is cut
    // off and written again as 1.
    flagged.writeRaw(s.data(), s.size() - 1);
    flagged.writeUInt8(1);
    ModelObjectDefinition read(nullptr);
    // The read makes an empty structure for the promised copy and then runs out of bytes while
    // filling it.
    EXPECT_THROW(read.read(flagged), ModelStreamReadException);
}

} // namespace
} // namespace XModel
