/*
 * Turns a float kept in minutes, seconds or milliseconds into a clock-style text and back. Writing
 * splits the value into hours and smaller parts and joins those that are not zero. Reading
 * collects number and word pairs into one slot per unit, then adds the slots up in the law's own
 * unit. The kind given to the constructor steers both directions and decides what a number without
 * a word means.
 */
#include "Laws/TimeControlLaw.h"

#include "Laws/LawNumbers.h"
#include "Laws/UnitSets.h"
#include "Values/ValueText.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace XModel {

namespace {

using lawnumbers::truncSaturating;

// Only the part in the law's own unit can carry a fraction; the larger ones are whole, and parts
// smaller than that unit stay 0.
struct Parts {
    std::int32_t h = 0;
    double m = 0, s = 0, ms = 0;
};

// Takes the largest unit off first and passes the remainder down: 3725.5 seconds give h = 1,
// remainder 125.5, m = 2, s = 5.5. Truncation goes toward zero, so -30 seconds give no hours and s
// = -30. An unknown kind leaves every part 0.
Parts split(double v, std::int32_t kind)
{
    Parts p;
    switch (kind) {
    case TimeControlLaw::Minutes:
        p.h = truncSaturating<std::int32_t>(v / 60);
        // The product is formed in float and then widened, so above 2^24 the remainder can differ
        // from that of a double product.
        p.m = v - static_cast<double>(static_cast<float>(p.h) * 60.0f);
        break;
    case TimeControlLaw::Seconds: {
        p.h = truncSaturating<std::int32_t>(v / 3600);
        const double r = v - static_cast<double>(static_cast<float>(p.h) * 3600.0f);
        p.m = truncSaturating<std::int32_t>(r / 60);
        p.s = r - p.m * 60;
        break;
    }
    case TimeControlLaw::Milliseconds: {
        p.h = truncSaturating<std::int32_t>(v / 3600000);
        const double r = v - static_cast<double>(static_cast<float>(p.h) * 3600000.0f);
        p.m = truncSaturating<std::int32_t>(r / 60000);
        const double r2 = r - p.m * 60000;
        p.s = truncSaturating<std::int32_t>(r2 / 1000);
        p.ms = r2 - p.s * 1000;
        break;
    }
    default: break;
    }
    return p;
}

// The unit brings its own leading blank; the blank added here only separates parts.
void addPart(std::string& out, const std::string& number, const char* unit)
{
    if (!out.empty())
        out += ' ';
    out += number;
    out += unit;
}

std::string wholeText(double x)
{
    return lawnumbers::signedText(truncSaturating<std::int32_t>(x));
}

// The first four values index the slots in textToValue. NoSlot lies one past their end and must be
// caught before it is used as an index.
enum Slot { Hours, MinutesSlot, SecondsSlot, MillisSlot, NoSlot };

// Expects a lower-case word. An empty word means the number stood alone and counts in the law's
// own unit, so 30 in "1h 30" is minutes for kind 0.
Slot classify(const std::string& word, std::int32_t kind)
{
    if (word == "h" || word == "hr" || word == "hrs")
        return Hours;
    if ((word.empty() && kind == TimeControlLaw::Minutes) || word == "m" || word == "min" || word == "mins")
        return MinutesSlot;
    if ((word.empty() && kind == TimeControlLaw::Seconds) || word == "s" || word == "sec" || word == "secs")
        return SecondsSlot;
    if ((word.empty() && kind == TimeControlLaw::Milliseconds) || word == "ms" || word == "millisec")
        return MillisSlot;
    return NoSlot;
}

} // namespace

TimeControlLaw::TimeControlLaw(std::int32_t kind, bool withSteps)
    : ControlLaw<float>(UnitsNone(), -3.4e38f, 3.4e38f), kind_(kind)
{
    // Applies to numberFormat(); the clock texts below do not use it.
    format_.precision = 1;
    if (!withSteps)
        return;
    if (kind == Minutes || kind == Seconds) {
        addStep(60, 60);
    } else if (kind == Milliseconds) {
        // With these entries one step up from 150 gives 160, the step of 10 listed for 100.
        addStep(10, 1);
        addStep(100, 10);
        addStep(1000, 100);
    }
}

TimeControlLaw::~TimeControlLaw() = default;

std::string TimeControlLaw::valueToText(const float& value, const float&, const float&, bool, bool,
                                        const ControlLawStringFormat&) const
{
    const Parts p = split(valueToDouble(value), kind_);
    std::string out;
    if (p.h != 0)
        addPart(out, lawnumbers::signedText(p.h), " h");
    // Decimals are cut, not rounded, so 59.999 seconds read "59.99 s" and never "60.00 s".
    if (p.m != 0)
        addPart(out, kind_ == Minutes ? lawnumbers::truncatedTwoDecimals(p.m) : wholeText(p.m), " m");
    if (p.s != 0)
        addPart(out, kind_ == Seconds ? lawnumbers::truncatedTwoDecimals(p.s) : wholeText(p.s), " s");
    if (p.ms != 0)
        addPart(out, lawnumbers::fixedText(p.ms, 2), " ms");
    // Zero leaves no part to write, so every kind shows it in milliseconds.
    return out.empty() ? "0.00 ms" : out;
}

float TimeControlLaw::textToValue(const std::string& text) const
{
    std::string lower = text;
    makeLower(lower);
    double slots[4] = {0, 0, 0, 0};
    std::size_t pos = 0;
    const auto separates = [](char c) { return c == ',' || lawnumbers::isBlank(c); };
    // Every round takes a number or a word, or reaches the end: the loop
    // ends after at most one round per character.
    while (pos < lower.size()) {
        double n = 0.0;
        // Without a number here n stays 0 and the word alone fills its slot with 0.
        pos += static_cast<std::size_t>(parseDouble(n, lower, pos));
        while (pos < lower.size() && separates(lower[pos]))
            ++pos;
        const std::size_t start = pos;
        while (pos < lower.size() && !separates(lower[pos]))
            ++pos;
        const std::string word = lower.substr(start, pos - start);
        if (pos < lower.size())
            ++pos;
        const Slot slot = classify(word, kind_);
        // One unknown word discards the slots filled so far and hands the whole text, in its
        // original case, to the base law: "1:30" has the word ":30" and reads as 1.
        if (slot == NoSlot)
            return ControlLaw<float>::textToValue(text);
        // A repeated unit replaces the earlier number: "1h 2h" is 2 hours, 120 in minutes.
        slots[slot] = n;
    }
    double sum = 0;
    switch (kind_) {
    case Minutes: sum = slots[Hours] * 60 + slots[MinutesSlot] + slots[SecondsSlot] / 60 + slots[MillisSlot] / 60000; break;
    case Seconds: sum = slots[Hours] * 3600 + slots[MinutesSlot] * 60 + slots[SecondsSlot] + slots[MillisSlot] / 1000; break;
    case Milliseconds:
        sum = slots[Hours] * 3600000 + slots[MinutesSlot] * 60000 + slots[SecondsSlot] * 1000 + slots[MillisSlot];
        break;
    default: break;
    }
    return lawnumbers::toFloatSaturating(sum);
}

} // namespace XModel
