#pragma once

#include "messages/QntlExport.h"

#include <json/json.h>

#include <string>
#include <string_view>

namespace Quintrel {

// The JSON rules of the wire line in one place. Peers compare and store our
// bodies byte for byte, so the writer settings (compact, members in byte
// order of their names, \u escapes for everything outside printable ASCII)
// are part of the protocol, not a matter of taste.
class QNTL_API JsonFormat {
public:
    // Compact text of a value as it goes on the wire (no line end).
    static std::string Write(const Json::Value& value);

    // Compact text of a parameter value: the same shape as Write, used where
    // a structured parameter has to be turned back into text.
    static std::string WriteParameterValue(const Json::Value& value);

    // Text of a scalar by the number-to-text rules: strings unchanged,
    // integers in decimal, reals with 17 significant digits and a ".0" when
    // the text would otherwise read as an integer, booleans "true"/"false",
    // null as the empty text. False (out untouched) for arrays and objects.
    static bool ScalarToText(const Json::Value& value, std::string& out);

    // Real number text: "%.17g", "," turned into ".", ".0" appended when the
    // text holds neither "." nor "e".
    static std::string RealToText(double value);

    // Reads one JSON value from text (comments dropped, text after the first
    // value ignored, nesting limited to 1000 levels). Received text is
    // outside input, so besides the parser's own checks a value is refused
    // when it holds invalid UTF-8 or an integer literal beyond 64 bits (the
    // parser would silently turn it into an inexact real). Never throws; on
    // failure error names what was wrong.
    static bool Read(std::string_view text, Json::Value& root, std::string& error);

    // True when text is well-formed UTF-8 (no overlong forms, no surrogates,
    // nothing above U+10FFFF).
    static bool IsValidUtf8(std::string_view text);

    static constexpr const char* ParseErrorText = "Error while parsing json";
    static constexpr const char* NoRootErrorText = "No json root object or array found.";
};

} // namespace Quintrel
