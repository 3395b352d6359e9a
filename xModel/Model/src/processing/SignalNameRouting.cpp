/*
 * Works out crossover and selector routing from indices and counts alone, without touching any
 * object. Products are formed in 64 bits, so that large counts or positions cannot overflow before
 * the range checks.
 */
#include "processing/SignalNameRouting.h"

#include <algorithm>

namespace XModel::signalnaming {

namespace {
// Counts below 1 were already reported by their readers; here they only
// must not divide by zero.
std::int64_t atLeastOne(std::int32_t n)
{
    return n < 1 ? 1 : n;
}
} // namespace

std::vector<std::int32_t> crossoverOutputs(std::int32_t input, std::int32_t count, std::int32_t outputCount)
{
    std::vector<std::int32_t> out;
    if (input < 0)
        return out;
    const std::int64_t n = atLeastOne(count);
    const std::int64_t first = n * input;
    const std::int64_t end = std::min<std::int64_t>(first + n, outputCount);
    // The loop does not run when the block starts past the outputs: input 2 with count 3 and 4
    // outputs gives first 6 and end 4.
    for (std::int64_t i = first; i < end; ++i)
        out.push_back(static_cast<std::int32_t>(i));
    return out;
}

std::int32_t selectorGroupStart(std::int32_t output, std::int32_t slots)
{
    const std::int64_t b = atLeastOne(slots);
    return static_cast<std::int32_t>((output / b) * b);
}

std::optional<std::int32_t> selectorInputFor(std::int32_t output, std::int32_t first, std::int32_t slots,
                                             std::int32_t position, std::int32_t inputCount)
{
    if (position < 1 || output < 0 || output < first)
        return std::nullopt;
    const std::int64_t b = atLeastOne(slots);
    // With slots 2, position 2 and output 5 in the group starting at 4, this is 2 * 1 + 1 = 3.
    const std::int64_t e = b * (static_cast<std::int64_t>(position) - 1) + (output - first);
    if (e < 0 || e >= inputCount)
        return std::nullopt;
    return static_cast<std::int32_t>(e);
}

bool selectorFeeds(std::int32_t input, std::int32_t output, std::int32_t slots, std::int32_t position)
{
    if (position < 1 || output < 0)
        return false;
    const std::int64_t c = atLeastOne(slots);
    // For non-negative outputs, output % c equals the distance from selectorGroupStart, so this
    // matches selectorInputFor: 5 % 2 + 2 * 1 = 3.
    return input == (output % c) + c * (static_cast<std::int64_t>(position) - 1);
}

} // namespace XModel::signalnaming
