/*
 * Converts display values to text and back for the laws, and collects their enum texts and scale
 * marks. appendDisplayText picks a unit prefix, scales the number to match and leaves the unit
 * word to appendUnits. readDisplayNumber goes the other way, finding the word after the number and
 * undoing its prefix.
 */
#include "Laws/ControlLawBase.h"

#include "Laws/LawNumbers.h"
#include "Values/ValueText.h"

#include <cmath>

namespace XModel {

ControlLawBase::ControlLawBase(const UnitsFormatter& units) : units_(units) {}

ControlLawBase::~ControlLawBase() = default;

void ControlLawBase::addEnumText(const std::string& text)
{
    enumTexts_.push_back(text);
    useEnumTexts_ = true;
}

void ControlLawBase::addScaleMarks(const std::vector<AnyValue>& marks)
{
    scaleMarks_.insert(scaleMarks_.end(), marks.begin(), marks.end());
}

ControlLawBase& ControlLawBase::appendScaleMark(double x)
{
    // The law's own conversion runs first, so the mark holds a law value: if the display scale is
    // 100, a mark given as 12.5 is stored as 0.125.
    const AnyValue value = doubleToAnyValue(x);
    scaleMarks_.emplace_back(lawnumbers::toFloatSaturating(value.toDouble()));
    return *this;
}

void ControlLawBase::appendUnits(int kind, const ControlLawStringFormat& format, std::string& out) const
{
    if (!format.appendsUnits())
        return;
    if (format.flags & ControlLawStringFormat::OwnUnitsText)
        out += format.unitsText;
    else
        units_.appendUnitSuffix(kind, out);
}

void ControlLawBase::appendDisplayText(double d, const ControlLawStringFormat& format, std::string& out) const
{
    using U = UnitsFormatter;
    int kind = U::None;
    const int asked = format.type;
    // A requested prefix wins if the units have a word for it; otherwise the size decides, before
    // rounding. So 9999 becomes 9.999 with Kilo, and two decimals print it as 10.00.
    if (asked != U::Auto && units_.hasUnitText(asked)) {
        kind = asked;
    } else if (asked == U::Auto || (asked >= 0 && asked < U::Auto)) {
        const double a = std::fabs(d);
        if (a >= 1000) {
            if (a >= 1000000 && units_.hasUnitText(U::Mega))
                kind = U::Mega;
            else if (units_.hasUnitText(U::Kilo))
                kind = U::Kilo;
        } else if (a > 0 && a < 1) {
            // Without a Micro word, 0.0005 falls back to Milli and shows as 0.5; zero keeps None.
            if (a < 0.001 && units_.hasUnitText(U::Micro))
                kind = U::Micro;
            else if (units_.hasUnitText(U::Milli))
                kind = U::Milli;
        }
    }
    switch (kind) {
    case U::Mega: d /= 1000000; break;
    case U::Kilo: d /= 1000; break;
    case U::Milli: d *= 1000; break;
    case U::Micro: d *= 1000000; break;
    default: break;
    }
    StringFormat::formatDouble(d, out, format);
    appendUnits(kind, format, out);
}

double ControlLawBase::readDisplayNumber(const std::string& text, bool& plain) const
{
    double n = 0.0;
    // The result serves as the index just past the number: in "250.0 mv" the word found is "mv",
    // and as Milli it gives 0.25.
    std::size_t i = static_cast<std::size_t>(parseDouble(n, text));
    const auto separates = [](char c) { return c == '\0' || lawnumbers::isBlank(c); };
    while (i < text.size() && separates(text[i]))
        ++i;
    std::size_t end = i;
    while (end < text.size() && !separates(text[end]))
        ++end;
    plain = false;
    switch (units_.prefixOf(std::string_view(text).substr(i, end - i))) {
    case UnitsFormatter::Mega: return n * 1000000;
    case UnitsFormatter::Kilo: return n * 1000;
    case UnitsFormatter::Milli: return n / 1000;
    case UnitsFormatter::Micro: return n / 1000000;
    default: plain = true; return n;
    }
}

} // namespace XModel
