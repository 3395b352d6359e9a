/*
 * Turns parameter values into console text and console text back into numbers. Reads go through
 * readOne, which picks one of four representations, and readAll calls it once for each. Writes
 * parse the whole text first and reach the model only when that succeeds.
 */
#include "Console/ConsoleValueText.h"

#include "Console/Console.h"
#include "ModelInterface/ModelInterface.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace XModel::consoletext {

namespace {

// Checks the tail that strtod or strtoll left unread, up to the terminating null: "1.5 " passes,
// "1.5dB" does not, and an empty tail does.
bool onlyBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

} // namespace

std::string number(double x)
{
    std::string out;
    StringFormat::formatDouble(x, out, kNumberFormat);
    return out;
}

// format matters only to view 1 and variantAsNumber only to the AnyValue; a view other than 1 to 3
// takes the AnyValue branch.
std::string readOne(ModelInterface& model, const LocalObjectAddress& parameter, const GlobalAddress& by,
                    const ControlLawStringFormat& format, int view, bool variantAsNumber)
{
    switch (view) {
    case 1: {
        std::string text;
        return model.getParameterText(text, parameter, by, format);
    }
    case 2:
        return number(model.getParameterNumber(parameter, by));
    case 3:
        return number(model.getParameterNormalized(parameter, by));
    default: {
        AnyValue value;
        model.getParameterValue(value, parameter, by);
        return variantAsNumber ? value.toString(kNumberFormat) : value.toString();
    }
    }
}

ParameterTexts readAll(ModelInterface& model, const LocalObjectAddress& parameter, const GlobalAddress& by,
                       const ControlLawStringFormat& format, bool variantAsNumber)
{
    // The order must match the fields of ParameterTexts: all four are strings, so a swap would
    // still compile.
    return {readOne(model, parameter, by, format, 1, variantAsNumber),
            readOne(model, parameter, by, format, 2, variantAsNumber),
            readOne(model, parameter, by, format, 3, variantAsNumber),
            readOne(model, parameter, by, format, 4, variantAsNumber)};
}

std::string lawAttributeText(ModelInterface& model, const LocalObjectAddress& parameter, const char* attribute,
                             const GlobalAddress& by)
{
    AnyValue value;
    std::string text;
    model.getParameterAttributeByName(value, parameter, attribute, by);
    return model.formatParameterValue(text, parameter, value, by, Console::defaultLawFormat());
}

// False means either that the text was no number or that the model's setter returned false.
bool setNumberText(ModelInterface& model, const LocalObjectAddress& parameter, const std::string& text,
                   bool normalized, const GlobalAddress& by)
{
    const std::optional<double> x = parseDouble(text);
    if (!x)
        return false;
    return normalized ? model.setParameterNormalized(parameter, *x, by, false)
                      : model.setParameterNumber(parameter, *x, by, false);
}

std::optional<double> parseDouble(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(begin, &end);
    // end equals begin when nothing was read, as for an empty text. The finite test refuses "inf"
    // and "nan", and also "1e999", which strtod turns into infinity.
    if (end == begin || !onlyBlanks(end) || !std::isfinite(x))
        return std::nullopt;
    return x;
}

std::optional<std::int32_t> parseInt(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    const long long x = std::strtoll(begin, &end, 10);
    // Parsed as long long so that values just outside 32 bits are seen and refused, not wrapped.
    // "3.5" fails because ".5" is left over.
    if (end == begin || !onlyBlanks(end) || errno == ERANGE || x < std::numeric_limits<std::int32_t>::min() ||
        x > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(x);
}

} // namespace XModel::consoletext
