#pragma once

#include <string>

// True when text begins with prefix.
inline bool HasPrefix(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Text without the C locale's white space at its start.
inline std::string TrimLeadingSpace(const std::string& text)
{
    const auto start = text.find_first_not_of(" \t\r\n\v\f");
    return start == std::string::npos ? std::string() : text.substr(start);
}
