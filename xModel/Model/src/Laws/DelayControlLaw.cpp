/*
 * Shows and reads delays through four laws: the object itself for seconds, and three members for
 * milliseconds, feet and metres. Writing picks the law from kind_. Reading ignores kind_ and goes
 * by the word typed after the number, so a text gives the same value whichever kind is on display.
 * The unit sets are asked in a fixed order, and a word that none of them claims ends at the
 * seconds law.
 */
#include "Laws/DelayControlLaw.h"

#include "Laws/LawNumbers.h"
#include "Laws/UnitSets.h"
#include "Values/ValueText.h"

#include <cmath>
#include <string_view>

namespace XModel {

namespace {

constexpr float kMin = -3.4e38f;
constexpr float kMax = 3.4e38f;
// The word after the number is read as a stream would read it into a
// buffer of 20 characters.
constexpr std::size_t kMaxWord = 19;

// The unit word of each kind, as the seconds law's words classify it.
constexpr const char* kKindWords[] = {"s", "ms", "ft", "m"};

// The number (strtod), then the next word; empty when either is missing.
std::string wordAfterNumber(const std::string& text, std::size_t& numberEnd)
{
    // Only the count of characters used matters here; the law chosen by the word parses the number
    // again.
    double n = 0.0;
    numberEnd = static_cast<std::size_t>(parseDouble(n, text));
    if (numberEnd == 0)
        return {};
    std::size_t i = numberEnd;
    while (i < text.size() && lawnumbers::isBlank(text[i]))
        ++i;
    std::size_t end = i;
    // A slash does not end the word, so "10 ms/3.43 m" yields "ms/3.43".
    while (end < text.size() && end - i < kMaxWord && !lawnumbers::isBlank(text[end]) && text[end] != '\0')
        ++end;
    return text.substr(i, end - i);
}

} // namespace

DelayControlLaw::MsDelayControlLaw::MsDelayControlLaw() : ControlLaw<float>(UnitsMilliseconds(), kMin, kMax)
{
    // Kept seconds times this give the displayed number: 0.0125 shows as 12.5.
    scale_ = 1000;
}

float DelayControlLaw::MsDelayControlLaw::textToValue(const std::string& text) const
{
    double n = 0.0;
    std::size_t i = static_cast<std::size_t>(parseDouble(n, text));
    while (i < text.size() && lawnumbers::isBlank(text[i]))
        ++i;
    std::size_t end = i;
    while (end < text.size() && !lawnumbers::isBlank(text[end]))
        ++end;
    const std::string_view word = std::string_view(text).substr(i, end - i);
    // Holds for "s", "se", "sec", "secs" and also for no word at all, so a bare number counts as
    // seconds and is returned unscaled. Any other word goes to the generic parser, which applies
    // the scale: "10 ms" becomes 0.01.
    if (std::string_view("secs").substr(0, word.size()) == word && word.size() <= 4) {
        if (n < displayMin_)
            return min_;
        if (n > displayMax_)
            return max_;
        return static_cast<float>(n);
    }
    return ControlLaw<float>::textToValue(text);
}

DelayControlLaw::FeetDelayControlLaw::FeetDelayControlLaw() : ControlLaw<float>(UnitsFeet(), kMin, kMax) {}

std::string DelayControlLaw::FeetDelayControlLaw::valueToText(const float& value, const float&, const float&, bool,
                                                              bool, const ControlLawStringFormat&) const
{
    // Rounded to the nearest inch on the value's magnitude, so that a
    // negative delay shows as its feet and inches with a minus sign.
    const double magnitude = std::fabs(static_cast<double>(value)) + 1.0 / 24;
    // The half inch (1/24 ft) is added before the feet are split off, so an almost full foot
    // carries over instead of printing 12 inches: 11.99 becomes 12.0317, which gives 12 feet and
    // 0.38 inches, cut to 12'0".
    const std::uint32_t feet = lawnumbers::truncSaturating<std::uint32_t>(magnitude);
    const std::uint32_t inches = lawnumbers::truncSaturating<std::uint32_t>((magnitude - feet) * 12);
    // A negative value that rounds to nothing gets no sign: -0.03 shows as 0'0".
    std::string out = value < 0 && (feet != 0 || inches != 0) ? "-" : "";
    out += lawnumbers::unsignedText(feet);
    out += '\'';
    out += lawnumbers::unsignedText(inches);
    out += '"';
    return out;
}

DelayControlLaw::MetresDelayControlLaw::MetresDelayControlLaw() : ControlLaw<float>(UnitsMetres(), kMin, kMax) {}

std::string DelayControlLaw::MetresDelayControlLaw::valueToText(const float& value, const float&, const float&, bool,
                                                                bool, const ControlLawStringFormat& format) const
{
    std::string out;
    StringFormat::formatDouble(value, out, format);
    out += " m";
    return out;
}

DelayControlLaw::DelayControlLaw(std::int32_t kind) : ControlLaw<float>(UnitsSeconds(), kMin, kMax), kind_(kind) {}

DelayControlLaw::~DelayControlLaw() = default;

std::string DelayControlLaw::valueToText(const float& value, const float& lo, const float& hi, bool useMinOut,
                                         bool useMaxOut, const ControlLawStringFormat&) const
{
    // Must come before kKindWords is indexed; a kind outside the enum gives an empty text.
    if (kind_ < Seconds || kind_ > Metres)
        return {};
    // kKindWords is indexed by kind_, so its order has to follow Kind.
    const ControlLawStringFormat f(2, StringFormat::StripZeros | ControlLawStringFormat::AppendUnits,
                                   units_.prefixOf(kKindWords[kind_]), 0);
    switch (kind_) {
    // The qualified name keeps the call from coming back to this override without end.
    case Seconds: return ControlLaw<float>::valueToText(value, lo, hi, useMinOut, useMaxOut, f);
    case Milliseconds: return ms_.valueToText(value, lo, hi, useMinOut, useMaxOut, f);
    case Feet: return feet_.valueToText(value, lo, hi, useMinOut, useMaxOut, f);
    default: return metres_.valueToText(value, lo, hi, useMinOut, useMaxOut, f);
    }
}

float DelayControlLaw::textToValue(const std::string& text) const
{
    std::size_t numberEnd = 0;
    const std::string word = wordAfterNumber(text, numberEnd);
    // The first set that knows the word wins, so the order of these tests decides any word that
    // several sets share.
    if (UnitsDelayMilliseconds().knowsUnit(word))
        return ms_.textToValue(text);
    if (feet_.getUnitsFormatter().knowsUnit(word))
        return feet_.ControlLaw<float>::textToValue(text);
    if (metres_.getUnitsFormatter().knowsUnit(word))
        return metres_.ControlLaw<float>::textToValue(text);
    // Only the part before a slash is read; without one, find gives npos and substr keeps the
    // whole text.
    return ControlLaw<float>::textToValue(text.substr(0, text.find('/')));
}

} // namespace XModel
