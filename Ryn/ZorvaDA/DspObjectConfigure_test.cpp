// The configuration records the DSP-object abstractions give the design
// compiler, built as in compile use: no host, properties copied in.

#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace zorva_configure_table {

// The table names the abstractions and their bases as their own files do.
using namespace ryn;
using namespace zorva;
using XModel::DspSettings;

using Make = std::function<std::unique_ptr<DA_OAryn>()>;
using Bytes = std::vector<unsigned char>;

template <class DA>
Make compilerDA()
{
    return [] { return std::make_unique<DA>(nullptr, 0, "compilerDA", nullptr); };
}

struct ConfigureCase {
    const char* what;
    Make create;
    std::vector<std::pair<std::string, XModel::AnyValue>> properties;
    std::string typeId;
    std::vector<std::int32_t> inputs;
    std::vector<std::int32_t> outputs;
    std::vector<std::int32_t> controlOutputs;
    std::map<std::string, XModel::Variant> expectedProperties;
};

void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << c.what; }

XModel::AnyValue u(unsigned v) { return XModel::AnyValue(v); }
XModel::Variant block(Bytes b) { return XModel::Variant(b); }
XModel::Variant i32(int v) { return XModel::Variant(v); }

const std::vector<std::pair<std::string, XModel::AnyValue>> kCounts{
    {"channels", u(4)}, {"stereo", u(2)}, {"auxes", u(2)}, {"groups", u(1)}, {"directOut", u(1)}};

const std::vector<ConfigureCase> kConfigureCases = {
    {"mixer without panlaw", compilerDA<DA_KelZorvaMixer>(), kCounts, "4012", {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {},
     {{"Mode", i32(1)}, {"AdditionalVars", block({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})}}},
    {"mixer of the declared settings only", compilerDA<DA_KelZorvaMixer>(), {}, "4012", {0, 1}, {}, {},
     {{"Mode", i32(-1)}, {"AdditionalVars", block({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})}}},
    {"mixer with panlaw 2, no direct outs", compilerDA<DA_KelZorvaMixer>(), {{"stereo", u(1)}, {"panlaw", u(2)}}, "4012", {0, 1}, {0}, {},
     {{"Mode", i32(0)}, {"AdditionalVars", block({0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})}}},
    {"automatic mixer", compilerDA<DA_KelZorvaAutoMixer>(), kCounts, "4013", {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {},
     {{"Mode", i32(1)}, {"AdditionalVars", block({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})}}},
    {"router of the declared settings", compilerDA<DA_KelZorvaRouter>(), {}, "1019", {0, 1}, {0}, {}, {}},
    {"router of 4 inputs and 2 outputs", compilerDA<DA_KelZorvaRouter>(), {{"inputs", u(4)}, {"outputs", u(2)}}, "1019", {0, 1, 2, 3}, {0, 1}, {}, {}},
    {"splitter", compilerDA<DA_KelZorvaSplitter>(), {}, "1021", {0}, {0, 1}, {}, {}},
    {"mute", compilerDA<DA_KelZorvaMute>(), {}, "1016", {0}, {0}, {}, {}},
    {"volume of one set", compilerDA<DA_KelZorvaVolume>(), {}, "1024", {0}, {0}, {0},
     {{"Mode", i32(0)}, {"AdditionalVars", block({1, 0, 0, 0})}}},
    {"volume of two sets and channels", compilerDA<DA_KelZorvaVolume>(), {{"sets", u(2)}, {"channels", u(2)}}, "1024", {0, 1}, {0, 1}, {0},
     {{"Mode", i32(1)}, {"AdditionalVars", block({1, 0, 0, 0})}}},
    {"delay", compilerDA<DA_KelZorvaDelay>(), {{"channels", u(2)}}, "1006", {0, 1}, {0, 1}, {},
     {{"AdditionalVars", block({0x00, 0x00, 0x80, 0x3F})}}},
    {"delay compensation of 48 samples", compilerDA<DA_KelZorvaDelayComp>(), {{"samples", u(48)}}, "1614", {0}, {0}, {},
     {{"NumElements", i32(48)}}},
    {"level monitor, one set", compilerDA<DA_KelZorvaLevelMonitor>(), {{"channels", u(2)}}, "1011", {0, 1}, {0, 1}, {0, 1},
     {{"Mode", i32(0)}}},
    {"level monitor, two sets", compilerDA<DA_KelZorvaLevelMonitor>(), {{"sets", u(2)}}, "1011", {0}, {0}, {0},
     {{"Mode", i32(1)}}},
    {"economy level, audio out", compilerDA<DA_KelZorvaEconomyLevel>(), {{"inputs", u(3)}, {"mode", u(1)}}, "4003", {0, 1, 2}, {0}, {},
     {{"Mode", i32(1)}}},
    {"economy level, control out", compilerDA<DA_KelZorvaEconomyLevel>(), {{"inputs", u(3)}}, "4003", {0, 1, 2}, {}, {0},
     {{"Mode", i32(0)}}},
    {"echo canceller, one channel", compilerDA<DA_KelZorvaAec>(), {}, "5000", {0, 1}, {0}, {}, {}},
    {"echo canceller, three channels: signal and reference of each", compilerDA<DA_KelZorvaAec>(), {{"channels", u(3)}},
     "5000", {0, 3, 1, 4, 2, 5}, {0, 1, 2}, {}, {}},
    {"noise of type 3", compilerDA<DA_KelZorvaNoiseGenerator>(), {{"noise_type", u(3)}}, "1017", {}, {0}, {}, {{"Mode", i32(3)}}},
    {"noise without a type", compilerDA<DA_KelZorvaNoiseGenerator>(), {}, "1017", {}, {0}, {}, {{"Mode", i32(0)}}},
    {"sweep of 4 channels", compilerDA<DA_KelZorvaSweepGenerator>(), {{"channels", u(4)}}, "1018", {}, {0}, {}, {{"Mode", i32(2)}}},
    {"tone of 4 channels", compilerDA<DA_KelZorvaToneGenerator>(), {{"channels", u(4)}}, "1018", {}, {0}, {}, {{"Mode", i32(0)}}},
};

class DspObjectConfigureTable : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(DspObjectConfigureTable, GivesTheRecord)
{
    const ConfigureCase& c = GetParam();
    std::unique_ptr<DA_OAryn> da = c.create();
    for (const auto& [name, value] : c.properties)
        da->setProperty(name, value);
    const XModel::DspObjectConfig config = da->configure("obj", DspSettings{});
    EXPECT_EQ(config.InstanceName, "obj");
    EXPECT_EQ(config.TypeId, c.typeId);
    EXPECT_EQ(config.InputBuffers, c.inputs);
    EXPECT_EQ(config.OutputBuffers, c.outputs);
    std::vector<std::int32_t> controls;
    for (const auto& out : config.ControlOutputs) {
        EXPECT_EQ(out.name, "");
        controls.push_back(out.index);
    }
    EXPECT_EQ(controls, c.controlOutputs);
    ASSERT_EQ(config.Properties.size(), c.expectedProperties.size());
    for (const auto& [key, value] : c.expectedProperties) {
        const auto it = config.Properties.find(key);
        ASSERT_NE(it, config.Properties.end()) << key;
        EXPECT_TRUE(it->second == value) << key << ": " << it->second.toString() << " for " << value.toString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DspObjectConfigureTable, ::testing::ValuesIn(kConfigureCases));

struct WrongTypeCase {
    const char* what;
    Make create;
    const char* property;
};

void PrintTo(const WrongTypeCase& c, std::ostream* os) { *os << c.what; }

class DspObjectConfigureWrongType : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(DspObjectConfigureWrongType, FailsAndGivesNoRecord)
{
    const WrongTypeCase& c = GetParam();
    std::unique_ptr<DA_OAryn> da = c.create();
    da->setProperty(c.property, XModel::AnyValue(2.0f));
    try {
        (void)da->configure("obj", DspSettings{});
        ADD_FAILURE() << "a record came back";
    } catch (const XModel::AnyValueTypeException& e) {
        EXPECT_STREQ(e.what(), "AnyValue type missmatch");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DspObjectConfigureWrongType,
                         ::testing::Values(WrongTypeCase{"mixer channels", compilerDA<DA_KelZorvaMixer>(), "channels"},
                                           WrongTypeCase{"automatic mixer voicebandfilters", compilerDA<DA_KelZorvaAutoMixer>(), "voicebandfilters"},
                                           WrongTypeCase{"router inputs", compilerDA<DA_KelZorvaRouter>(), "inputs"},
                                           WrongTypeCase{"splitter outputs", compilerDA<DA_KelZorvaSplitter>(), "outputs"},
                                           WrongTypeCase{"volume channels", compilerDA<DA_KelZorvaVolume>(), "channels"},
                                           WrongTypeCase{"delay channels", compilerDA<DA_KelZorvaDelay>(), "channels"},
                                           WrongTypeCase{"delay compensation samples", compilerDA<DA_KelZorvaDelayComp>(), "samples"},
                                           WrongTypeCase{"level monitor sets", compilerDA<DA_KelZorvaLevelMonitor>(), "sets"},
                                           WrongTypeCase{"economy level mode", compilerDA<DA_KelZorvaEconomyLevel>(), "mode"},
                                           WrongTypeCase{"echo canceller channels", compilerDA<DA_KelZorvaAec>(), "channels"},
                                           WrongTypeCase{"noise type", compilerDA<DA_KelZorvaNoiseGenerator>(), "noise_type"}));

TEST(DspObjectConfigure, DelayMaxdelayAsAnIntegerFails)
{
    DA_KelZorvaDelay delay(nullptr, 0, "compilerDA", nullptr);
    delay.setProperty("maxdelay", XModel::AnyValue(1u));
    EXPECT_THROW((void)delay.configure("obj", DspSettings{}), XModel::AnyValueTypeException);
}

} // namespace zorva_configure_table
