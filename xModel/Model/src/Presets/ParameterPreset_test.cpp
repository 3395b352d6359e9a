/*
 * Checks preset type names, the JSON form of single values and the life of a ParameterPreset
 * against a small fixture model. The fixture supplies the device and the parameters at /Level,
 * /Mixer/Gain and /Mixer/Trim, whose live values the tests set directly. Most preset tests load a
 * text first, then act on the entries and look at the text, the model or the modified flag.
 */
#include "Presets/ParameterPreset.h"
#include "Presets/PresetType.h"

#include "Console/testsupport/ConsoleFixture.h"
#include "ParameterCore/ParameterFlags.h"
#include "Presets/PresetJson.h"

#include <gtest/gtest.h>

#include <limits>

namespace XModel {
namespace {

// Type numbers start at 1, hence the index shift into the array. Names are matched with their
// case, and 0 stands for a name that is not known.
TEST(PresetTypeTest, NamesAndNumbersRoundTrip)
{
    const char* names[] = {"Parameter", "Device", "Scene", "Local", "Globals", "System", "Speaker", "Provisioning"};
    for (int type = 1; type <= 8; ++type) {
        EXPECT_EQ(presetTypeName(type), names[type - 1]);
        EXPECT_EQ(presetTypeFromName(names[type - 1]), type);
    }
    EXPECT_EQ(presetTypeName(0), "Unknown");
    EXPECT_EQ(presetTypeName(9), "Unknown");
    EXPECT_EQ(presetTypeFromName("scene"), 0);
    EXPECT_EQ(presetTypeFromName(""), 0);
}

// Compares the type as well as the value, so a number that came back equal but in another type
// would fail.
TEST(PresetValueJsonTest, ValuesWriteAndReadBackExactly)
{
    MBlock block;
    block.assign({0x00, 0xff, 0x10});
    // The integers sit where a detour through a double would show: 9007199254740993 is 2^53 + 1
    // and would round to ...992, and the largest unsigned value does not fit a signed 64-bit
    // integer. 0.1 has no exact binary form, so it tests that all 52 fraction bits are written.
    const AnyValue values[] = {
        AnyValue(1.5f),
        AnyValue(0.1),
        AnyValue(static_cast<long long>(9007199254740993LL)),
        AnyValue(std::numeric_limits<long long>::min()),
        AnyValue(std::numeric_limits<unsigned long long>::max()),
        AnyValue(static_cast<int>(-7)),
        AnyValue(static_cast<unsigned short>(65535)),
        AnyValue(block),
        AnyValue(MBlock()),
        AnyValue(MString("a b")),
    };
    for (const AnyValue& value : values) {
        const Json::Value json = ParameterPreset::valueToJson(value);
        AnyValue back;
        ASSERT_TRUE(ParameterPreset::valueFromJson(json, static_cast<unsigned>(value.getType()), back))
            << presetjson::writeCompact(json);
        EXPECT_EQ(back.getType(), value.getType());
        EXPECT_TRUE(back == value) << presetjson::writeCompact(json);
    }
}

TEST(PresetValueJsonTest, WrittenForms)
{
    // The same number differs in length by type: 6 hex digits for a float, 13 for a double.
    EXPECT_EQ(ParameterPreset::valueToJson(AnyValue(1.5f)).asString(), "0x1.800000p+0");
    EXPECT_EQ(ParameterPreset::valueToJson(AnyValue(1.5)).asString(), "0x1.8000000000000p+0");
    EXPECT_EQ(presetjson::writeCompact(ParameterPreset::valueToJson(AnyValue(true))), "1");
    EXPECT_EQ(ParameterPreset::valueToJson(AnyValue(MBlock())).asString(), "");
    AnyValue out;
    EXPECT_FALSE(ParameterPreset::valueFromJson(Json::Value(Json::nullValue), TypeFloat32, out));
    EXPECT_FALSE(ParameterPreset::valueFromJson(Json::Value(Json::arrayValue), TypeFloat32, out));
    // The requested type is Float32, yet a JSON boolean keeps its own type.
    ASSERT_TRUE(ParameterPreset::valueFromJson(Json::Value(true), TypeFloat32, out));
    EXPECT_EQ(out.getType(), TypeBoolean);
}

// The fixture is a base class, so its device exists before the preset takes the address and
// outlives the preset.
struct ParameterPresetTest : testsupport::ConsoleFixture, ::testing::Test {
    ParameterPreset preset{&device, "p"};

    bool loadText(const std::string& text, bool lenient = false)
    {
        preset.setText(text);
        return preset.load(lenient);
    }
};

// Runs strict loads on one shared preset. A row that expects no entries after a row that loaded
// some therefore also proves that load clears the old list, even when the new text does not parse.
TEST_F(ParameterPresetTest, LoadAcceptsAndRefusesTexts)
{
    // The entries column counts what is left after the load, failed or not. In the row with Gain
    // and Nope, Gain sorts first and is added before Nope fails the load, which leaves 1.
    const struct {
        const char* text;
        bool ok;
        std::size_t entries;
    } cases[] = {
        {"", true, 0},
        {"{}", true, 0},
        {"{\"other\":1}", true, 0},
        {"{\"parameters\":[]}", true, 0},
        {"{\"parameters\":{}}", false, 0},
        {"[1]", false, 0},
        {"{\"parameters\":[1]}", false, 0},
        {"{\"parameters\":[{\"path\":\"/Level\"}]}", false, 0},
        {"{\"parameters\":[{\"path\":\"/Level\",\"value\":null}]}", false, 0},
        {"{\"parameters\":[{\"path\":\"/Level\",\"value\":[]}]}", false, 0},
        {"{\"parameters\":[{\"path\":\"/Nope\",\"value\":1}]}", false, 0},
        {"{\"parameters\":[{\"path\":\"/Level\",\"value\":2}]}", true, 1},
        {"/* c */{\"parameters\":[{\"path\":\"/Level\",\"value\":\"0x1.800000p+0\"}]}", true, 1},
        {"{\"parameters\":[{\"path\":\"/Mixer\",\"value\":{\"Trim\":1,\"Gain\":2}}]}", true, 2},
        {"{\"parameters\":[{\"path\":\"/Mixer\",\"value\":{\"Gain\":2,\"Nope\":1}}]}", false, 1},
        {"not json", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadText(c.text), c.ok) << c.text;
        EXPECT_EQ(preset.entries().size(), c.entries) << c.text;
        EXPECT_FALSE(preset.isModified()) << c.text;
    }
}

// The text names Trim first; the entries must still follow the sorted member names.
TEST_F(ParameterPresetTest, ObjectEntryExpandsInNameOrder)
{
    ASSERT_TRUE(loadText("{\"parameters\":[{\"path\":\"/Mixer\",\"value\":{\"Trim\":1,\"Gain\":2}}]}"));
    ASSERT_EQ(preset.entries().size(), 2u);
    EXPECT_EQ(preset.entries()[0].parameter, &gain);
    EXPECT_EQ(preset.entries()[1].parameter, &trim);
}

// The unknown path comes first, so the test also shows that loading goes on behind it.
TEST_F(ParameterPresetTest, LenientLoadSkipsUnknownPathsAndMarksModified)
{
    ASSERT_TRUE(loadText("{\"parameters\":[{\"path\":\"/Nope\",\"value\":1},{\"path\":\"/Level\",\"value\":2}]}", true));
    EXPECT_EQ(preset.entries().size(), 1u);
    EXPECT_TRUE(preset.isModified());
}

TEST_F(ParameterPresetTest, WriteKeepsOtherMembersAndIsCompact)
{
    ASSERT_TRUE(loadText("{\"zeta\":[1, 2],\"parameters\":[{\"path\":\"/Level\",\"value\":2.5}],\"devices\":{}}"));
    ASSERT_TRUE(preset.writeValuesJson());
    // Members come out sorted and without spaces. 2.5 is 1.25 times 2, and 1.25 is 1.4 in hex,
    // hence 0x1.400000p+1.
    EXPECT_EQ(preset.getText(),
              "{\"devices\":{},\"parameters\":[{\"path\":\"/Level\",\"value\":\"0x1.400000p+1\"}],\"zeta\":[1,2]}");
    ASSERT_TRUE(preset.load(false));
    ASSERT_EQ(preset.entries().size(), 1u);
    EXPECT_TRUE(preset.entries()[0].value == AnyValue(2.5f));

    // A text that cannot be parsed must not be overwritten, since its other members would be lost.
    preset.setText("not json");
    EXPECT_FALSE(preset.writeValuesJson());
    EXPECT_EQ(preset.getText(), "not json");
}

// The zeros in the text only set up the entries. store replaces them with 3.0 and 4.5, the model
// then moves to 9.0, and recall has to bring the stored pair back.
TEST_F(ParameterPresetTest, StoreThenRecallRestoresValues)
{
    ASSERT_TRUE(loadText("{\"parameters\":[{\"path\":\"/Level\",\"value\":0},{\"path\":\"/Mixer/Gain\",\"value\":0}]}"));
    level.setFromAnyValue(AnyValue(3.0f), kAdministratorAddress, {.force = true});
    gain.setFromAnyValue(AnyValue(4.5f), kAdministratorAddress, {.force = true});
    ASSERT_TRUE(preset.store());
    level.setFromAnyValue(AnyValue(9.0f), kAdministratorAddress, {.force = true});
    gain.setFromAnyValue(AnyValue(9.0f), kAdministratorAddress, {.force = true});

    // recall switches the top object off while it writes, so its former state has to return
    // afterwards.
    const bool wasActive = top().isActive();
    ASSERT_TRUE(preset.recall());
    EXPECT_EQ(top().isActive(), wasActive);
    EXPECT_TRUE(level.getAnyValue(kAdministratorAddress, {.force = true}) == AnyValue(3.0f));
    EXPECT_TRUE(gain.getAnyValue(kAdministratorAddress, {.force = true}) == AnyValue(4.5f));
}

TEST_F(ParameterPresetTest, StoreWithoutEntriesSucceeds)
{
    EXPECT_TRUE(preset.store());
}

// Three entries at 10 ms give 3 / 300 = 0, raised to one entry per call. Only the last entry
// differs, so the first two calls find nothing and the third one does.
TEST_F(ParameterPresetTest, CheckModifiedSpreadsThePassOverTicks)
{
    ASSERT_TRUE(loadText("{\"parameters\":[{\"path\":\"/Level\",\"value\":1},{\"path\":\"/Mixer/Gain\",\"value\":1},"
                         "{\"path\":\"/Mixer/Trim\",\"value\":1}]}"));
    for (auto* p : {&level, &gain, &trim})
        p->setFromAnyValue(AnyValue(1.0f), kAdministratorAddress, {.force = true});
    trim.setFromAnyValue(AnyValue(2.0f), kAdministratorAddress, {.force = true});
    preset.checkModified(10);
    EXPECT_EQ(preset.checkChunk(), 1u);
    EXPECT_FALSE(preset.isModified());
    preset.checkModified(10);
    EXPECT_FALSE(preset.isModified());
    preset.checkModified(10);
    EXPECT_TRUE(preset.isModified());
    // The cursor moves on before the comparison, so it has wrapped from 2 to 0 although the third
    // call stopped at a difference.
    EXPECT_EQ(preset.checkCursor(), 0u);
}

// All entries point to the same parameter, which the list allows, so one live value makes them all
// match.
TEST_F(ParameterPresetTest, CheckChunkFollowsEntryCountAndInterval)
{
    // 1000 entries at 10 ms: 3 per call; the chunk is kept once computed.
    for (int i = 0; i < 1000; ++i)
        preset.addEntry({&level, AnyValue(0.0f)});
    level.setFromAnyValue(AnyValue(0.0f), kAdministratorAddress, {.force = true});
    preset.checkModified(10);
    EXPECT_EQ(preset.checkChunk(), 3u);
    EXPECT_EQ(preset.checkCursor(), 3u);
    // Interval 0 compares all 1000 entries, starting at 3 and wrapping around to 3 again, and
    // leaves the chunk alone.
    preset.checkModified(0);
    EXPECT_EQ(preset.checkChunk(), 3u);
    EXPECT_EQ(preset.checkCursor(), 3u);
    EXPECT_FALSE(preset.isModified());

    ParameterPreset hundred(&device, "h");
    for (int i = 0; i < 100; ++i)
        hundred.addEntry({&level, AnyValue(0.0f)});
    // 100 entries over 300 calls would give 0 per call; without the lower bound of 1 the check
    // would never advance.
    hundred.checkModified(10);
    EXPECT_EQ(hundred.checkChunk(), 1u);
}

// 50 lies outside the limits of /Level, while 2 is allowed for /Mixer/Gain and must stay.
TEST_F(ParameterPresetTest, ValidateResetsOutOfRangeValuesAndRewrites)
{
    ASSERT_TRUE(loadText("{\"parameters\":[{\"path\":\"/Level\",\"value\":50},{\"path\":\"/Mixer/Gain\",\"value\":2}]}"));
    ASSERT_TRUE(preset.validate());
    EXPECT_TRUE(preset.isModified());
    EXPECT_TRUE(preset.entries()[0].value == level.getAttribute(ParameterAttribute::Default));
    EXPECT_TRUE(preset.entries()[1].value == AnyValue(2.0f));
    // Gain's 2.0 is written as 0x1.000000p+1, so a match on p+0 can only come from Level's default
    // of 1.0.
    EXPECT_NE(preset.getText().find("0x1.000000p+0"), std::string::npos) << preset.getText();
}

// Works on the text without a load. /A and the paths below it change; /AB/Gain only shares the
// first letters and stays, as does a value that happens to read "/A".
TEST_F(ParameterPresetTest, RenameObjectEditsOnlyPathMembers)
{
    preset.setText("{\"parameters\":[{\"path\":\"/A/Gain\",\"value\":1},{\"path\":\"/A\",\"value\":{}},"
                   "{\"path\":\"/AB/Gain\",\"value\":\"/A\"}]}");
    ASSERT_TRUE(preset.renameObject("/A", "/B"));
    EXPECT_TRUE(preset.isModified());
    EXPECT_EQ(preset.getText(), "{\"parameters\":[{\"path\":\"/B/Gain\",\"value\":1},{\"path\":\"/B\",\"value\":{}},"
                                "{\"path\":\"/AB/Gain\",\"value\":\"/A\"}]}");
}

// The sync drops Gain and adds Trim, which is why removing Gain afterwards has to fail. The first
// list is added with defaults, the second with live values.
TEST_F(ParameterPresetTest, PathListsSyncWithTheModel)
{
    ASSERT_TRUE(preset.addEntriesByPaths({"/Level", "/Mixer/Gain"}, true));
    EXPECT_TRUE(preset.hasSamePaths({"/Mixer/Gain", "/Level"}));
    ASSERT_TRUE(preset.syncPaths({"/Mixer/Trim", "/Level"}, false));
    EXPECT_TRUE(preset.hasSamePaths({"/Level", "/Mixer/Trim"}));
    EXPECT_FALSE(preset.removeEntriesByPaths({"/Mixer/Gain"}));
    EXPECT_FALSE(preset.addEntriesByPaths({"/Nope"}, true));
}

} // namespace
} // namespace XModel
