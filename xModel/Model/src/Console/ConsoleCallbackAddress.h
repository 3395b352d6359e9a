#pragma once

#include <cstdint>
#include <tuple>

namespace XModel {

// The target of a console subscription or pending read, and its key:
// ordered by object id, device number, parameter index, attribute id and
// view, in that order.
struct ConsoleCallbackAddress {
    std::uint32_t objectId = 0;
    std::uint32_t device = 0;
    std::uint16_t parameterIndex = 0;
    std::uint16_t attributeId = 0;
    std::int32_t view = 0;

    friend bool operator<(const ConsoleCallbackAddress& a, const ConsoleCallbackAddress& b)
    {
        return std::tie(a.objectId, a.device, a.parameterIndex, a.attributeId, a.view) <
               std::tie(b.objectId, b.device, b.parameterIndex, b.attributeId, b.view);
    }
};

} // namespace XModel
