#pragma once

#include <cstdint>

namespace XModel {

// The cost of an object, a graph, a framework or a whole DSP. Amounts add
// up to a cap; scratch memory, which one object at a time uses, and the cost
// model's version identifier combine by maximum.
struct DspCostRecord {
    // 2^50: the cap of every sum, and in `version` "no identifier".
    static constexpr std::uint64_t kCap = std::uint64_t{1} << 50;

    std::uint64_t cycles = 0;            // cycles per second
    std::uint64_t parameterMemory = 0;   // bytes
    std::uint64_t coefficientMemory = 0; // bytes
    std::uint64_t stateMemory = 0;       // bytes
    std::uint64_t scratchMemory = 0;     // bytes, by maximum
    std::uint64_t meterMemory = 0;       // bytes
    std::uint64_t externalMemory = 0;    // bytes
    std::uint64_t wiringMemory = 0;      // bytes of buffers
    std::uint64_t inputs = 0;            // device inputs used
    std::uint64_t outputs = 0;           // device outputs used
    std::uint64_t version = kCap;        // by maximum

    // Adds b: a capped sum in every field but scratch memory and version,
    // which take the larger of the two capped values. An empty record's
    // version is the cap, so adding one makes the sum's version the cap
    // too: a total priced partly by no known model has no identifier.
    DspCostRecord& operator+=(const DspCostRecord& b);
    DspCostRecord operator+(const DspCostRecord& b) const
    {
        DspCostRecord sum = *this;
        sum += b;
        return sum;
    }
    bool operator==(const DspCostRecord&) const = default;
};

} // namespace XModel
