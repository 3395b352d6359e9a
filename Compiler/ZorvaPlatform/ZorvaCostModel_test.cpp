/*
 * Checks the cost model through resourceCost with small hand-built configurations, and toCycles
 * directly. Most cases run at 48 kHz in blocks of 32, for which the helpers ex, lin, pw and eq
 * recompute the formulas in double precision as an independent reference. Loads are compared
 * within a tolerance because the model works in single precision, while memory and device counts
 * must match exactly. The tests share only constants and helpers, so they can run in any order.
 */
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Buffer numbers are distinct as long as there are at most 100 inputs, since outputs start at 100.
// The expected costs depend on how many buffers there are, not on their numbers.
XModel::DspObjectConfig costConfig(const std::string& typeId, int inputs, int outputs)
{
    XModel::DspObjectConfig config;
    config.InstanceName = "obj";
    config.TypeId = typeId;
    for (int i = 0; i < inputs; ++i)
        config.InputBuffers.push_back(i);
    for (int i = 0; i < outputs; ++i)
        config.OutputBuffers.push_back(100 + i);
    return config;
}

// Takes the configuration by value, so a caller's own object is left without the mode.
XModel::DspObjectConfig withMode(XModel::DspObjectConfig config, int mode)
{
    config.Properties.emplace("Mode", XModel::Variant(mode));
    return config;
}

constexpr XModel::DspSettings k48k32{48000, 32};

// Prints the fields in a fixed order for failure messages: cycles, parameter, coefficient, state,
// scratch, meter, external and wiring memory, inputs, outputs, version.
std::string describe(const XModel::DspCostRecord& r)
{
    return std::to_string(r.cycles) + " " + std::to_string(r.parameterMemory) + " " +
           std::to_string(r.coefficientMemory) + " " + std::to_string(r.stateMemory) + " " +
           std::to_string(r.scratchMemory) + " " + std::to_string(r.meterMemory) + " " +
           std::to_string(r.externalMemory) + " " + std::to_string(r.wiringMemory) + " " +
           std::to_string(r.inputs) + " " + std::to_string(r.outputs) + " " + std::to_string(r.version);
}

TEST(ZorvaCostModel, AdderOfTwoInputsIsAboutFourPointThreeMillionCyclesAndNothingElse)
{
    const auto r = zorva::resourceCost(k48k32, costConfig("1000", 2, 1));
    // 2 * (0.81^17.85 + 2.14) is about 4.3265 million; 100 cycles leave room for single-precision
    // rounding.
    EXPECT_NEAR(static_cast<double>(r.cycles), 4.3265e6, 100.0);
    XModel::DspCostRecord onlyLoad{};
    // A default record does not have version 0, whereas a priced object does, so the comparison
    // needs this line.
    onlyLoad.version = 0;
    onlyLoad.cycles = r.cycles;
    EXPECT_EQ(r, onlyLoad) << describe(r);
}

TEST(ZorvaCostModel, DelayCompensationLineHoldsAPowerOfTwoAboveBlockAndElements)
{
    auto config = costConfig("1614", 2, 2);
    config.Properties.emplace("NumElements", XModel::Variant(100));
    const auto r = zorva::resourceCost(k48k32, config);
    // log2(32 + 100) truncates to 7: a line of 2^8 plus two words per input.
    EXPECT_EQ(r.parameterMemory, 2u);
    // (256 + 2) * 2 inputs.
    EXPECT_EQ(r.coefficientMemory, 516u);
    EXPECT_GT(r.cycles, 0u);
    EXPECT_EQ(r.stateMemory, 0u);
}

TEST(ZorvaCostModel, NoiseGeneratorModeOneNeedsFourCoefficientsPerOutput)
{
    const auto r = zorva::resourceCost(k48k32, withMode(costConfig("1017", 0, 2), 1));
    EXPECT_EQ(r.parameterMemory, 1u);
    // 4 * 2 outputs + 1; mode 0 below gives 1 * 2 + 1 = 3.
    EXPECT_EQ(r.coefficientMemory, 9u);
    EXPECT_EQ(r.stateMemory, 1u);
    const auto m0 = zorva::resourceCost(k48k32, withMode(costConfig("1017", 0, 2), 0));
    EXPECT_EQ(m0.coefficientMemory, 3u);
}

TEST(ZorvaCostModel, ModesARowDoesNotNameCostNothing)
{
    // The version is cleared so that whole records can be compared, which also catches stray
    // memory or device counts.
    const XModel::DspCostRecord zero = [] {
        XModel::DspCostRecord r;
        r.version = 0;
        return r;
    }();
    struct Case { const char* id; int mode; };
    // Covers the different ways out: one past the end of a fit table (4004, 4002), a gap between
    // priced modes (1018), the default of a switch (4006), the early mode test (1001, 1017) and a
    // negative mode (4001).
    for (const Case c : {Case{"4004", 3}, Case{"4002", 2}, Case{"1018", 1}, Case{"4006", 2}, Case{"1001", 2},
                         Case{"1017", 2}, Case{"4001", -1}}) {
        const auto r = zorva::resourceCost(k48k32, withMode(costConfig(c.id, 2, 2), c.mode));
        EXPECT_EQ(r, zero) << c.id << " mode " << c.mode << ": " << describe(r);
    }
}

TEST(ZorvaCostModel, InputObjectCountsItsOutputBuffersAsDeviceInputs)
{
    const auto in = zorva::resourceCost(k48k32, costConfig("1001", 0, 2));
    // The load counts input buffers and this object has none, so it costs no cycles although it
    // reads two device inputs.
    EXPECT_EQ(in.cycles, 0u);
    EXPECT_EQ(in.inputs, 2u);
    EXPECT_EQ(in.outputs, 0u);
    const auto out = zorva::resourceCost(k48k32, withMode(costConfig("1001", 3, 0), 1));
    EXPECT_GT(out.cycles, 0u);
    EXPECT_EQ(out.inputs, 0u);
    EXPECT_EQ(out.outputs, 3u);
}

TEST(ZorvaCostModel, TypeIdMustBeTheExactDecimalText)
{
    // Apart from 1234 and the empty text, these are spellings a number parser might read as 1000.
    // The lookup must refuse them all.
    for (const char* id : {"1234", "01000", " 1000", "1000 ", "+1000", ""}) {
        try {
            zorva::resourceCost(k48k32, costConfig(id, 2, 1));
            ADD_FAILURE() << "TypeId \"" << id << "\" was priced";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "specified DSP object ID not found") << id;
        }
    }
}

TEST(ZorvaCostModel, ModeHeldAsTextIsATypeMismatch)
{
    auto config = costConfig("4004", 2, 2);
    config.Properties.emplace("Mode", XModel::Variant(std::string("1")));
    try {
        zorva::resourceCost(k48k32, config);
        ADD_FAILURE() << "a text Mode was read";
    } catch (const std::invalid_argument& e) {
        // An unknown id throws the same exception type, so the message is what shows that the
        // failure came from reading the mode and not from the lookup.
        EXPECT_STREQ(e.what(), "type mismatch");
    }
}

// Each row's load in double precision, written out from the fitted
// constants, against the model's single-precision evaluation.
struct LoadCase {
    const char* id;
    int mode, inputs, outputs, elements;
    double expectedMillions; // at 48 kHz, blocks of 32
};

// The block size of 32 is built in, so these helpers match the model only for settings with that
// block size.
double ex(double k) { return std::exp(k * 32.0); }
// Mirrors linearInputs at 48 kHz, where the rate ratio is 1.
double lin(double k, double a, double b, double c, double d, int n) { return (ex(k) * a + b) * (n * c + d); }
// Mirrors powerInputs with its arguments in the same order, so constants can be compared side by
// side with the model.
double pw(double q, double g, double k, double a, double b, int n) { return std::pow(n, g) * q * (ex(k) * a + b); }
double eq(int n, int elements) { return (elements * 0.17 + 0.84) * pw(0.64, 0.99, -0.16, 19.98, 3.23, n); }

TEST(ZorvaCostModel, EachRowFollowsItsFormula)
{
    // Holds each table id except 5002, which has no load, and each priced mode of rows with
    // several. In the 1014 case the 32 is 8 * 4 cross points and only by chance equals the block
    // size.
    const LoadCase cases[] = {
        {"1000", 0, 3, 1, 0, 3 * (std::pow(0.81, 32 - 14.15) + 2.14)},
        {"4014", 0, 2, 2, 0, lin(-0.13, 35.86, 3.71, 0.19, 0.86, 2)},
        {"1001", 0, 4, 0, 0, 4 * (ex(-0.13) * 7.7 + 0.776)},
        {"1001", 1, 4, 0, 0, 4 * (ex(-0.13) * 4.54 + 0.47)},
        {"1002", 0, 2, 2, 5, eq(2, 5)},
        {"4002", 0, 2, 1, 0, lin(-0.13, 15.5, 1.93, 0.17, 0.81, 2)},
        {"4002", 1, 2, 1, 0, lin(-0.16, 25.24, 2.06, 0.19, 0.84, 2)},
        {"1011", 0, 6, 0, 0, lin(-0.18, 25.23, 2.24, 0.54, 0.52, 6)},
        {"1014", 0, 8, 4, 0, (ex(-0.15) * 21.38 + 2.31) * (32 * 0.03 + 1.15)},
        {"1017", 0, 0, 3, 0, 3 * (std::pow(0.88, 32 - 21.62) + 1.8)},
        {"1017", 1, 0, 3, 0, 3 * (ex(-0.1) * 3.66 + 1.28)},
        {"1018", 0, 0, 2, 0, 2 * (std::pow(0.9, 32 - 23.81) + 3.55)},
        {"1018", 2, 0, 2, 0, 2 * (ex(-0.125) * 22.64 + 9.27)},
        {"1019", 0, 4, 4, 0, lin(-0.21, 27.71, 0.99, 0.05, 0.92, 4)},
        {"1024", 0, 2, 2, 0, lin(-0.14, 16.49, 1.89, 0.05, 1.0, 2)},
        {"4008", 0, 1, 3, 0, lin(-0.13, 71.47, 24.91, 0.91, 0.09, 1)},
        {"1031", 0, 2, 2, 10, eq(2, 10)},
        {"1030", 0, 1, 1, 31, eq(1, 31)},
        {"2014", 0, 1, 1, 0, eq(1, 0)},
        {"4010", 0, 2, 2, 3, eq(2, 3)},
        {"1016", 0, 8, 8, 0, eq(8, 0)},
        {"4003", 0, 2, 2, 0, eq(2, 0)},
        {"4009", 0, 2, 2, 0, eq(2, 0)},
        {"4004", 0, 2, 2, 0, lin(-0.13, 32.77, 13.11, 0.78, 0.2, 2)},
        {"4004", 1, 2, 2, 0, lin(-0.13, 36.21, 13.64, 0.2, 0.78, 2)},
        {"4004", 2, 2, 2, 0, lin(-0.13, 35.9, 13.42, 0.05, 0.95, 2)},
        {"4005", 0, 3, 3, 0, pw(0.64, 0.98, -0.13, 28.22, 5.78, 3)},
        {"4005", 1, 3, 3, 0, lin(-0.13, 30.71, 5.75, 0.14, 0.87, 3)},
        {"4005", 2, 3, 3, 0, lin(-0.15, 35.53, 6.62, 0.13, 0.84, 3)},
        {"4006", 0, 4, 4, 0, pw(0.63, 0.96, -0.13, 20.73, 3.48, 4)},
        {"4006", 1, 4, 4, 0, pw(0.47, 0.95, -0.12, 20.62, 3.37, 4)},
        {"1006", 0, 2, 2, 0, lin(-0.16, 16.47, 3.65, 0.65, 0.34, 2)},
        {"1614", 0, 2, 2, 100, pw(0.56, 0.94, -0.13, 6.17, 0.99, 2)},
        {"4001", 0, 2, 2, 0, lin(-0.13, 30.72, 8.35, 0.83, 0.2, 2)},
        {"4001", 1, 2, 2, 0, lin(-0.14, 33.9, 10.1, 0.21, 0.77, 2)},
        {"4001", 2, 2, 2, 0, lin(-0.13, 30.59, 8.34, 0.15, 0.84, 2)},
        {"1021", 0, 2, 4, 0, 2 * (ex(-0.13) * 7.04 + 0.75)},
        {"4012", 0, 4, 1, 0, eq(4, 0)},
        {"4013", 0, 4, 4, 0, eq(4, 0)},
        {"5000", 0, 2, 1, 0, eq(2, 0)},
        {"5001", 0, 1, 1, 0, eq(1, 0)},
    };
    for (const auto& c : cases) {
        auto config = withMode(costConfig(c.id, c.inputs, c.outputs), c.mode);
        // Given to each row; those that do not use elements must come out the same regardless.
        config.Properties.emplace("NumElements", XModel::Variant(c.elements));
        const auto r = zorva::resourceCost(k48k32, config);
        // The tolerance is ten cycles per million, one part in 100,000: about 53 cycles for a load
        // of 5.3 million.
        EXPECT_NEAR(static_cast<double>(r.cycles), c.expectedMillions * 1e6, c.expectedMillions * 10.0)
            << c.id << " mode " << c.mode;
        EXPECT_EQ(r.version, 0u) << c.id;
        EXPECT_EQ(r.wiringMemory, 0u) << c.id;
    }
}

TEST(ZorvaCostModel, EveryIdOfTheTableIsPricedAndMatchedFirst)
{
    for (const auto& [id, function] : zorva::objectCostTable) {
        const auto r = zorva::resourceCost(k48k32, costConfig(std::to_string(id), 1, 1));
        const auto input = XModel::makeObjectCostInput(costConfig(std::to_string(id), 1, 1), 0);
        // Calls the row's function directly and compares it with the looked-up price. Were an id
        // listed twice with different loads, the second row would fail here, since resourceCost
        // stops at the first.
        EXPECT_EQ(r.cycles, function(k48k32, input, zorva::kProcessingLoad)) << id;
    }
}

TEST(ZorvaCostModel, LoadScalesByTheRealRateRatio)
{
    const auto config = costConfig("1000", 2, 1);
    const double at48 = static_cast<double>(zorva::resourceCost({48000, 32}, config).cycles);
    const double at441 = static_cast<double>(zorva::resourceCost({44100, 32}, config).cycles);
    const double at882 = static_cast<double>(zorva::resourceCost({88200, 32}, config).cycles);
    const double at96 = static_cast<double>(zorva::resourceCost({96000, 32}, config).cycles);
    // An integer ratio would give 0 for 44.1 kHz and 1 for 88.2 kHz instead of 0.91875 and 1.8375.
    // Two cycles cover truncation on both sides and rounding.
    EXPECT_NEAR(at441, at48 * 44100.0 / 48000.0, 2.0);
    EXPECT_NEAR(at882, at48 * 88200.0 / 48000.0, 2.0);
    EXPECT_NEAR(at96, at48 * 2.0, 2.0);
    // The memory fields do not depend on the rate.
    auto comp = costConfig("1614", 2, 2);
    comp.Properties.emplace("NumElements", XModel::Variant(100));
    // The same (256 + 2) * 2 as at 48 kHz.
    EXPECT_EQ(zorva::resourceCost({44100, 32}, comp).coefficientMemory, 516u);
}

TEST(ZorvaCostModel, DelayCompensationWithNoLengthKeepsTheFixedWords)
{
    auto config = costConfig("1614", 3, 3);
    config.Properties.emplace("NumElements", XModel::Variant(-40));
    // 32 - 40 is below one sample, so the line is 0 and each of the 3 inputs keeps 2 words.
    EXPECT_EQ(zorva::resourceCost(k48k32, config).coefficientMemory, 6u);
}

TEST(ZorvaCostModel, ToCyclesTruncatesAndRefusesNegativeLoads)
{
    EXPECT_EQ(zorva::toCycles(-0.5), 0u);
    EXPECT_EQ(zorva::toCycles(0.0), 0u);
    // The product is 1000000.9, and the fraction is dropped, not rounded up.
    EXPECT_EQ(zorva::toCycles(1.0000009), 1000000u);
    EXPECT_EQ(zorva::toCycles(4.3265), 4326500u);
    EXPECT_EQ(zorva::toCycles(std::nan("")), 0u);
    EXPECT_EQ(zorva::toCycles(1e300), UINT64_MAX);
}

TEST(ZorvaCostModel, SumsWithObjectCostsStayAtTheCap)
{
    const auto adder = zorva::resourceCost(k48k32, costConfig("1000", 2, 1));
    const XModel::DspCostRecord empty;
    // The adder adds version 0, so the capped sum comes from the default version of the empty
    // record alone.
    EXPECT_EQ((empty + adder).version, XModel::DspCostRecord::kCap);
    XModel::DspCostRecord big;
    big.version = 0;
    big.cycles = XModel::DspCostRecord::kCap - 1;
    // One below the cap plus some 4.3 million cycles must stop at 2^50, written out here so that a
    // changed kCap is noticed.
    EXPECT_EQ((big + adder).cycles, 1125899906842624u);
}

} // namespace
