#pragma once

#include <json/value.h>

#include <cstddef>
#include <vector>

// How many values a JSON tree holds, itself and every member and element
// at any depth; counted without recursion, so a deep tree cannot exhaust
// the stack.
inline std::size_t CountJsonValues(const Json::Value& root)
{
    std::size_t values = 0;
    std::vector<const Json::Value*> open{&root};
    while (!open.empty()) {
        const Json::Value* value = open.back();
        open.pop_back();
        ++values;
        for (const Json::Value& member : *value)
            open.push_back(&member);
    }
    return values;
}
