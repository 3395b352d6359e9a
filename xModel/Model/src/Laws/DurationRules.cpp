/*
 * Writes, reads and steps durations with free functions that keep no state between calls. read
 * only classifies a text as a bare number, a number with a unit, or invalid with a reason.
 * readFloat and readDouble act on that: they take the number as it stands, multiply it by the
 * unit's factor, or let the law's generic parser answer and log why.
 */
#include "Laws/DurationRules.h"

#include "Laws/ControlLaw.h"
#include "Laws/LawNumbers.h"
#include "Log/Log.h"
#include "Values/ValueText.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace XModel::durationrules {

namespace {

// True from magnitude 1 upwards, for either sign. The conversion saturates, so 3e9 still counts as
// whole; NaN does not.
bool whole(double x)
{
    return lawnumbers::truncSaturating<std::int32_t>(x) != 0;
}

bool isPrefixOf(std::string_view word, std::string_view of)
{
    return word.size() <= of.size() && of.substr(0, word.size()) == word;
}

// A typed word matches when it is a prefix of word and has at least minLength letters.
struct UnitWord {
    std::string_view word;
    std::size_t minLength;
    int unit;
};

// The first match wins, so order matters: "m" and "mi" are minutes because "mins" comes first,
// while "ms" falls through to "msecs". The five-letter minimum accepts "milli" and "micro" but
// leaves "mil" unknown.
constexpr UnitWord kWords[] = {
    {"mins", 0, Minutes},        {"secs", 0, Seconds},          {"msecs", 0, Milliseconds},
    {"usecs", 0, Microseconds},  {"millisecs", 5, Milliseconds}, {"microsecs", 5, Microseconds},
};

// Factor of a unit in the unit of each kind (minutes, seconds, ms).
constexpr double kFactors[3][3] = {
    {1.0, 60.0, 60000.0},
    {1.0 / 60.0, 1.0, 1000.0},
    {1.0 / 60000.0, 0.001, 1.0},
};

} // namespace

std::string text(double v, int kind, std::string (*number)(double))
{
    switch (kind) {
    case Minutes: return whole(v) ? number(v) + " m" : number(v * 60) + " s";
    case Seconds:
        if (whole(v))
            return number(v) + " s";
        // Microseconds are the last resort, so 0 seconds shows as "0.00 us".
        return whole(v * 1000) ? number(v * 1000) + " ms" : number(v * 1000000) + " us";
    case Milliseconds: return whole(v) ? number(v) + " ms" : number(v * 1000) + " us";
    default: return number(0) + " s";
    }
}

Reading read(const std::string& text)
{
    // The outcome starts as Invalid, so the early returns only have to give a reason.
    Reading r;
    std::size_t i = 0;
    while (i < text.size() && lawnumbers::isBlank(text[i]))
        ++i;
    if (i == text.size()) {
        r.reason = "blank";
        return r;
    }
    // Parsing starts at the beginning of the text, not at i, so the count includes any leading
    // blanks and can serve as an index below.
    const std::int32_t used = parseDouble(r.number, text);
    if (used == 0) {
        r.reason = "no number";
        return r;
    }
    if (std::isinf(r.number) && !text.empty()) {
        // strtod answers HUGE_VAL for a number beyond the double range; an
        // explicit "inf" is taken as it is written.
        const std::string_view digits = std::string_view(text).substr(i);
        const std::size_t s = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
        if (digits.size() > s && (lawnumbers::isDigit(digits[s]) || digits[s] == '.')) {
            r.reason = "number out of range";
            return r;
        }
    }
    i = static_cast<std::size_t>(used);
    while (i < text.size() && lawnumbers::isBlank(text[i]))
        ++i;
    // Anything but a letter after the number is ignored, and the number stays in the law's own
    // unit.
    if (i == text.size() || !lawnumbers::isLetter(text[i])) {
        r.outcome = Reading::Number;
        return r;
    }
    std::size_t end = i;
    while (end < text.size() && lawnumbers::isLetter(text[end]))
        ++end;
    std::string word = text.substr(i, end - i);
    // The table is in lower case; this lets "MINS" match.
    makeLower(word);
    for (const UnitWord& w : kWords) {
        if (word.size() >= w.minLength && isPrefixOf(word, w.word)) {
            r.outcome = Reading::WithUnit;
            r.unit = w.unit;
            return r;
        }
    }
    r.reason = "unknown unit \"" + word + "\"";
    return r;
}

double factor(int unit, int kind)
{
    if (kind < 0 || kind > 2)
        return 0.0;
    // Microseconds have no row in kFactors, so this test must precede the lookup. Their factor
    // comes from the milliseconds row: for seconds, 0.001 / 1000.
    if (unit == Microseconds)
        return kFactors[Milliseconds][kind] / 1000;
    // The row is the typed unit, the column the law's kind: "30 s" in a minutes law is 30 x 1/60 =
    // 0.5.
    return kFactors[unit][kind];
}

float factorFloat(int unit, int kind)
{
    if (kind < 0 || kind > 2)
        return 0.0f;
    if (unit == Microseconds)
        return static_cast<float>(kFactors[Milliseconds][kind]) / 1000;
    return static_cast<float>(kFactors[unit][kind]);
}

float step(int count, float step, float lo, float hi, float value)
{
    if (step != 0)
        return lawnumbers::toFloatSaturating(value + static_cast<double>(count) * step);
    // A range starting at 0 has no finite ratio, so both ends and the value are shifted by a small
    // offset, which is taken off again at the end.
    const float c = lo == 0 ? 0.000001f : 0.0f;
    const float ratio = (hi + c) / (lo + c);
    // The power 0.05 is the twentieth root, so twenty steps multiply by the whole ratio.
    const float d = std::pow(std::pow(ratio, 0.05f), static_cast<float>(count));
    return (value + c) * d - c;
}

void reportInvalid(const std::string& text, const Reading& reading, double fallback)
{
    Log::globalMessage(Log::Warning, "ControlLaw",
                       "Invalid [" + text + "] = " + lawnumbers::roundedTwoDecimalsStripped(fallback) + " (" +
                           reading.reason + ")");
}

float readFloat(const std::string& text, int kind, const ControlLaw<float>& law)
{
    const Reading r = read(text);
    switch (r.outcome) {
    case Reading::Number: return lawnumbers::toFloatSaturating(r.number);
    case Reading::WithUnit: return lawnumbers::toFloatSaturating(static_cast<double>(factorFloat(r.unit, kind)) * r.number);
    case Reading::Invalid: break;
    }
    // Qualified so that the law's own override is bypassed; DurationControlLaw's calls this
    // function and would recurse.
    const float fallback = law.ControlLaw<float>::textToValue(text);
    reportInvalid(text, r, fallback);
    return fallback;
}

double readDouble(const std::string& text, int kind, const ControlLaw<double>& law)
{
    const Reading r = read(text);
    switch (r.outcome) {
    case Reading::Number: return r.number;
    case Reading::WithUnit: return factor(r.unit, kind) * r.number;
    case Reading::Invalid: break;
    }
    const double fallback = law.ControlLaw<double>::textToValue(text);
    reportInvalid(text, r, fallback);
    return fallback;
}

} // namespace XModel::durationrules
