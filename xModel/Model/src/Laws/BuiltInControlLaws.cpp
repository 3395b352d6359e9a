/*
 * Defines the table of built-in control laws, each row pairing a name with a function that makes
 * the law and the settings that go with it. Small helpers build the common kinds: plain ranges,
 * stepped numbers, decibels, free text and two-state switches. Laws with their own class are made
 * directly in their row. Building the table stores the makers without running them, so a law comes
 * into being when a row's maker is called.
 */
#include "Laws/BuiltInControlLaws.h"

#include "Laws/DelayControlLaw.h"
#include "Laws/DurationControlLaw.h"
#include "Laws/LogFreqControlLaw.h"
#include "Laws/LogicControlLaw.h"
#include "Laws/OnOffControlLaw.h"
#include "Laws/TextControlLaws.h"
#include "Laws/TimeControlLaw.h"
#include "Laws/UnitSets.h"

#include <cstdint>
#include <limits>

namespace XModel {

namespace {

using Law = std::unique_ptr<ControlLawBase>;
using S = LawRow::Settings;

// Round numbers slightly inside the range of float, whose largest finite value is about 3.403e38.
// A law with these ends turns a larger number such as 3.402e38 into 3.4e38.
constexpr float kFloatMin = -3.4e38f;
constexpr float kFloatMax = 3.4e38f;
// Also just inside the type: the largest finite double is about 1.798e308.
constexpr double kDoubleMin = -1.7e308;
constexpr double kDoubleMax = 1.7e308;
constexpr long long kLong64Min = std::numeric_limits<long long>::min();
constexpr long long kLong64Max = std::numeric_limits<long long>::max();
// These are the ends of int, as the rows that use them make int laws; the 64-bit ends are the two
// constants above.
constexpr int kLongMin = std::numeric_limits<int>::min();
constexpr int kLongMax = std::numeric_limits<int>::max();

constexpr bool P = true;  // "velmor.common." + word
// The flag is part of a law's identity. The words string, dstring, number, boolean and enum each
// appear once with P and once with W, and the two laws can differ: number is an int law under P
// and a double law under W.
constexpr bool W = false; // the word is the whole name

// Makes a plain ControlLaw, whose snapToStep leaves values as they are. The high end gets a
// default out value.
template <class T>
Law linear(UnitSet units, T min, T max, OutValue<T> minOut = {})
{
    return std::make_unique<ControlLaw<T>>(unitSet(units), min, max, minOut, OutValue<T>());
}

// Makes a law that can snap to multiples of a step. NumericalControlLaw's snapToStep treats a step
// of 0 as no snapping, so a value keeps its digits; with a step of 0.1 a value of 0.26 becomes
// 0.3.
template <class T>
Law numerical(UnitSet units, T min, T max, T step, OutValue<T> minOut = {})
{
    return std::make_unique<NumericalControlLaw<T>>(unitSet(units), min, max, step, minOut, OutValue<T>());
}

// A decibel law from -1000 to 1000. The dbwithminusinf row passes an out value equal to the low
// end, so that -1000 can read "-Inf" instead of a number. ControlLaw's parseNumberText looks for
// that exact spelling, capital letter included, so a changed text also changes what can be read
// back.
Law floatDb(float step = 0.1f, OutValue<float> minOut = {})
{
    // T is named here because the ends are written as ints and the step is a float; deduction from
    // the arguments would find two types and fail to compile.
    return numerical<float>(UnitSet::DB, -1000, 1000, step, minOut);
}

// The two empty strings fill the places of the ends but limit nothing, because clampValue leaves
// values that are not numeric alone. The rows for addresses, dates and similar words share this
// law and differ by name.
Law text()
{
    return linear<MString>(UnitSet::None, MString(), MString());
}

// The order of the texts matters: the off word goes first in the list, the on word second. The
// dtmfkey row therefore has Pressed as its off word and Released as its on word.
Law onOff(const char* off, const char* on)
{
    return std::make_unique<OnOffControlLaw>(std::vector<std::string>{off, on});
}

// Shared by the lineargain, powergainnominusinf and LineardBu rows. The marks start at 0 and go on
// in pairs from the widest to the narrowest, not in ascending order. The frequency and percent
// lists are unsorted too, so sorting one would change the sequence that withMarks receives.
const std::vector<double> kGainMarks{0, -50, 50, -20, 20, -10, 10};

} // namespace

// The table is built on the first call, and the language guarantees that this happens once even if
// several threads call together. A maker returns a new law each time, owned by whoever called it,
// so two users of one row do not share a law object.
const std::vector<LawRow>& builtInLawRows()
{
    // A row holds the word, the prefix flag, the maker and the settings, where {} keeps the
    // default settings. A maker that calls make_unique itself declares -> Law so that the pointer
    // converts to the base type; the helpers already return Law. Several names can make equal
    // laws, as Delay and delay.s both do with seconds. The spelling of a word, including capitals
    // as in LineardBu, is the name others refer to, so it must not be tidied.
    static const std::vector<LawRow> rows{
        {"null", P, [] { return linear<MNull>(UnitSet::None, MNull(), MNull()); }, S().withMarkTexts({"null"})},
        {"boolean", P, [] { return linear<bool>(UnitSet::None, false, true); }, S().withMarkTexts({"false", "true"})},
        {"byte", P, [] { return numerical<signed char>(UnitSet::None, -128, 127, 0); }, {}},
        {"number", P, [] { return numerical<int>(UnitSet::None, kLongMin, kLongMax, 0); }, {}},
        {"number64", P, [] { return numerical<long long>(UnitSet::None, kLong64Min, kLong64Max, 0); }, {}},
        {"float", P, [] { return numerical<float>(UnitSet::None, kFloatMin, kFloatMax, 0); }, {}},
        {"float64", P, [] { return numerical<double>(UnitSet::None, kDoubleMin, kDoubleMax, 0); }, {}},
        {"string", P, [] { return text(); }, {}},
        {"dstring", P, [] { return linear<MDString>(UnitSet::None, MDString(), MDString()); }, {}},
        {"block", P, [] { return linear<MBlock>(UnitSet::None, MBlock(), MBlock()); }, {}},
        {"enum", P,
         []() -> Law {
             // Built as a plain ControlLaw with a default step of 1 over the full unsigned range.
             // The enum row flagged W further down is a NumericalControlLaw with a step of 0
             // instead.
             return std::make_unique<ControlLaw<unsigned int>>(UnitsNone(), 0u, 4294967295u, 1u,
                                                               OutValue<unsigned int>(), OutValue<unsigned int>());
         },
         {}},
        {"degrees", P, [] { return linear<float>(UnitSet::Degrees, -180, 180); }, {}},
        {"ratio", P, [] { return numerical<float>(UnitSet::Ratio, kFloatMin, kFloatMax, 0); }, {}},
        {"switch", P, [] { return onOff("Off", "On"); }, {}},
        {"polarity", P, [] { return onOff("Not Inverted", "Inverted"); }, {}},
        {"gate", P, [] { return onOff("Closed", "Open"); }, {}},
        {"mute", P, [] { return onOff("UnMuted", "Muted"); }, {}},
        {"enable", P, [] { return onOff("Disabled", "Enabled"); }, {}},
        {"dtmfkey", P, [] { return onOff("Pressed", "Released"); }, {}},
        {"lineargain", P, [] { return floatDb(); }, S().withPrecision(2).zerosKept().withMarks(kGainMarks)},
        {"powergain", P,
         []() -> Law {
             // The out value sits on the low end, -1000, and gives it the text "-inf". The next
             // row uses the same range, step and factor but has no out value, and adds the gain
             // marks.
             return std::make_unique<PowerControlLaw<float>>(UnitsDB(), -1000.0f, 1000.0f, 0.1f, 2.0,
                                                             OutValue<float>(-1000.0f, "-inf"));
         },
         S().withPrecision(1).zerosKept()},
        {"powergainnominusinf", P,
         []() -> Law { return std::make_unique<PowerControlLaw<float>>(UnitsDB(), -1000.0f, 1000.0f, 0.1f, 2.0); },
         S().withPrecision(1).zerosKept().withMarks(kGainMarks)},
        {"volts", P, [] { return numerical<float>(UnitSet::Volts, kFloatMin, kFloatMax, 0.1f); },
         S().withPrecision(1).zerosKept()},
        {"millivolts", P, [] { return numerical<float>(UnitSet::MilliVolts, kFloatMin, kFloatMax, 0.1f); },
         S().withPrecision(1).zerosKept()},
        {"ampere", P, [] { return numerical<float>(UnitSet::Amps, kFloatMin, kFloatMax, 0.1f); },
         S().withPrecision(1).zerosKept()},
        {"milliampere", P, [] { return numerical<float>(UnitSet::MilliAmps, kFloatMin, kFloatMax, 0.1f); },
         S().withPrecision(1).zerosKept()},
        {"ohms", P, [] { return numerical<float>(UnitSet::Ohms, kFloatMin, kFloatMax, 0.1f); },
         S().withPrecision(2).zerosKept()},
        {"minutes", P, []() -> Law { return std::make_unique<TimeControlLaw>(TimeControlLaw::Minutes, true); }, {}},
        {"seconds", P, []() -> Law { return std::make_unique<TimeControlLaw>(TimeControlLaw::Seconds, true); }, {}},
        {"ms", P, []() -> Law { return std::make_unique<TimeControlLaw>(TimeControlLaw::Milliseconds, true); }, {}},
        {"duration", P, []() -> Law { return std::make_unique<DurationControlLaw>(1, false); }, {}},
        {"duration.m", P, []() -> Law { return std::make_unique<DurationControlLaw>(0, false); }, {}},
        {"duration.ms", P, []() -> Law { return std::make_unique<DurationControlLaw>(2, false); }, {}},
        {"frequency", P, []() -> Law { return std::make_unique<LogFreqControlLaw>(); }, S().withPrecision(1)},
        {"linearfrequency", P, [] { return numerical<float>(UnitSet::Hertz, kFloatMin, kFloatMax, 0.1f); },
         S().withPrecision(1).withMarks({20, 1000, 5000, 20000, 100, 2000, 10000, 50, 500, 200})},
        {"q", P, [] { return numerical<float>(UnitSet::None, kFloatMin, kFloatMax, 0); }, {}},
        {"octave", P, [] { return numerical<float>(UnitSet::Octaves, kFloatMin, kFloatMax, 0); }, S().withPrecision(3)},
        {"filterslope", P, [] { return numerical<int>(UnitSet::None, kLongMin, kLongMax, 0); }, {}},
        {"percent", P, [] { return numerical<float>(UnitSet::Percent, 0, 100, 0.1f); },
         S().withPrecision(1).withMarks({0, 100, 50, 80, 20, 60, 40})},
        {"speed", P, [] { return linear<float>(UnitSet::SecondsPerDB, kFloatMin, kFloatMax); }, S().withPrecision(4)},
        {"db.rate", P, [] { return linear<float>(UnitSet::DBPerSecond, kFloatMin, kFloatMax); }, S().withPrecision(4)},
        {"LineardBu", P, [] { return numerical<float>(UnitSet::DBu, -1000, 1000, 0.1f); },
         S().withPrecision(1).zerosKept().withMarks(kGainMarks)},
        {"db", P, [] { return floatDb(); }, S().withPrecision(1).zerosKept()},
        {"dbwithminusinf", P, [] { return floatDb(0.1f, OutValue<float>(-1000.0f, "-Inf")); },
         S().withPrecision(1).zerosKept()},
        {"dbu", P, [] { return numerical<float>(UnitSet::DBu, -1000, 1000, 0.1f); },
         S().withPrecision(1).zerosKept()},
        {"dbfs", P, [] { return numerical<float>(UnitSet::DBFS, -1000, 1000, 0.1f); },
         S().withPrecision(1).zerosKept()},
        {"tempC", P, [] { return numerical<float>(UnitSet::Celsius, -1000, 1000, 0.1f); }, S().withPrecision(1)},
        {"tempF", P, [] { return numerical<float>(UnitSet::Fahrenheit, -1000, 1000, 0.1f); }, S().withPrecision(1)},
        {"Delay", P, []() -> Law { return std::make_unique<DelayControlLaw>(DelayControlLaw::Seconds); }, {}},
        {"delay.s", P, []() -> Law { return std::make_unique<DelayControlLaw>(DelayControlLaw::Seconds); }, {}},
        {"delay.ms", P, []() -> Law { return std::make_unique<DelayControlLaw>(DelayControlLaw::Milliseconds); },
         {}},
        {"delay.ft", P, []() -> Law { return std::make_unique<DelayControlLaw>(DelayControlLaw::Feet); }, {}},
        {"delay.m", P, []() -> Law { return std::make_unique<DelayControlLaw>(DelayControlLaw::Metres); }, {}},
        {"delay.tempC", P, [] { return numerical<float>(UnitSet::Celsius, kFloatMin, kFloatMax, 0.1f); }, {}},
        {"delay.tempF", P, [] { return numerical<float>(UnitSet::Fahrenheit, kFloatMin, kFloatMax, 0.1f); }, {}},
        {"delay.feet", P, [] { return numerical<float>(UnitSet::Feet, kFloatMin, kFloatMax, 0.1f); }, {}},
        {"delay.meter", P, [] { return numerical<float>(UnitSet::Metres, kFloatMin, kFloatMax, 0.1f); }, {}},
        {"string", W, []() -> Law { return std::make_unique<StringControlLaw>(MString(), MString()); }, {}},
        {"dstring", W, [] { return linear<MDString>(UnitSet::None, MDString(), MDString()); }, {}},
        {"number", W, [] { return numerical<double>(UnitSet::None, kDoubleMin, kDoubleMax, 0); }, {}},
        {"integer", W, [] { return numerical<long long>(UnitSet::None, kLong64Min, kLong64Max, 0); }, {}},
        {"boolean", W, [] { return linear<bool>(UnitSet::None, false, true); }, {}},
        {"enum", W, [] { return numerical<unsigned int>(UnitSet::None, 0u, 4294967295u, 0u); }, {}},
        {"byte_array", W, [] { return linear<MBlock>(UnitSet::None, MBlock(), MBlock()); }, {}},
        {"enabled", P, [] { return linear<bool>(UnitSet::None, false, true); }, {}},
        {"url", P, [] { return text(); }, {}},
        {"logic", P, []() -> Law { return std::make_unique<LogicControlLaw>(); }, S().withPrecision(1)},
        // Masked in every text, so that no display or log shows a secret.
        {"password", P, []() -> Law { return std::make_unique<PasswordControlLaw>(); }, {}},
        {"ipv4", P, [] { return text(); }, {}},
        {"ipv6", P, [] { return text(); }, {}},
        {"routerpath", P, []() -> Law { return std::make_unique<RouterPathControlLaw>(); }, {}},
        {"hostname", P, [] { return text(); }, {}},
        {"guid", P, [] { return text(); }, {}},
        {"version", P, [] { return text(); }, {}},
        {"datetime", P, [] { return text(); }, {}},
        {"email", P, [] { return text(); }, {}},
        {"mac", P, [] { return text(); }, {}},
        {"devicestate", P, [] { return text(); }, {}},
        {"qnid", P, []() -> Law { return std::make_unique<NumericIdControlLaw>(MString(), MString()); }, {}},
        {"audinate.device.name", W, []() -> Law { return std::make_unique<StringControlLaw>(MString(), MString()); },
         {}},
        {"date", P, [] { return text(); }, {}},
        {"time", P, [] { return text(); }, {}},
        {"poidxchannelnumpair", P, [] { return text(); }, {}},
    };
    // All callers share this one vector, so a reference to a row stays valid after the call.
    return rows;
}

} // namespace XModel
