#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Quintrel {

// Decides line by line what the log writes when one kind of line repeats: of
// the lines of one shape (Shape) the first `lines` of an interval are
// written, the rest of that interval are only counted, and once the interval
// is over the count comes out as one summary line, ahead of the next line of
// any shape. A peer that makes the program log one warning per message it
// sends thus fills the disk at a bounded rate, and the log still says how
// much happened.
// No clock and no output of its own: the caller gives the time with each
// line and writes what it is told to.
// Thread contract: none; the log calls it under its writer's lock.
class QNTL_API LogRepeatLimiter {
public:
    static constexpr uint64_t DefaultLines = 100;
    static constexpr uint64_t DefaultIntervalMs = 10000;
    // Shapes followed at once; a flood of ever new shapes evicts the oldest.
    static constexpr std::size_t MaxShapes = 256;

    // `lines` 0 writes every line. Counts held so far come out with the
    // next line.
    void SetLimit(uint64_t lines, uint64_t intervalMs);
    uint64_t Lines() const { return _lines; }
    uint64_t IntervalMs() const { return _intervalMs; }

    // Whether `line`, logged at `nowMs`, is to be written. `summaries` gets
    // the summary lines of the intervals that are over, to be written before
    // it (also when it is not written itself).
    bool Admit(const std::string& line, int64_t nowMs, std::vector<std::string>& summaries);

    // What makes lines one kind: the module, the code and the word after it
    // ("TCPS QN7219W TCP") when one of the first two words is a code, else
    // the line's first 64 bytes; digits after the code are '#'.
    static std::string Shape(const std::string& line);
    static std::string Summary(const std::string& shape, uint64_t suppressed, uint64_t intervalMs);

private:
    struct Burst {
        int64_t start = 0;
        uint64_t written = 0;
        uint64_t suppressed = 0;
    };
    using Bursts = std::map<std::string, Burst>;

    bool Over(const Burst& burst, int64_t nowMs) const;
    // Ends the bursts whose interval is over, with their summaries.
    void EndBursts(int64_t nowMs, std::vector<std::string>& summaries);
    void Evict(int64_t nowMs, std::vector<std::string>& summaries);
    void Close(Bursts::iterator it, std::vector<std::string>& summaries);

    uint64_t _lines = DefaultLines;
    uint64_t _intervalMs = DefaultIntervalMs;
    Bursts _bursts;
    // The earliest end of an interval that holds suppressed lines: until
    // then no burst needs looking at.
    int64_t _nextEnd = std::numeric_limits<int64_t>::max();
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::LogRepeatLimiter;
