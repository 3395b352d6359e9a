#pragma once

#include "Types/Export.h"

#include <cstdint>

namespace XModel {

// On whose behalf a change or a read is made. Session 1 is the
// administrator and passes every access check; other numbers get their
// rights from the rights table of the object model.
class XMODEL_API Session {
public:
    static constexpr std::uint16_t kAdministrator = 1;

    constexpr explicit Session(std::uint16_t number = 0) : number(number) {}
    constexpr Session(const Session&) = default;
    constexpr Session& operator=(const Session&) = default;
    constexpr virtual ~Session() { number = 0; }

    bool isAdministrator() const { return number == kAdministrator; }

    std::uint16_t number;
};

} // namespace XModel
