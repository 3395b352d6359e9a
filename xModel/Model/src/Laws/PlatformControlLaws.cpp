/*
 * Defines the platform's laws and the table from which they are registered. registerControlLaws
 * hands the rows and the prefix to registerLawRows, and each row carries a factory, settings and
 * the word that completes its name. The classes below change only what differs from their base
 * laws: stepping at an out-value, refusing an empty name, and duration texts. Both duration
 * classes pass their kind to the shared functions in durationrules and differ in scale, number
 * type and rounding.
 */
#include "Laws/PlatformControlLaws.h"

#include "Laws/ControlLawRegistry.h"
#include "Laws/DurationControlLaw.h"
#include "Laws/DurationRules.h"
#include "Laws/LawNumbers.h"
#include "Laws/LawTable.h"
#include "Laws/UnitSets.h"

namespace zorva {

using namespace XModel;

namespace {

constexpr const char* kPrefix = "velmor.ctrlaw.";

using Law = std::unique_ptr<ControlLawBase>;
using S = LawRow::Settings;

Law signalName()
{
    return std::make_unique<ControlLaw<MString>>(UnitsNone(), MString(), MString());
}

// The table is built once, on the first call, and holds factories, not laws. The lambdas that
// build derived classes name Law as their return type, so that they return the base pointer and
// not a pointer to their own class.
const std::vector<LawRow>& platformLawRows()
{
    static const std::vector<LawRow> rows{
        {"peq-gain", true,
         []() -> Law {
             return std::make_unique<CL_KelZorvaNumerical<float>>(UnitsDB(), -100.0f, 100.0f, 0.01f,
                                                                  OutValue<float>(-100.0f, "Notch"));
         },
         S().withPrecision(2).zerosKept()},
        {"signame", true, [] { return signalName(); }, {}},
        {"signame.link", true, [] { return signalName(); }, {}},
        {"signame.path", true, [] { return signalName(); }, {}},
        {"signame.override", true, []() -> Law { return std::make_unique<CL_SignalNameOverride>(); }, {}},
        {"powergain", true,
         []() -> Law {
             return std::make_unique<PowerControlLaw<float>>(UnitsDB(), -1000.0f, 1000.0f, 0.1f, 2.0,
                                                             OutValue<float>(-128.0f, "-inf"));
         },
         S().withPrecision(1).zerosKept()},
        {"log.duration", true, []() -> Law { return std::make_unique<CL_LogDuration>(1); }, {}},
        {"log.duration.min", true, []() -> Law { return std::make_unique<CL_LogDuration>(0); }, {}},
        {"log.duration.ms", true, []() -> Law { return std::make_unique<CL_LogDuration>(2); }, {}},
        {"doubleprecision.duration.seconds", true,
         []() -> Law { return std::make_unique<CL_KelZorvaDoublePrecisionDuration>(1); }, {}},
        {"doubleprecision.duration.min", true,
         []() -> Law { return std::make_unique<CL_KelZorvaDoublePrecisionDuration>(0); }, {}},
        {"doubleprecision.duration.ms", true,
         []() -> Law { return std::make_unique<CL_KelZorvaDoublePrecisionDuration>(2); }, {}},
    };
    return rows;
}

} // namespace

std::string controlLawName(const std::string& word)
{
    return kPrefix + word;
}

void registerControlLaws(ControlLawRegistry* registry)
{
    if (registry)
        registerLawRows(*registry, kPrefix, platformLawRows());
}

// Steps from a copy that is moved to the range end when the value sits on an out-value in use.
// With the notch at -100, a range of -30 to 15 and a step of 0.01, one step up gives -29.99 and
// one step down -30.01. The min-out is tested first, so it wins if both labels hold the same
// value.
template <class T>
void CL_KelZorvaNumerical<T>::stepValue(int count, const T& step, const T& lo, const T& hi, bool useMinOut,
                                        bool useMaxOut, T& value) const
{
    // An out-value that is not in use holds no label, only a zero: a value
    // of 0 is then an ordinary value, not the max-out.
    T from = value;
    if (useMinOut && this->minOut_.inUse && value == this->minOut_.value)
        from = lo;
    else if (useMaxOut && this->maxOut_.inUse && value == this->maxOut_.value)
        from = hi;
    // The base class is named explicitly; an unqualified call would come back to this override.
    ControlLaw<T>::stepValue(count, step, lo, hi, useMinOut, useMaxOut, from);
    value = from;
}

// The template's body is in this source file, so a further value type needs its own instantiation
// here and a matching extern line in the header.
template class CL_KelZorvaNumerical<float>;

CL_SignalNameOverride::CL_SignalNameOverride() : ControlLaw<MString>(UnitsNone(), MString(), MString()) {}

// Returns true when it has put the current name back, and false when it leaves a non-empty text as
// it is.
bool CL_SignalNameOverride::snapToStep(const MString&, const MString&, const MString&, bool, bool,
                                       const MString& current, MString& value, const ControlLawStringFormat&) const
{
    if (!value.empty())
        return false;
    value = current;
    return true;
}

CL_LogDuration::CL_LogDuration(std::int32_t kind)
    : LogControlLaw<float>(UnitsNone(), -3.4e38f, 3.4e38f, 0.1f), kind_(kind)
{
    format_.precision = 2;
}

CL_LogDuration::~CL_LogDuration() = default;

void CL_LogDuration::stepValue(int count, const float& step, const float& lo, const float& hi, bool, bool,
                               float& value) const
{
    // The out-value flags are not passed on, so a step starts from the value itself.
    value = durationrules::step(count, step, lo, hi, value);
}

std::string CL_LogDuration::valueToText(const float& value, const float&, const float&, bool, bool,
                                        const ControlLawStringFormat&) const
{
    // Cuts to two decimals and keeps the zeros, as in "1.50 s".
    return durationrules::text(valueToDouble(value), kind_, &lawnumbers::truncatedTwoDecimals);
}

float CL_LogDuration::textToValue(const std::string& text) const
{
    return durationrules::readFloat(text, kind_, *this);
}

CL_KelZorvaDoublePrecisionDuration::CL_KelZorvaDoublePrecisionDuration(std::int32_t kind)
    : NumericalControlLaw<double>(UnitsNone(), -1.7e308, 1.7e308, 0.0), kind_(kind)
{
    format_.precision = 2;
}

CL_KelZorvaDoublePrecisionDuration::~CL_KelZorvaDoublePrecisionDuration() = default;

std::string CL_KelZorvaDoublePrecisionDuration::valueToText(const double& value, const double&, const double&, bool,
                                                            bool, const ControlLawStringFormat&) const
{
    // kind_ tells which unit the number counts: with kind 0, a value of 0.5 is half a minute and
    // shows as "30 s". Decimals are rounded and trailing zeros dropped, so 1.239 seconds shows as
    // "1.24 s" and 2 as "2 s".
    return durationrules::text(valueToDouble(value), kind_, &lawnumbers::roundedTwoDecimalsStripped);
}

double CL_KelZorvaDoublePrecisionDuration::textToValue(const std::string& text) const
{
    return durationrules::readDouble(text, kind_, *this);
}

} // namespace zorva
