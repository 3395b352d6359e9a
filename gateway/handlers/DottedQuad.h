#pragma once

#include <string>

// True for four decimal octets 0 to 255 joined by dots, without leading
// zeros, signs, blanks or anything else ("10.0.0.1"; not "010.0.0.1",
// "256.1.1.1", "1.2.3" or "1.2.3.4."). Such a text is its own canonical
// form. A plain scan: the text may come from any client.
bool IsDottedQuad(const std::string& text);
