#pragma once

#include "messages/QntlExport.h"

#include <json/json.h>

#include <string>
#include <string_view>

namespace Quintrel {

// Text rules of the parameter store's values: which texts are numbers or
// Base64, how a text reads as a number, and how a JSON value reads as text.
// Hand-written matchers: the store runs them on every set, where a regex
// engine would cost more than the rest of the set.
class QNTL_API ValueText {
public:
    // The whole text is an optional sign, decimal digits, an optional "."
    // followed by digits and an optional exponent, with at least one
    // character. A lone sign or a bare exponent counts (and reads as 0).
    static bool IsNumber(std::string_view text);

    // Standard Base64 with padding; the length must be a multiple of 4 (the
    // empty text passes).
    static bool IsBase64(std::string_view text);

    // strtod of the text: leading blanks, sign, decimal or hexadecimal
    // digits, exponent, the infinity and NaN words; trailing text ignored.
    // 0 when the text does not begin with a number or the number is out of
    // range.
    static double ToDouble(const char* text);
    static double ToDouble(const std::string& text) { return ToDouble(text.c_str()); }

    // The leading decimal integer as C's decimal text-to-int reads it
    // (blanks, sign, digits; "12.7" gives 12), 0 without digits; clamped to
    // the 32-bit range instead of overflowing.
    static int ToInt(const char* text);
    static int ToInt(const std::string& text) { return ToInt(text.c_str()); }

    // The JSON library's text of a scalar: texts as they are, integers in
    // decimal, reals with 17 significant digits, "true"/"false", null as the
    // empty text. False for a list or an object, which have no text form.
    static bool TextForm(const Json::Value& value, std::string& out);

    // Compact one-line JSON of any value.
    static std::string Compact(const Json::Value& value);

    // The exact hexadecimal floating-point text of a double (C's "%a"), e.g.
    // 0x1.8p+0 for 1.5; ToDouble reads it back to the same double.
    static std::string HexFloat(double value);

    // The nearest integer (halves away from zero) as a 32-bit value; false
    // when x is not finite or its nearest integer does not fit.
    static bool NearestInt32(double x, int& out);
};

} // namespace Quintrel
