// The C interface's argument readers on hostile records: arbitrary payload
// bytes, and records whose length or data lie. A reader may refuse with an
// exception, but must not read outside the record or size storage from an
// unchecked count.
#include "Exports/ArgumentReaders.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

template <class Read>
void attempt(Read&& read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace XModel::Interop;
    if (size == 0 || size > 0x7fffffff)
        return 0;
    // The first byte picks how the record lies; the rest is the payload.
    std::vector<char> payload(bytes + 1, bytes + size);
    XData record{payload.data(), static_cast<std::int32_t>(payload.size()), 0, nullptr};
    switch (bytes[0] % 4) {
    case 1:
        record.length = -static_cast<std::int32_t>(payload.size()) - 1;
        break;
    case 2:
        record.data = nullptr;
        break;
    default:
        break;
    }
    std::map<std::string, std::string> map;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> list;
    attempt([&] { readObjectAddress(&record); });
    attempt([&] { readMemberAddress(&record); });
    attempt([&] { readStringMap(&record, map); });
    attempt([&] { readStringPairs(&record, pairs); });
    attempt([&] { readStringList(&record, list); });
    return 0;
}
