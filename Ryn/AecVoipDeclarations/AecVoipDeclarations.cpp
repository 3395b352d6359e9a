/*
 * Declares the controls, ports and settings of the echo canceller and of the VoIP endpoint. Each
 * constructor first sets the default properties, then walks the constant tables and adds one
 * parameter per row or name, and adds the ports last. Some ids are written in the tables and
 * others follow from a name's position in an array, so reordering such an array renumbers
 * controls. Controls and ports alike take their width from the "channels" property.
 */
#include "Ryn/AecVoipDeclarations/DA_KelZorvaAecInterface.h"
#include "Ryn/AecVoipDeclarations/DA_KelZorvaVoipInterface.h"

#include <array>
#include <cstdint>
#include <string>

namespace {

using XModel::AnyValue;

// Every control of both voice-processing types holds one value per channel.
constexpr const char* kPerChannel = "channels";

// A row of the echo canceller's float controls. The id is written out, not counted, because the
// ids have a gap: 5 is followed by 7.
struct FloatRow {
    std::uint32_t id;
    const char* name;
    std::uint32_t flags;
    float min;
    float max;
    float defaultValue;
};

// The enable controls are floats from 0 to 1 here, while the endpoint's switches are bools. The
// two rows with flag 0x01 carry the same flag as the endpoint's meters. The size must change with
// the rows: with one row too few, the last element would be filled with zeros and declare id 0
// again with a null name.
constexpr std::array<FloatRow, 8> kAecFloats = {{
    {0, "p_aecEnable", 0, 0.0f, 1.0f, 0.0f},
    {1, "p_ncEnable", 0, 0.0f, 1.0f, 0.0f},
    {2, "p_ncLevel", 0, -25.0f, 0.0f, -15.0f},
    {3, "p_nlpEnable", 0, 0.0f, 1.0f, 0.0f},
    {4, "p_nlpLevel", 0, 1.0f, 100.0f, 50.0f},
    {5, "p_signalThreshold", 0, -80.0f, 0.0f, -80.0f},
    {7, "p_erl", 0x01, -30.0f, 20.0f, -30.0f},
    {8, "p_erle", 0x01, -30.0f, 20.0f, -30.0f},
}};

// The six audio paths of the endpoint, three ids each from 0: a gain, a
// mute and a meter read from the device.
constexpr std::array<const char*, 6> kVoipPaths = {"rx", "tx", "local_dtmf", "ring_tone", "answer_tone", "end_tone"};
// Gains and meters share this range; their default of 0 lies inside it.
constexpr float kPathGainMin = -40.0f;
constexpr float kPathGainMax = 12.0f;

// Selects the add call for a row in the endpoint's constructor. The switch there has no default
// case, so a new kind without its own case would add nothing for its rows.
enum class Kind { Bool, Text, UInt };

// The endpoint's single controls after the paths. A UInt row's range is 0
// to max; bool rows run false to true, text rows have empty limits. Every
// default is the lowest value (false, empty, 0).
struct ControlRow {
    // Starts at 18 because the six paths take 6 * 3 = 18 ids, 0 to 17.
    std::uint32_t id;
    const char* name;
    Kind kind;
    std::uint32_t flags;
    // Read for UInt rows only; the other kinds leave it 0.
    unsigned max;
};

// The 21 rows fill ids 18 to 38 without a gap, so a further row would run into the first detector
// at 39.
constexpr std::array<ControlRow, 21> kVoipControls = {{
    {18, "p_ringing", Kind::Bool, 0x01, 0},
    {19, "p_answering", Kind::Bool, 0x01, 0},
    {20, "p_ending", Kind::Bool, 0x01, 0},
    {21, "p_dial_string", Kind::Text, 0, 0},
    {22, "p_dial_back_space", Kind::Bool, 0, 0},
    {23, "p_dial_clear", Kind::Bool, 0, 0},
    {24, "p_call_id", Kind::Text, 0x01, 0},
    {25, "p_call_start", Kind::Bool, 0, 0},
    {26, "p_call_end", Kind::Bool, 0, 0},
    {27, "p_off_hook", Kind::Bool, 0x01, 0},
    {28, "p_redial", Kind::Bool, 0, 0},
    {29, "p_hold", Kind::Bool, 0, 0},
    {30, "p_auto_answer", Kind::UInt, 0, 11},
    {31, "p_recent_calls", Kind::Text, 0, 0},
    {32, "p_recent_clear", Kind::Bool, 0, 0},
    {33, "p_dnd", Kind::Bool, 0, 0},
    {34, "p_sim_incoming_call", Kind::Bool, 0, 0},
    {35, "p_line_status_led", Kind::UInt, 0, 1},
    {36, "p_line_status", Kind::Text, 0, 0},
    {37, "p_call_duration", Kind::Text, 0, 0},
    {38, "p_codec_in_use", Kind::UInt, 0, 23},
}};

// The DTMF detectors (from 39) and the dial-pad keys (from 51), written to
// the device: the ten digits, then the rest in id order.
constexpr std::uint32_t kFirstDetector = 39;
// The position gives the id: star is 39 + 10 + 0 = 49 and hash is 50, the last one free before the
// keys start at 51.
constexpr std::array<const char*, 2> kDetectorExtras = {"star", "hash"};
constexpr std::uint32_t kFirstKey = 51;
// These become 51 + 10 = 61, then 62 and 63. A fourth name would get 64, which is the input port's
// id.
constexpr std::array<const char*, 3> kKeyExtras = {"star", "pound", "pause"};
constexpr int kDigits = 10;

// Ports share one id space with the controls, so these two must stay above the last key.
constexpr std::uint32_t kVoipIn = 64;
constexpr std::uint32_t kVoipOut = 65;

// Settings that start at 0 or empty; "channels" and "speedDialCount"
// start at 1.
const std::array<const char*, 9> kVoipCounts = {"dtmfMode", "dtmfFixedLength", "registerWithDomain",
                                                "codec",    "endTone",         "answerTone",
                                                "ringTone", "signallingPort",  "proxyPort"};
// Property names are matched by their exact spelling, so the capitals in "dtmfOFFTime" matter to
// whoever sets it.
const std::array<const char*, 8> kVoipTexts = {"dtmfOnTime",  "dtmfOFFTime", "userName",   "authenticationName",
                                               "password",    "displayName", "domainName", "proxyAddress"};

// Gives the bool controls of both types the same range, default and per-channel width, so that
// callers choose only id, name and flags.
void addSwitch(XModel::DeviceAbstractionInterface& d, std::uint32_t id, const std::string& name, std::uint32_t flags)
{
    d.addBoolParameter({.id = id, .name = name, .flags = flags, .min = false, .max = true, .defaultValue = false,
                        .widthProperty = kPerChannel});
}

} // namespace

namespace zorva {

DA_KelZorvaAecInterface::DA_KelZorvaAecInterface() : DeviceAbstractionInterface("KelZorvaAecDA")
{
    // The suffix makes the setting an unsigned value, which is the type the declaration tests
    // expect.
    properties[kPerChannel] = AnyValue(1u);
    for (const FloatRow& r : kAecFloats)
        addFloatParameter({.id = r.id, .name = r.name, .flags = r.flags, .min = r.min, .max = r.max,
                           .defaultValue = r.defaultValue, .widthProperty = kPerChannel});
    // The echo canceller's only bool control; its id follows the float table, which ends at 8.
    addSwitch(*this, 9, "p_active", 0x01);
    addInPort({.id = 10, .name = "i_in", .widthProperty = kPerChannel});
    addInPort({.id = 11, .name = "i_ref", .widthProperty = kPerChannel});
    addOutPort({.id = 12, .name = "o_out", .widthProperty = kPerChannel});
}

DA_KelZorvaVoipInterface::DA_KelZorvaVoipInterface() : DeviceAbstractionInterface("KelZorvaVoipDA")
{
    properties[kPerChannel] = AnyValue(1u);
    properties["speedDialCount"] = AnyValue(1u);
    for (const char* name : kVoipCounts)
        properties[name] = AnyValue(0u);
    for (const char* name : kVoipTexts)
        properties[name] = AnyValue(XModel::MString());

    for (std::uint32_t i = 0; i < kVoipPaths.size(); ++i) {
        const std::string path = kVoipPaths[i];
        // For "tx", i is 1, so its gain is 3, its mute 4 and its meter 5; the last path ends at 15
        // + 2 = 17.
        const std::uint32_t id = 3 * i;
        addFloatParameter({.id = id, .name = "p_" + path + "_gain", .min = kPathGainMin, .max = kPathGainMax,
                           .defaultValue = 0.0f, .widthProperty = kPerChannel});
        addSwitch(*this, id + 1, "p_" + path + "_mute", 0);
        addFloatParameter({.id = id + 2, .name = "p_" + path + "_meter", .flags = 0x01, .min = kPathGainMin,
                           .max = kPathGainMax, .defaultValue = 0.0f, .widthProperty = kPerChannel});
    }
    for (const ControlRow& r : kVoipControls) {
        switch (r.kind) {
        case Kind::Bool:
            addSwitch(*this, r.id, r.name, r.flags);
            break;
        case Kind::Text:
            addStringParameter({.id = r.id, .name = r.name, .flags = r.flags, .min = "", .max = "", .defaultValue = "",
                                .widthProperty = kPerChannel});
            break;
        case Kind::UInt:
            // The row's max is the highest allowed value, not a count: p_auto_answer runs from 0
            // to 11, which is twelve values.
            addUInt32Parameter({.id = r.id, .name = r.name, .flags = r.flags, .min = 0, .max = r.max, .defaultValue = 0,
                                .widthProperty = kPerChannel});
            break;
        }
    }
    for (int digit = 0; digit < kDigits; ++digit) {
        const std::string d = std::to_string(digit);
        // Each pass adds to two id ranges: digit 3 gives detector 42 and key 54. Parameters are
        // therefore not added in ascending id order; 51 comes before 40.
        addSwitch(*this, kFirstDetector + digit, "p_dtmf_detect_" + d, 0);
        addSwitch(*this, kFirstKey + digit, "p_" + d + "_key", 0);
    }
    for (std::uint32_t i = 0; i < kDetectorExtras.size(); ++i)
        addSwitch(*this, kFirstDetector + kDigits + i, std::string("p_dtmf_detect_") + kDetectorExtras[i], 0);
    for (std::uint32_t i = 0; i < kKeyExtras.size(); ++i)
        addSwitch(*this, kFirstKey + kDigits + i, std::string("p_") + kKeyExtras[i] + "_key", 0);
    addInPort({.id = kVoipIn, .name = "i_in", .widthProperty = kPerChannel});
    addOutPort({.id = kVoipOut, .name = "o_out", .widthProperty = kPerChannel});
}

} // namespace zorva
