#pragma once

#include "Laws/ControlLawStringFormat.h"
#include "Values/AnyValue.h"
#include "Values/StringFormat.h"

#include <optional>
#include <string>

namespace XModel {

class GlobalAddress;
class LocalObjectAddress;
class ModelInterface;

// Texts the console writes values in, shared by the element reads and the
// subscription lines.
namespace consoletext {

inline constexpr StringFormat kNumberFormat = StringFormat::valueText();

std::string number(double x);
// The four values of a parameter: law text, number, normalized value and
// AnyValue; the AnyValue in the console number format or its type's own.
struct ParameterTexts {
    std::string text;
    std::string number;
    std::string norm;
    std::string variant;
};
// One of the four, by view: 1 text, 2 number, 3 normalized, 4 AnyValue.
std::string readOne(ModelInterface& model, const LocalObjectAddress& parameter, const GlobalAddress& by,
                    const ControlLawStringFormat& format, int view, bool variantAsNumber);
ParameterTexts readAll(ModelInterface& model, const LocalObjectAddress& parameter, const GlobalAddress& by,
                       const ControlLawStringFormat& format, bool variantAsNumber);
// A parameter attribute ("StepSize", "Min", "Max") written through the
// parameter's control law in the default console format.
std::string lawAttributeText(ModelInterface& model, const LocalObjectAddress& parameter, const char* attribute,
                             const GlobalAddress& by);
// Sets the number or the normalized value from the text; false, with
// nothing set, for a text that is not a number.
bool setNumberText(ModelInterface& model, const LocalObjectAddress& parameter, const std::string& text,
                   bool normalized, const GlobalAddress& by);
// The whole text as a number (blanks around it allowed); none for a text
// that is not one, so that a mistyped value is refused rather than read as 0.
std::optional<double> parseDouble(const std::string& text);
std::optional<std::int32_t> parseInt(const std::string& text);

} // namespace consoletext

} // namespace XModel
