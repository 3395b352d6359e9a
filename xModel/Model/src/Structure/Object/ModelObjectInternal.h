#pragma once

// What the files defining ModelObject and the parts it owns share among
// themselves; nothing else includes it.

#include "Structure/MemberIndex/MemberKind.h"

#include <cstddef>
#include <vector>

namespace XModel {

namespace {

// The file every located refusal of the object names.
constexpr const char* kModelObjectSource = "xModel\\Model\\src\\ModelObject.cpp";

template <class T> const std::vector<T>& emptyList()
{
    static const std::vector<T> empty;
    return empty;
}

} // namespace

} // namespace XModel
