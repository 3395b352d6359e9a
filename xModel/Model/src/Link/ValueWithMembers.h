#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <map>
#include <string>

namespace XModel {

// The value of a get, set, subscribe or publish record: one value and, for a
// structured parameter, its members by member path. Members are ordered by
// byte-wise comparison of their keys, which is the order both encodings
// write them in.
//
// Thread contract: one thread at a time; nothing is locked.
struct XMODEL_API ValueWithMembers {
    ValueWithMembers() = default;
    // A plain text value and no members; the server side carries its error
    // words in replies this way.
    explicit ValueWithMembers(const std::string& text) : value(MString(text)) {}
    explicit ValueWithMembers(const char* text) : value(MString(text)) {}
    explicit ValueWithMembers(AnyValue v) : value(std::move(v)) {}

    void swap(ValueWithMembers& other) noexcept
    {
        members.swap(other.members);
        std::swap(value, other.value);
    }

    // For logs and traces: the value alone, or one "{ path: ..., value: ...}"
    // line per member, each indented by `indent` blanks, inside braces.
    std::string toString(std::int32_t indent = 0) const;
    // The value alone as text, members left out, numbers with six decimals
    // and trailing zeros stripped: what a text parameter takes from it.
    std::string valueText() const;

    friend bool operator==(const ValueWithMembers& a, const ValueWithMembers& b)
    {
        return a.value.getTypeId() == b.value.getTypeId() && a.value == b.value && a.members == b.members;
    }

    std::map<std::string, AnyValue> members;
    AnyValue value;
};

} // namespace XModel
