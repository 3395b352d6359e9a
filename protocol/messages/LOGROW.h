#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <string>

namespace Quintrel {

// One row of a device's event log as the log subscription delivers it.
struct QNTL_API LOGROW {
    LOGROW() = default;
    LOGROW(const LOGROW&) = default;
    LOGROW(LOGROW&&) noexcept = default;
    LOGROW& operator=(const LOGROW&) = default;
    LOGROW& operator=(LOGROW&&) noexcept = default;
    ~LOGROW() = default;

    // Reads the first JSON object in text (a whole "log" line is fine).
    // False, with the record unchanged, when there is none, it does not
    // parse or a member has the wrong type or range.
    bool from_json(const std::string& text);
    // {"category":..,"event":..,"priority":..,"seqno":..,"time":..}
    std::string to_json() const;

    uint64_t seqno = 0;
    uint64_t time = 0;
    uint32_t priority = 0;
    std::string category;
    std::string event;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::LOGROW;
