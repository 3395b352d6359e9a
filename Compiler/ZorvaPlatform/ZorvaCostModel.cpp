/*
 * Prices one DSP object from closed-form fits in block size, sample rate, channel or element
 * counts and mode. resourceCost finds the row whose id matches the TypeId, reads the configuration
 * once, then calls that row's cost function once per CostKind and stores each answer through
 * fieldOf. The small formula helpers yield millions of cycles per second, which toCycles turns
 * into whole cycles as the last step of each load. A cost function answers 0 for a kind or mode it
 * has no amount for, so a row needs no error path. Nothing here keeps state between calls.
 */
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

// This unit is built without contraction of multiplies and adds and without
// fast math: the fitted formulas are evaluated in single precision in the
// order written, and a fused multiply-add moves loads across the truncation
// to whole cycles.

namespace zorva {

namespace {

using XModel::DspObjectCostInput;
using XModel::DspSettings;

// The formulas were fitted at multiples of 48 kHz; the load scales by the
// real ratio so that 44.1 kHz is not priced at nothing and 88.2 kHz not as
// 48 kHz.
double rateRatio(const DspSettings& s) { return static_cast<double>(s.sampleRate) / 48000.0; }

// With the negative k used by the rows this decays toward 0 as blocks grow, leaving the constant
// added by the caller as the floor. At k = -0.13 and a block of 32 it is e^-4.16, about 0.0156.
float blockExp(float k, const DspSettings& s) { return expf(k * static_cast<float>(s.blockSize)); }

// The same decay written as a power, for b below 1. The exponent is the block size less c, so it
// is negative for blocks shorter than c and the result then exceeds 1. For b = 0.81, c = 14.15 and
// a block of 32 it is 0.81^17.85, about 0.0233.
float blockPow(float b, float c, const DspSettings& s) { return powf(b, static_cast<float>(s.blockSize) - c); }

// Per channel: x for each of n channels.
double perChannel(float x, const DspSettings& s, std::int32_t n)
{
    // Rate ratio and channel count are multiplied in double and narrowed once, then the product
    // with x is taken in float. Regrouping these casts can change the last bits and so the
    // truncated cycle count. No channels give a load of 0.
    return static_cast<double>(x * static_cast<float>(rateRatio(s) * static_cast<double>(n)));
}

// Linear in the inputs.
double linearInputs(const DspSettings& s, const DspObjectCostInput& in, float k, float a, float b, float c, float d)
{
    // The part that depends on block size and rate, common to all inputs.
    const float perBlock = (blockExp(k, s) * a + b) * static_cast<float>(rateRatio(s));
    // d is the share that stays with no inputs at all, c the share of each input. For the AGC
    // constants with 2 inputs and a block of 32 at 48 kHz: about 4.27 times (2 * 0.19 + 0.86 =
    // 1.24), about 5.29 million cycles.
    const float inputs = static_cast<float>(in.inputCount) * c + d;
    return static_cast<double>(perBlock * inputs);
}

// A power of the inputs, in double precision.
double powerInputs(const DspSettings& s, const DspObjectCostInput& in, float q, float g, float k, float a, float b)
{
    // Single precision as in linearInputs; only the power of the input count and its product with
    // this factor are taken in double.
    const float perBlock = (blockExp(k, s) * a + b) * static_cast<float>(rateRatio(s));
    // Unlike the linear fit there is no fixed share: with g above 0, no inputs give 0. A negative
    // count with a fractional g gives NaN, which toCycles turns into 0.
    return (std::pow(static_cast<double>(in.inputCount), static_cast<double>(g)) * static_cast<double>(q)) *
           static_cast<double>(perBlock);
}

// The element count scales a power-law load, so inputs and elements multiply rather than add.
double equalizerLoad(const DspSettings& s, const DspObjectCostInput& in)
{
    // With no elements the factor is still 0.84, so an object with inputs is not free; 5 elements
    // give 1.69.
    const float elements = static_cast<float>(in.elementCount) * 0.17f + 0.84f;
    return static_cast<double>(elements) * powerInputs(s, in, 0.64f, 0.99f, -0.16f, 19.98f, 3.23f);
}

double matrixLoad(const DspSettings& s, const DspObjectCostInput& in)
{
    // 64 bits: a product of two buffer counts must not overflow.
    const auto crossPoints = static_cast<std::int64_t>(in.inputCount) * in.outputCount;
    // Falls toward 2.31 as blocks grow. For 8 inputs and 4 outputs at 48 kHz in blocks of 32 it is
    // about 2.49, and the 32 cross points give 32 * 0.03 + 1.15 = 2.11, so the load is about 5.25
    // million cycles. The 1.15 remains when either count is 0.
    const float perBlock = blockExp(-0.15f, s) * 21.38f + 2.31f;
    return static_cast<double>(perBlock) * ((static_cast<double>(crossPoints) * 0.03 + 1.15) * rateRatio(s));
}

// Clamps before the cast, since -1 converted directly would become 2^64 - 1.
std::uint64_t count(std::int64_t n) { return n < 0 ? 0 : static_cast<std::uint64_t>(n); }

// The load is an argument and so is computed for each kind asked for, then dropped unless the kind
// is the processing load. This suits rows without memory or device counts.
std::uint64_t loadOnly(int kind, double load) { return kind == kProcessingLoad ? toCycles(load) : 0; }

// The constants of a load linear in the inputs.
struct LinearFit {
    // Order matters, as the tables fill these by position: k, a and b shape the block factor, c is
    // the share per input and d the fixed share.
    float k, a, b, c, d;
};

// A row with a linear load for each of the modes 0 to N - 1; other modes
// cost nothing.
template <std::size_t N>
std::uint64_t linearByMode(const DspSettings& s, const DspObjectCostInput& in, int kind, const LinearFit (&byMode)[N])
{
    // The sign is tested before the cast to an unsigned type. N comes from the array itself, so a
    // fit appended to a table makes its mode valid without a change here.
    if (kind != kProcessingLoad || in.mode < 0 || static_cast<std::size_t>(in.mode) >= N)
        return 0;
    const LinearFit& f = byMode[in.mode];
    return toCycles(linearInputs(s, in, f.k, f.a, f.b, f.c, f.d));
}

std::uint64_t adderCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // Counts input buffers and ignores outputs: two inputs at 48 kHz in blocks of 32 give 2 *
    // (0.0233 + 2.14), about 4.3265 million cycles.
    return kind == kProcessingLoad ? toCycles(perChannel(blockPow(0.81f, 14.15f, s) + 2.14f, s, in.inputCount)) : 0;
}

std::uint64_t agcCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    return kind == kProcessingLoad ? toCycles(linearInputs(s, in, -0.13f, 35.86f, 3.71f, 0.19f, 0.86f)) : 0;
}

std::uint64_t audioIoCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // Rejects other modes ahead of the switch, so that they report no device channels either.
    if (in.mode != 0 && in.mode != 1)
        return 0;
    switch (kind) {
    case kProcessingLoad: {
        const float x = in.mode == 0 ? blockExp(-0.13f, s) * 7.7f + 0.776f : blockExp(-0.13f, s) * 4.54f + 0.47f;
        // Both modes are priced by input buffers, so a mode 0 object with output buffers alone
        // reports device inputs but no cycles.
        return toCycles(perChannel(x, s, in.inputCount));
    }
    // An input object reads device inputs into its output buffers, an
    // output object writes its input buffers to device outputs.
    case kDeviceInputs:
        return count(in.outputCount);
    case kDeviceOutputs:
        return count(in.inputCount);
    default:
        return 0;
    }
}

std::uint64_t equalizerCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    return kind == kProcessingLoad ? toCycles(equalizerLoad(s, in)) : 0;
}

std::uint64_t duckerCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // Indexed by mode, so the order of the two fits is part of the model.
    static constexpr LinearFit byMode[] = {{-0.13f, 15.5f, 1.93f, 0.17f, 0.81f}, {-0.16f, 25.24f, 2.06f, 0.19f, 0.84f}};
    return linearByMode(s, in, kind, byMode);
}

std::uint64_t levelMonitorCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    return loadOnly(kind, linearInputs(s, in, -0.18f, 25.23f, 2.24f, 0.54f, 0.52f));
}

std::uint64_t matrixCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    return loadOnly(kind, matrixLoad(s, in));
}

std::uint64_t noiseGeneratorCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // The memory kinds below are tied to a known mode too; without this test an unknown mode would
    // still report the fixed words.
    if (in.mode != 0 && in.mode != 1)
        return 0;
    switch (kind) {
    case kProcessingLoad: {
        const float x = in.mode == 0 ? blockPow(0.88f, 21.62f, s) + 1.8f : blockExp(-0.1f, s) * 3.66f + 1.28f;
        return toCycles(perChannel(x, s, in.outputCount));
    }
    // One word each, however many outputs there are.
    case kParameterMemory:
    case kStateMemory:
        return 1;
    case kCoefficientMemory:
        // One coefficient per output in mode 0 and four in mode 1, plus one for the object: 3
        // outputs need 4 or 13. The count is widened before the multiplication so that four times
        // a large count cannot overflow 32 bits.
        return count((in.mode == 0 ? 1 : 4) * static_cast<std::int64_t>(in.outputCount) + 1);
    default:
        return 0;
    }
}

std::uint64_t toneGeneratorCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    if (kind != kProcessingLoad)
        return 0;
    // Mode 1 falls to the default and costs nothing although it lies between two priced modes, and
    // the two shapes differ, so a LinearFit table would not serve.
    switch (in.mode) {
    case 0: return toCycles(perChannel(blockPow(0.9f, 23.81f, s) + 3.55f, s, in.outputCount));
    case 2: return toCycles(perChannel(blockExp(-0.125f, s) * 22.64f + 9.27f, s, in.outputCount));
    default: return 0;
    }
}

std::uint64_t routerCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    return loadOnly(kind, linearInputs(s, in, -0.21f, 27.71f, 0.99f, 0.05f, 0.92f));
}

std::uint64_t volumeCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // The fixed share dominates: the input factor is 1.05 for one input and reaches only 2.0 at
    // twenty.
    return loadOnly(kind, linearInputs(s, in, -0.14f, 16.49f, 1.89f, 0.05f, 1.0f));
}

std::uint64_t crossoverCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // Nearly proportional to the inputs: the factor is 1.0 for one input and 3.73 for four. Output
    // buffers do not enter.
    return loadOnly(kind, linearInputs(s, in, -0.13f, 71.47f, 24.91f, 0.91f, 0.09f));
}

std::uint64_t compressorCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    // Modes 0 to 2 in order. Mode 1 with 2 inputs at 48 kHz in blocks of 32 gives about 14.21 *
    // 1.18, or 16.76 million cycles.
    static constexpr LinearFit byMode[] = {{-0.13f, 32.77f, 13.11f, 0.78f, 0.2f},
                                           {-0.13f, 36.21f, 13.64f, 0.2f, 0.78f},
                                           {-0.13f, 35.9f, 13.42f, 0.05f, 0.95f}};
    return linearByMode(s, in, kind, byMode);
}

std::uint64_t expanderCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    if (kind != kProcessingLoad)
        return 0;
    // Mode 0 follows a power of the inputs and the other two a line, which is why this row
    // switches instead of using linearByMode.
    switch (in.mode) {
    case 0: return toCycles(powerInputs(s, in, 0.64f, 0.98f, -0.13f, 28.22f, 5.78f));
    case 1: return toCycles(linearInputs(s, in, -0.13f, 30.71f, 5.75f, 0.14f, 0.87f));
    case 2: return toCycles(linearInputs(s, in, -0.15f, 35.53f, 6.62f, 0.13f, 0.84f));
    default: return 0;
    }
}

std::uint64_t gateCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    if (kind != kProcessingLoad)
        return 0;
    switch (in.mode) {
    case 0: return toCycles(powerInputs(s, in, 0.63f, 0.96f, -0.13f, 20.73f, 3.48f));
    case 1: return toCycles(powerInputs(s, in, 0.47f, 0.95f, -0.12f, 20.62f, 3.37f));
    default: return 0;
    }
}

std::uint64_t delayCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    switch (kind) {
    case kProcessingLoad: return toCycles(linearInputs(s, in, -0.16f, 16.47f, 3.65f, 0.65f, 0.34f));
    case kParameterMemory: return count(in.inputCount);
    default: return 0;
    }
}

std::uint64_t delayCompCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    switch (kind) {
    case kProcessingLoad: return toCycles(powerInputs(s, in, 0.56f, 0.94f, -0.13f, 6.17f, 0.99f));
    case kParameterMemory: return count(in.inputCount);
    case kCoefficientMemory: {
        // A line of a power of two holding a block and the elements. A
        // length below one sample (a negative element count) holds nothing
        // but the two fixed words, rather than taking the logarithm of zero.
        const float length = static_cast<float>(s.blockSize) + static_cast<float>(in.elementCount);
        // Stays 0 for a length below one sample, leaving the two fixed words per input.
        std::int64_t line = 0;
        if (length >= 1.0f) {
            // Truncation gives the exponent of the largest power of two not above the length, and
            // the next line goes one higher. A length of 132 gives 7 and a line of 256; exactly
            // 128 also gives 256, so the line is longer than the length.
            const auto t = static_cast<std::int64_t>(log2f(length));
            line = static_cast<std::int64_t>(std::pow(2.0, static_cast<double>(t + 1)));
        }
        return count((line + 2) * in.inputCount);
    }
    default: return 0;
    }
}

std::uint64_t limiterCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    static constexpr LinearFit byMode[] = {{-0.13f, 30.72f, 8.35f, 0.83f, 0.2f},
                                           {-0.14f, 33.9f, 10.1f, 0.21f, 0.77f},
                                           {-0.13f, 30.59f, 8.34f, 0.15f, 0.84f}};
    return linearByMode(s, in, kind, byMode);
}

std::uint64_t splitterCost(const DspSettings& s, const DspObjectCostInput& in, int kind)
{
    return kind == kProcessingLoad ? toCycles(perChannel(blockExp(-0.13f, s) * 7.04f + 0.75f, s, in.inputCount)) : 0;
}

// No object of this system carries id 5002: it is priced at nothing.
std::uint64_t unusedIdCost(const DspSettings&, const DspObjectCostInput&, int) { return 0; }

// Each CostKind must appear here once, since a kind left out keeps whatever a default record
// holds. That matters for the version, which the cost functions return as 0 but a default record
// does not start with.
const CostKind kRecordKinds[] = {kProcessingLoad,   kParameterMemory, kCoefficientMemory, kStateMemory,
                                 kScratchMemory,    kMeterMemory,     kExternalMemory,    kDeviceInputs,
                                 kDeviceOutputs,    kVersionIdentifier};

// Returns a reference so that resourceCost can assign through it; the record must outlive the use.
std::uint64_t& fieldOf(XModel::DspCostRecord& r, CostKind kind)
{
    switch (kind) {
    case kProcessingLoad: return r.cycles;
    case kParameterMemory: return r.parameterMemory;
    case kCoefficientMemory: return r.coefficientMemory;
    case kStateMemory: return r.stateMemory;
    case kScratchMemory: return r.scratchMemory;
    case kMeterMemory: return r.meterMemory;
    case kExternalMemory: return r.externalMemory;
    case kDeviceInputs: return r.inputs;
    case kDeviceOutputs: return r.outputs;
    case kVersionIdentifier: return r.version;
    }
    // Reached only by a value that is no enumerator, such as 8 or 10, which the enum skips. With
    // no default case above, a compiler can warn when a new kind lacks a field.
    throw std::logic_error("cost kind without a record field");
}

} // namespace

// Goes through matrixCost rather than repeating the formula, so the figure equals the cycles of
// row 1014 for the same counts. The id set here is not read by matrixCost.
std::uint64_t matrixMixerCycles(const DspSettings& settings, std::int32_t inputs, std::int32_t outputs)
{
    DspObjectCostInput in;
    in.objectId = 1014;
    in.inputCount = inputs;
    in.outputCount = outputs;
    return matrixCost(settings, in, kProcessingLoad);
}

// The size is also part of the declaration in the header, so both change with a new row. A size
// larger than the list would leave rows with id 0 and a null function.
const std::array<std::pair<std::int32_t, ObjectCostFunction>, 31> objectCostTable = {{
    {1000, adderCost},         {4014, agcCost},         {1001, audioIoCost},     {1002, equalizerCost},
    {4002, duckerCost},        {1011, levelMonitorCost}, {1014, matrixCost},     {1017, noiseGeneratorCost},
    {1018, toneGeneratorCost}, {1019, routerCost},      {1024, volumeCost},      {4008, crossoverCost},
    {1031, equalizerCost},     {1030, equalizerCost},   {2014, equalizerCost},   {4010, equalizerCost},
    {1016, equalizerCost},     {4003, equalizerCost},   {4009, equalizerCost},   {4004, compressorCost},
    {4005, expanderCost},      {4006, gateCost},        {1006, delayCost},       {1614, delayCompCost},
    {4001, limiterCost},       {1021, splitterCost},    {4012, equalizerCost},   {4013, equalizerCost},
    {5000, equalizerCost},     {5001, equalizerCost},   {5002, unusedIdCost},
}};

std::uint64_t toCycles(double load)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends
    // here.
    if (!(load >= 0.0))
        return 0;
    const double cycles = load * 1000000.0;
    // 2^64 and beyond, which no uint64 holds, saturate.
    if (cycles >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    // The value now lies between 0 and 2^64, where the cast is defined; outside that range it
    // would be undefined behaviour.
    return static_cast<std::uint64_t>(cycles);
}

XModel::DspCostRecord resourceCost(const DspSettings& settings, const XModel::DspObjectConfig& config)
{
    ObjectCostFunction cost = nullptr;
    for (const auto& [id, function] : objectCostTable) {
        // Compares text rather than parsing the TypeId, because a parser could accept a sign,
        // blanks or leading zeros.
        if (config.TypeId == std::to_string(id)) {
            cost = function;
            break;
        }
    }
    if (!cost)
        throw std::invalid_argument("specified DSP object ID not found");
    // Read after the lookup, so an unknown id is reported before any trouble in the properties,
    // and read once for all kinds.
    const auto input = XModel::makeObjectCostInput(config, 0);
    XModel::DspCostRecord record;
    for (CostKind kind : kRecordKinds)
        fieldOf(record, kind) = cost(settings, input, kind);
    // Wiring has no CostKind, so no cost function can supply it.
    record.wiringMemory = 0;
    return record;
}

} // namespace zorva
