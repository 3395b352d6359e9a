/*
 * Adds cost records field by field in 64-bit unsigned arithmetic, through two helpers that keep
 * each result at or below kCap, whatever the operands held.
 */
#include "Compiler/Core/DspCostRecord.h"

#include <algorithm>

namespace XModel {

namespace {
std::uint64_t cappedSum(std::uint64_t a, std::uint64_t b)
{
    // Either amount may already exceed the cap; an unsigned sum that wraps
    // lands below both.
    const std::uint64_t sum = a + b;
    // All bits set plus 5 wraps to 4, which is below a, so the cap is returned.
    if (sum < a)
        return DspCostRecord::kCap;
    return std::min(sum, DspCostRecord::kCap);
}
std::uint64_t cappedMax(std::uint64_t a, std::uint64_t b)
{
    // Both sides are capped first, so the result stays in range even for a field that was set
    // above kCap.
    return std::max(std::min(a, DspCostRecord::kCap), std::min(b, DspCostRecord::kCap));
}
} // namespace

DspCostRecord& DspCostRecord::operator+=(const DspCostRecord& b)
{
    cycles = cappedSum(cycles, b.cycles);
    parameterMemory = cappedSum(parameterMemory, b.parameterMemory);
    coefficientMemory = cappedSum(coefficientMemory, b.coefficientMemory);
    stateMemory = cappedSum(stateMemory, b.stateMemory);
    scratchMemory = cappedMax(scratchMemory, b.scratchMemory);
    meterMemory = cappedSum(meterMemory, b.meterMemory);
    externalMemory = cappedSum(externalMemory, b.externalMemory);
    wiringMemory = cappedSum(wiringMemory, b.wiringMemory);
    inputs = cappedSum(inputs, b.inputs);
    outputs = cappedSum(outputs, b.outputs);
    version = cappedMax(version, b.version);
    return *this;
}

} // namespace XModel
