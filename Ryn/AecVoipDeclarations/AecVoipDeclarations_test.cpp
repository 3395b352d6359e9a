/*
 * Pins down the declarations of the two voice-processing types: ids, names, value types, flags,
 * ranges, defaults, settings and widths. The first two tests flatten a declaration into rows and
 * compare them with tables written out by hand, so an id that shifts in a constructor shows up.
 * The next ones cast single definitions to their typed form to read the limits, and go through the
 * properties. Where behaviour matters as well, a DeviceAbstraction is built from the declaration,
 * to see an undeclared id refused and the value counts follow the channels.
 */
#include "Ryn/AecVoipDeclarations/DA_KelZorvaAecInterface.h"
#include "Ryn/AecVoipDeclarations/DA_KelZorvaVoipInterface.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DAParameterDefinition.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Types/ValueTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using XModel::AnyValue;
using XModel::DeviceAbstraction;
using XModel::DeviceAbstractionInterface;
using zorva::DA_KelZorvaAecInterface;
using zorva::DA_KelZorvaVoipInterface;

// One control as a declaration holds it.
struct Control {
    // Taken from the key of the definitions map, not from the definition itself.
    std::uint32_t id;
    std::string name;
    unsigned type;
    std::uint32_t flags;
};

// Keeps the order in which definitions() is walked. The tests expect that to be ascending by id,
// although the endpoint's constructor adds its detectors and keys alternately.
std::vector<Control> controlsOf(const DeviceAbstractionInterface& d)
{
    std::vector<Control> out;
    for (const auto& [id, definition] : d.definitions())
        out.push_back({id, definition->name, definition->getType(), definition->flags});
    return out;
}

// Short names for the value types, to keep a table row on half a line.
constexpr unsigned F = XModel::TypeFloat32;
constexpr unsigned B = XModel::TypeBoolean;
// Ports report this type too, as the i_in and o_out rows show.
constexpr unsigned T = XModel::TypeString;
// The type of controls added with addUInt32Parameter, and of settings made from an unsigned value.
constexpr unsigned U = XModel::TypeULong;

// The table is written out in full and not computed, so it does not repeat the constructor's id
// arithmetic. The ports are expected to carry flags 0x10 for input and 0x20 for output, although
// the constructor passes no flags for them.
TEST(AecVoipDeclarations, VoipWalksIds0To65InAscendingOrder)
{
    DA_KelZorvaVoipInterface voip;
    EXPECT_EQ(voip.getName(), "KelZorvaVoipDA");
    // Name, value type and flags of every id, in id order.
    const std::vector<Control> expected = {
        {0, "p_rx_gain", F, 0},           {1, "p_rx_mute", B, 0},
        {2, "p_rx_meter", F, 1},          {3, "p_tx_gain", F, 0},
        {4, "p_tx_mute", B, 0},           {5, "p_tx_meter", F, 1},
        {6, "p_local_dtmf_gain", F, 0},   {7, "p_local_dtmf_mute", B, 0},
        {8, "p_local_dtmf_meter", F, 1},  {9, "p_ring_tone_gain", F, 0},
        {10, "p_ring_tone_mute", B, 0},   {11, "p_ring_tone_meter", F, 1},
        {12, "p_answer_tone_gain", F, 0}, {13, "p_answer_tone_mute", B, 0},
        {14, "p_answer_tone_meter", F, 1}, {15, "p_end_tone_gain", F, 0},
        {16, "p_end_tone_mute", B, 0},    {17, "p_end_tone_meter", F, 1},
        {18, "p_ringing", B, 1},          {19, "p_answering", B, 1},
        {20, "p_ending", B, 1},           {21, "p_dial_string", T, 0},
        {22, "p_dial_back_space", B, 0},  {23, "p_dial_clear", B, 0},
        {24, "p_call_id", T, 1},          {25, "p_call_start", B, 0},
        {26, "p_call_end", B, 0},         {27, "p_off_hook", B, 1},
        {28, "p_redial", B, 0},           {29, "p_hold", B, 0},
        {30, "p_auto_answer", U, 0},      {31, "p_recent_calls", T, 0},
        {32, "p_recent_clear", B, 0},     {33, "p_dnd", B, 0},
        {34, "p_sim_incoming_call", B, 0}, {35, "p_line_status_led", U, 0},
        {36, "p_line_status", T, 0},      {37, "p_call_duration", T, 0},
        {38, "p_codec_in_use", U, 0},     {39, "p_dtmf_detect_0", B, 0},
        {40, "p_dtmf_detect_1", B, 0},    {41, "p_dtmf_detect_2", B, 0},
        {42, "p_dtmf_detect_3", B, 0},    {43, "p_dtmf_detect_4", B, 0},
        {44, "p_dtmf_detect_5", B, 0},    {45, "p_dtmf_detect_6", B, 0},
        {46, "p_dtmf_detect_7", B, 0},    {47, "p_dtmf_detect_8", B, 0},
        {48, "p_dtmf_detect_9", B, 0},    {49, "p_dtmf_detect_star", B, 0},
        {50, "p_dtmf_detect_hash", B, 0}, {51, "p_0_key", B, 0},
        {52, "p_1_key", B, 0},            {53, "p_2_key", B, 0},
        {54, "p_3_key", B, 0},            {55, "p_4_key", B, 0},
        {56, "p_5_key", B, 0},            {57, "p_6_key", B, 0},
        {58, "p_7_key", B, 0},            {59, "p_8_key", B, 0},
        {60, "p_9_key", B, 0},            {61, "p_star_key", B, 0},
        {62, "p_pound_key", B, 0},        {63, "p_pause_key", B, 0},
        {64, "i_in", T, 0x10},            {65, "o_out", T, 0x20},
    };
    const std::vector<Control> got = controlsOf(voip);
    // Stops the test when the lengths differ; the loop below runs over one list and indexes the
    // other with the same number.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Checked apart from the table, so a gap is reported even if the table were edited to
        // contain the same gap.
        EXPECT_EQ(got[i].id, i) << "ids run from 0 without a gap";
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].name, expected[i].name) << "id " << i;
        EXPECT_EQ(got[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(got[i].flags, expected[i].flags) << expected[i].name;
    }
}

// Position and id part ways after the gap: the row at index 6 holds id 7. That is why the loop
// here compares ids with the table and not with the index.
TEST(AecVoipDeclarations, AecLeavesId6Undeclared)
{
    DA_KelZorvaAecInterface aec;
    EXPECT_EQ(aec.getName(), "KelZorvaAecDA");
    EXPECT_EQ(aec.definitions().count(6), 0u);
    const std::vector<Control> expected = {
        {0, "p_aecEnable", F, 0},  {1, "p_ncEnable", F, 0},  {2, "p_ncLevel", F, 0},
        {3, "p_nlpEnable", F, 0},  {4, "p_nlpLevel", F, 0},  {5, "p_signalThreshold", F, 0},
        {7, "p_erl", F, 1},        {8, "p_erle", F, 1},      {9, "p_active", B, 1},
        {10, "i_in", T, 0x10},     {11, "i_ref", T, 0x10},   {12, "o_out", T, 0x20},
    };
    const std::vector<Control> got = controlsOf(aec);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(got[i].flags, expected[i].flags) << expected[i].name;
    }
    // The gap must also hold in a device abstraction built from the declaration: asking for id 6
    // throws instead of giving an empty parameter.
    DeviceAbstraction da(0, "aec", aec, nullptr);
    EXPECT_THROW(da.getParameter(6), XModel::BadDAParameterException);
}

// The limits and defaults are read from the typed definitions, so each one has to be cast to its
// value type first.
TEST(AecVoipDeclarations, FloatRangesAndDefaults)
{
    struct Case {
        std::uint32_t id;
        float min, max, defaultValue;
    };
    DA_KelZorvaAecInterface aec;
    const Case aecCases[] = {{0, 0, 1, 0},   {1, 0, 1, 0},   {2, -25, 0, -15},   {3, 0, 1, 0},
                             {4, 1, 100, 50}, {5, -80, 0, -80}, {7, -30, 20, -30}, {8, -30, 20, -30}};
    for (const Case& c : aecCases) {
        // Casting to a reference throws std::bad_cast if the control is not a float, and at()
        // throws if the id is missing, so either mistake fails the test.
        const auto& d = dynamic_cast<const XModel::DAParameterDefinition<float>&>(*aec.definitions().at(c.id));
        EXPECT_EQ(d.min, c.min) << d.name;
        EXPECT_EQ(d.max, c.max) << d.name;
        EXPECT_EQ(d.defaultValue, c.defaultValue) << d.name;
    }
    DA_KelZorvaVoipInterface voip;
    // Steps through the gains at 0, 3, 6, 9, 12 and 15. The meter is two ids further on; the mute
    // between them is left out because it is a bool and the float cast would throw.
    for (std::uint32_t id = 0; id < 18; id += 3) {
        for (std::uint32_t gainOrMeter : {id, id + 2}) {
            const auto& d =
                dynamic_cast<const XModel::DAParameterDefinition<float>&>(*voip.definitions().at(gainOrMeter));
            EXPECT_EQ(d.min, -40.0f) << d.name;
            EXPECT_EQ(d.max, 12.0f) << d.name;
            EXPECT_EQ(d.defaultValue, 0.0f) << d.name;
        }
    }
    // The three unsigned controls with their highest values: p_auto_answer, p_line_status_led and
    // p_codec_in_use.
    const std::pair<std::uint32_t, unsigned> ranges[] = {{30, 11}, {35, 1}, {38, 23}};
    for (const auto& [id, max] : ranges) {
        const auto& d = dynamic_cast<const XModel::DAParameterDefinition<unsigned>&>(*voip.definitions().at(id));
        EXPECT_EQ(d.min, 0u) << d.name;
        EXPECT_EQ(d.max, max) << d.name;
        EXPECT_EQ(d.defaultValue, 0u) << d.name;
    }
    // p_dial_string stands for the text controls of the table, which all get their default from
    // the same call in the constructor.
    const auto& dial = dynamic_cast<const XModel::DAParameterDefinition<XModel::MString>&>(*voip.definitions().at(21));
    EXPECT_EQ(std::string(dial.defaultValue), "") << "a text control starts empty, unlike a port's \"-\"";
}

// The expected names are split by default value: settings that start at 1, settings that start at
// 0, and texts that start empty.
TEST(AecVoipDeclarations, VoipSettingsAndTheirDefaults)
{
    DA_KelZorvaVoipInterface voip;
    const std::set<std::string> ones = {"channels", "speedDialCount"};
    const std::set<std::string> counts = {"dtmfMode", "dtmfFixedLength", "registerWithDomain", "codec",
                                          "endTone",  "answerTone",      "ringTone",           "signallingPort",
                                          "proxyPort"};
    const std::set<std::string> texts = {"dtmfOnTime",  "dtmfOFFTime", "userName",   "authenticationName",
                                         "password",    "displayName", "domainName", "proxyAddress"};
    // The sizes add up to 2 + 9 + 8 = 19. Together with the membership check in the loop this
    // catches a missing name as well as an extra one: if every property is known and the number is
    // right, none is missing.
    EXPECT_EQ(voip.properties.size(), ones.size() + counts.size() + texts.size());
    for (const auto& [name, value] : voip.properties) {
        if (texts.count(name) != 0) {
            EXPECT_EQ(value.getTypeId(), static_cast<int>(T)) << name;
            EXPECT_EQ(value.toString(), "") << name;
        } else {
            // Settings outside the text set must be unsigned, and the default follows from the
            // set: 1 for channels and speedDialCount, otherwise 0.
            EXPECT_EQ(value.getTypeId(), static_cast<int>(U)) << name;
            EXPECT_EQ(value.toDouble(), ones.count(name) != 0 ? 1.0 : 0.0) << name;
            EXPECT_TRUE(ones.count(name) + counts.count(name) == 1) << name << " is not a setting of the endpoint";
        }
    }
    EXPECT_EQ(voip.properties.count("dtmfOffTime"), 0u) << "spelled \"dtmfOFFTime\"";

    DA_KelZorvaAecInterface aec;
    ASSERT_EQ(aec.properties.size(), 1u);
    EXPECT_EQ(aec.properties.at("channels").getTypeId(), static_cast<int>(U));
    EXPECT_EQ(aec.properties.at("channels").toDouble(), 1.0);
}

// Looks at the width twice: as written in the definitions, and as the number of values held by a
// device abstraction with one channel and then with four.
TEST(AecVoipDeclarations, EveryControlHoldsOneValuePerChannel)
{
    DA_KelZorvaAecInterface aec;
    DA_KelZorvaVoipInterface voip;
    // The casts bring both addresses to the same base pointer type, which the braced list needs to
    // be walked by one loop.
    for (const DeviceAbstractionInterface* d : {static_cast<const DeviceAbstractionInterface*>(&aec),
                                                static_cast<const DeviceAbstractionInterface*>(&voip)}) {
        for (const auto& [id, definition] : d->definitions()) {
            EXPECT_EQ(definition->widthProperty, "channels") << definition->name;
            // No property drives the height, which stays 1, so the number of values is the channel
            // count alone: 4 * 1 = 4.
            EXPECT_EQ(definition->heightProperty, "") << definition->name;
            EXPECT_EQ(definition->width, 1u) << definition->name;
            EXPECT_EQ(definition->height, 1u) << definition->name;
        }
        DeviceAbstraction da(0, "da", *d, nullptr);
        // Sizes the parameters with the declared default of one channel, before any property is
        // changed.
        da.resizeParameters();
        for (const auto& [id, definition] : d->definitions())
            EXPECT_EQ(da.getParameter(id).getCount(), 1u) << d->getName() << " " << definition->name;
        da.setProperty("channels", AnyValue(4u));
        // Called again after the property change and before the counts are read; every id is then
        // expected to hold four values, the ports included.
        da.resizeParameters();
        for (const auto& [id, definition] : d->definitions())
            EXPECT_EQ(da.getParameter(id).getCount(), 4u) << d->getName() << " " << definition->name;
    }
}

} // namespace
