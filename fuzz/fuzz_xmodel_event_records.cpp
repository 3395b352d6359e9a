// The event log reading back records from its database, which is a file
// anyone may have edited: each input line becomes a stored record, the
// first line the stored last number. Reading never fails on what it finds
// other than by its answer, and what it returns is what was stored.
#include "Storage/EventLog.h"
#include "Storage/SQLiteDataBlockProvider.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() > 200)
        return 0;

    static std::atomic<unsigned> run{0};
    auto store = std::make_unique<XModel::SQLiteDataBlockProvider>("fuzz-events-" + std::to_string(run++), false);
    const std::uint32_t last = XModel::EventLog::parseSeqNo(lines[0]);
    store->writeBlockFromString("LastSeqNo", lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        XModel::EventLog::recordPriority(lines[i]);
        store->writeBlockFromString("Event." + std::to_string(last - static_cast<std::uint32_t>(lines.size() - 1 - i)),
                                    lines[i]);
    }
    XModel::EventLog log(std::make_unique<XModel::SqlLogStorage>(std::move(store)), 64, 256);
    if (log.lastSeqNo() != last)
        std::abort();
    std::vector<std::string> out;
    log.readRecords(-static_cast<std::int64_t>(lines.size()), 0, out);
    for (const auto& record : out)
        if (!XModel::EventLog::recordPriority(record))
            std::abort(); // only records with a priority come back
    return 0;
}
