#pragma once

#include <cstddef>
#include <string>

// How often `what` stands in `text`, overlapping places counted.
inline std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
