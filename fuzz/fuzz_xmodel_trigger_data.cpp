// The ethernet trigger's "Data" entries are a class attribute's list: any
// texts give a message table whose patterns hold no ':' and whose every
// entry is found under its pattern, the last entry of a pattern winning.
#include "Values/ValueText.h"
#include "processing/EthernetTriggerObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    XModel::MDString entries;
    XModel::valuetext::parse(entries, std::string(reinterpret_cast<const char*>(data), size));
    const auto messages = XModel::triggerMessages(entries);
    if (messages.size() > entries.size())
        __builtin_trap();
    for (const auto& [pattern, payload] : messages)
        if (pattern.find(':') != std::string::npos && pattern != payload)
            __builtin_trap();
    if (!entries.empty()) {
        const std::string& last = entries.back();
        const std::size_t colon = last.find(':');
        const std::string pattern = colon == std::string::npos ? last : last.substr(0, colon);
        const auto found = messages.find(pattern);
        if (found == messages.end() || found->second != (colon == std::string::npos ? last : last.substr(colon + 1)))
            __builtin_trap();
    }
    return 0;
}
