// A calendar event's date and time are parameter texts that a host writes:
// any two texts must read as a local time or be refused, and an event that
// reads must give an elapsed time in [0, period) of its recurrence, in a
// zone with gaps and overlaps, whatever the year.
#include "processing/CalendarObject.h"
#include "processing/TzDatabase.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two parameter texts of 4 KiB each at most, behind three bytes of
    // recurrence.
    if (size < 3 || size > 3 + 2 * 4096 + 1)
        return 0;
    static const date::time_zone* const berlin = XModel::findTimeZone("Europe/Berlin");
    if (berlin == nullptr)
        __builtin_trap();
    XModel::CalendarEntry entry;
    entry.recurs = (data[0] & 1) != 0;
    entry.recurrenceUnits = static_cast<std::int8_t>(data[1]) % 6;
    entry.recurrenceInterval = static_cast<std::int8_t>(data[2]);
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t cut = text.find('\n');
    entry.setDate(text.substr(0, cut));
    entry.setTime(cut == std::string::npos ? std::string() : text.substr(cut + 1));
    if (entry.hasReadableDate() != XModel::CalendarEntry::parseLocal(entry.date(), entry.time()).has_value())
        __builtin_trap();
    const std::int64_t period = std::int64_t(entry.recurrenceInterval) *
                                XModel::CalendarEntry::unitSeconds(entry.recurrenceUnits);
    // 1970, 2024's spring gap and autumn overlap in Berlin, and 2100.
    for (const std::int64_t nowLocal : {0LL, 1711848600LL, 1729996200LL, 4102444800LL}) {
        std::int64_t elapsed = -1;
        if (!entry.elapsedSinceTrigger(berlin, nowLocal, elapsed))
            continue;
        if (!entry.hasReadableDate() || entry.refusesRecurrence() || elapsed < 0)
            __builtin_trap();
        if (entry.recurs && period > 0 && elapsed >= period)
            __builtin_trap();
    }
    return 0;
}
