#pragma once

#include "messages/QntlExport.h"

#include <json/json.h>

#include <string>
#include <string_view>

namespace Quintrel {

// One value of one parameter in one format, as the device-side services and
// the parameter store hand it to each other. A plain value: copies are deep.
class QNTL_API FormatValuePair {
public:
    // The value is built from the text by format, then by type.
    FormatValuePair(const std::string& format, const std::string& type, const std::string& valueText, bool isFlags);
    FormatValuePair(const std::string& format, const std::string& type, const Json::Value& value, bool isFlags);
    // Type "string"; a "norm" or "number" text becomes a number only when it
    // is a number as a whole.
    FormatValuePair(const std::string& format, const std::string& valueText, bool isFlags);

    // "format: value" or "format: err=text", for logs.
    std::string ToString() const;

    // Decimal floating-point conversion; 0 when the text holds no number or
    // one out of range.
    double stod(const char* text) const;

    std::string format;
    std::string type;
    Json::Value value;
    bool isFlags = false;
    std::string error;
    bool hasValue = true;
    bool noFormat = false;
};

// Number rules shared by the containers and the multi get and set bodies.

// True when the whole text is a decimal number: optional sign, digits, an
// optional fraction and an optional exponent (a lone sign counts, as it
// always has on the wire, and reads as 0).
QNTL_API bool IsNumberText(std::string_view text);

// strtod of the text (leading blanks skipped, the rest ignored); 0 when no
// number can be read or it is out of range.
QNTL_API double TextToDouble(const char* text);

// The value of a "norm" or "number" text: an integral value as a signed
// 64-bit integer (a whole integer text exactly, without a detour through a
// double; above the signed range as an unsigned one), anything else and
// integers beyond 64 bits as a double.
QNTL_API Json::Value NumberTextValue(const std::string& text);

} // namespace Quintrel
