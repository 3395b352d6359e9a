#pragma once

#include <string>

// A text as a JSON string literal, quotes included. Request bodies carry
// values read back from the device, so quotes, backslashes and control
// characters must not end the string or the line early.
std::string JsonQuote(const std::string& text);
