/*
 * Checks how the family's device abstractions turn their properties into the configuration record
 * that configure returns. A table pairs a type and its properties with the expected type id,
 * buffers and record properties, and one loop makes, sets and configures an abstraction for each
 * row. A second table gives properties a value of another type and expects configure to throw
 * instead of returning a record. The last test looks at what configure leaves behind in the
 * object, where some types take over their element count and the IIR filter does not. All of it
 * runs with a null host.
 */
#include "Ryn/ZorvaDA/testsupport/FamilyMakers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using ryntest::PropertyList;
using XModel::AnyValue;
using Bytes = std::vector<unsigned char>;
using Buffers = std::vector<std::int32_t>;

// An empty optional in a row does not mean "any value": the loop counts the optionals that are set
// and expects the record to hold exactly that many properties.
struct ConfigCase {
    const char* type;
    // The values carry the exact type the class reads, 2u and not 2; the second table below shows
    // that an int makes configure throw.
    PropertyList properties;
    const char* typeId;
    // Numbered from 0 with the channels first; a sidechain or control input takes the next number.
    // Two channels with sidechain 1 give {0, 1, 2}, while the outputs stay {0, 1}.
    Buffers inputs;
    Buffers outputs;
    // The recorded mode can differ from the "mode" property: the expander with mode 3 and
    // sidechain 1 records 2, and the biquad equalizer, given no "mode", records 6.
    std::optional<int> mode; // none: no "Mode" in the record
    std::optional<int> numElements;
    // Compared byte for byte. A crossfade of 0.02f becomes 20.0 ms, stored low byte first as 00 00
    // A0 41.
    std::optional<Bytes> additionalVars;
};

const std::vector<ConfigCase>& configCases()
{
    // Static, so the reference handed out stays valid after the call.
    static const std::vector<ConfigCase> cases = {
        {"KelZorvaExpanderDA", {}, "4005", {0}, {0}, 0, 1, std::nullopt},
        {"KelZorvaExpanderDA",
         {{"channels", AnyValue(2u)}, {"mode", AnyValue(3u)}, {"sidechain", AnyValue(1u)}},
         "4005", {0, 1, 2}, {0, 1}, 2, 1, std::nullopt},
        {"KelZorvaCompressorDA", {{"channels", AnyValue(2u)}, {"mode", AnyValue(2u)}}, "4004", {0, 1, 2}, {0, 1}, 2,
         std::nullopt, std::nullopt},
        {"KelZorvaCompressorDA", {{"channels", AnyValue(2u)}, {"mode", AnyValue(1u)}}, "4004", {0, 1}, {0, 1}, 1,
         std::nullopt, std::nullopt},
        // The declaration's mode is 1.
        {"KelZorvaLimiterDA", {}, "4001", {0}, {0}, 1, std::nullopt, std::nullopt},
        {"KelZorvaLimiterDA", {{"channels", AnyValue(2u)}, {"sidechain", AnyValue(1u)}}, "4001", {0, 1, 2}, {0, 1}, 2,
         std::nullopt, std::nullopt},
        {"KelZorvaAGCDA", {{"channels", AnyValue(3u)}}, "4014", {0, 1, 2}, {0, 1, 2}, std::nullopt, std::nullopt,
         std::nullopt},
        // The control input follows the channels in every case.
        {"KelZorvaDuckerDA", {}, "4002", {0, 1}, {0}, 0, std::nullopt, std::nullopt},
        {"KelZorvaDuckerDA", {{"channels", AnyValue(2u)}, {"micfeed", AnyValue(0u)}}, "4002", {0, 1, 2}, {0, 1}, 1,
         std::nullopt, std::nullopt},
        {"KelZorvaBiQuadEqualizerDA", {{"channels", AnyValue(2u)}, {"bands", AnyValue(4u)}}, "1002", {0, 1}, {0, 1}, 6,
         4, std::nullopt},
        {"KelZorvaBiQuadParameterDA", {{"elements", AnyValue(3u)}}, "1002", {0}, {0}, 3, 3, std::nullopt},
        {"KelZorvaBiQuadParameterDA", {{"elements", AnyValue(3u)}, {"sets", AnyValue(0u)}}, "1002", {0}, {0}, 3, 3,
         std::nullopt},
        {"KelZorvaBiQuadParameterDA", {{"elements", AnyValue(3u)}, {"sets", AnyValue(2u)}}, "1002", {0}, {0}, 0, 3,
         std::nullopt},
        // "crossfade" in milliseconds, then 3.0, as little-endian floats.
        {"KelZorvaProEqualizerDA", {{"bands", AnyValue(5u)}, {"crossfade", AnyValue(0.02f)}}, "1031", {0}, {0}, 0, 5,
         Bytes{0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0x40, 0x40}},
        {"KelZorvaProEqualizerDA", {}, "1031", {0}, {0}, 0, 1, Bytes{0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0x40, 0x40}},
        {"KelZorvaGraphicEqualizerDA", {{"bands", AnyValue(31u)}}, "1030", {0}, {0}, 0, 31, std::nullopt},
        {"KelZorvaGraphicEqualizerDA", {{"bands", AnyValue(31u)}, {"mode", AnyValue(2u)}}, "1030", {0}, {0}, 2, 31,
         std::nullopt},
        {"KelZorvaCrossoverDA", {{"channels", AnyValue(4u)}}, "4008", {0, 1, 2, 3}, {0, 1, 2, 3}, std::nullopt, 1,
         std::nullopt},
        {"KelZorvaFirFilterDA", {}, "2014", {0}, {0}, std::nullopt, 2, std::nullopt},
        {"KelZorvaFirFilterDA", {{"taps", AnyValue(64u)}}, "2014", {0}, {0}, std::nullopt, 64, std::nullopt},
        {"KelZorvaIIRFilterDA",
         {{"bands", AnyValue(6u)}, {"mode", AnyValue(1u)}, {"maxslope", AnyValue(1u)}},
         "4010", {0}, {0}, 1, 6, Bytes{1, 0, 0, 0}},
        {"KelZorvaIIRFilterDA", {{"maxslope", AnyValue(2u)}}, "4010", {0}, {0}, 0, 1, Bytes{2, 0, 0, 0}},
        // Only the low eight bits go.
        {"KelZorvaIIRFilterDA", {{"maxslope", AnyValue(257u)}}, "4010", {0}, {0}, 0, 1, Bytes{1, 0, 0, 0}},
        {"KelZorvaPhaseFilterDA", {{"channels", AnyValue(2u)}}, "4009", {0, 1}, {0, 1}, 0, 1, std::nullopt},
        // "ia_in", then "ib_in".
        {"KelZorvaAdderDA", {{"channels", AnyValue(3u)}}, "1000", {0, 1, 2, 3, 4, 5}, {0, 1, 2}, std::nullopt,
         std::nullopt, std::nullopt},
        {"KelZorvaAdderDA", {{"channels", AnyValue(0u)}}, "1000", {}, {}, std::nullopt, std::nullopt, std::nullopt},
        {"KelZorvaMatrixMixerDA",
         {{"inputs", AnyValue(4u)}, {"outputs", AnyValue(2u)}, {"mode", AnyValue(1u)}},
         "1014", {0, 1, 2, 3}, {0, 1}, 1, std::nullopt, Bytes{0, 0, 0, 0}},
    };
    return cases;
}

TEST(FamilyConfigure, EachTypeGivesItsRecord)
{
    const std::vector<ConfigCase>& cases = configCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ConfigCase& c = cases[i];
        // The index is part of the trace because a type can appear in several rows.
        SCOPED_TRACE(std::to_string(i) + ": " + c.type);
        std::unique_ptr<ryn::DA_OAryn> da = ryntest::makeFamilyDA(c.type, nullptr, 0, "compilerDA");
        EXPECT_EQ(da->getTypeName(), c.type);
        ryntest::applyProperties(*da, c.properties);
        const XModel::DspObjectConfig record = da->configure("obj1", XModel::DspSettings{});
        EXPECT_EQ(record.InstanceName, "obj1");
        EXPECT_EQ(record.TypeId, c.typeId);
        EXPECT_EQ(record.InputBuffers, c.inputs);
        EXPECT_EQ(record.OutputBuffers, c.outputs);
        EXPECT_TRUE(record.ControlOutputs.empty());
        // Counts the keys the row expects, so that the size check at the end catches an extra one.
        // An IIR row with all three optionals set expects a size of 3.
        std::size_t keys = 0;
        if (c.mode) {
            ++keys;
            // ASSERT leaves the test here, before at() looks up a key that is not there; the
            // remaining rows are then not run.
            ASSERT_EQ(record.Properties.count("Mode"), 1u);
            // get<int> pins the stored type too: the property came in as unsigned, but the record
            // must hold a plain int.
            EXPECT_EQ(record.Properties.at("Mode").get<int>(), *c.mode);
        }
        if (c.numElements) {
            ++keys;
            ASSERT_EQ(record.Properties.count("NumElements"), 1u);
            EXPECT_EQ(record.Properties.at("NumElements").get<int>(), *c.numElements);
        }
        if (c.additionalVars) {
            ++keys;
            ASSERT_EQ(record.Properties.count("AdditionalVars"), 1u);
            EXPECT_EQ(record.Properties.at("AdditionalVars").get<Bytes>(), *c.additionalVars);
        }
        EXPECT_EQ(record.Properties.size(), keys) << "no other property";
    }
}

struct WrongType {
    const char* type;
    const char* property;
    AnyValue value;
};

// The values would fit their properties but have another type: int 4 where 4u is read, or double
// 0.02 and unsigned 20 where a float is read. No conversion takes place. The error has to come
// from configure, since setProperty stands outside the try and must accept the value.
TEST(FamilyConfigure, ASettingOfAnotherValueTypeGivesNoRecord)
{
    const std::vector<WrongType> cases = {
        {"KelZorvaExpanderDA", "sidechain", AnyValue(1)},
        {"KelZorvaCompressorDA", "mode", AnyValue(2.0f)},
        {"KelZorvaLimiterDA", "channels", AnyValue(2)},
        {"KelZorvaAGCDA", "channels", AnyValue(2)},
        {"KelZorvaDuckerDA", "micfeed", AnyValue(true)},
        {"KelZorvaBiQuadEqualizerDA", "bands", AnyValue(4)},
        {"KelZorvaBiQuadParameterDA", "sets", AnyValue(2)},
        {"KelZorvaProEqualizerDA", "crossfade", AnyValue(0.02)},
        {"KelZorvaProEqualizerDA", "crossfade", AnyValue(20u)},
        {"KelZorvaGraphicEqualizerDA", "mode", AnyValue(1)},
        {"KelZorvaCrossoverDA", "channels", AnyValue(4.0)},
        {"KelZorvaFirFilterDA", "taps", AnyValue(64)},
        {"KelZorvaIIRFilterDA", "maxslope", AnyValue(1)},
        {"KelZorvaPhaseFilterDA", "channels", AnyValue(2)},
        {"KelZorvaAdderDA", "channels", AnyValue(3)},
        {"KelZorvaMatrixMixerDA", "outputs", AnyValue(2.0f)},
    };
    for (const WrongType& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.property);
        std::unique_ptr<ryn::DA_OAryn> da = ryntest::makeFamilyDA(c.type, nullptr, 0, "compilerDA");
        da->setProperty(c.property, c.value);
        // Declared outside the try so that it can be seen empty afterwards.
        std::optional<XModel::DspObjectConfig> record;
        try {
            record = da->configure("obj1", XModel::DspSettings{});
            ADD_FAILURE() << "a record came back";
        } catch (const XModel::AnyValueTypeException& e) {
            // The message is compared letter for letter, so a change to its wording fails here.
            EXPECT_STREQ(e.what(), "AnyValue type missmatch");
        }
        EXPECT_FALSE(record.has_value());
    }
}

// configure does more than return a record: for the first three objects it also stores the count,
// so eq.bandCount() goes from 1 to 4. The IIR filter is given 6 bands and still reports 1 itself.
TEST(FamilyConfigure, TheEqualizersTakeTheirCountsAndTheIirKeepsItsOwn)
{
    zorva::DA_KelZorvaBiQuadEqualizer eq(nullptr, 0, "compilerDA", nullptr);
    zorva::DA_KelZorvaBiQuadParameter bank(nullptr, 0, "compilerDA", nullptr);
    zorva::DA_KelZorvaGraphicEqualizer geq(nullptr, 0, "compilerDA", nullptr);
    zorva::DA_KelZorvaIIRFilter iir(nullptr, 0, "compilerDA", nullptr);
    EXPECT_EQ(eq.bandCount(), 1u);
    eq.setProperty("bands", AnyValue(4u));
    bank.setProperty("elements", AnyValue(3u));
    geq.setProperty("bands", AnyValue(31u));
    iir.setProperty("bands", AnyValue(6u));
    (void)eq.configure("a", XModel::DspSettings{});
    (void)bank.configure("b", XModel::DspSettings{});
    (void)geq.configure("c", XModel::DspSettings{});
    (void)iir.configure("d", XModel::DspSettings{});
    EXPECT_EQ(eq.bandCount(), 4u);
    EXPECT_EQ(bank.elementCount(), 3u);
    EXPECT_EQ(geq.bandCount(), 31u);
    EXPECT_EQ(iir.bandCount(), 1u) << "the record's count only";
}

} // namespace
