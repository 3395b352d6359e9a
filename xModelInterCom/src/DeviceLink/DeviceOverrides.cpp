#include "DeviceLink/DeviceOverrides.h"

#include <string>

namespace XModel {
namespace {

struct FlagWord {
    std::string_view word;
    std::uint32_t bit;
};

constexpr FlagWord kFlagWords[] = {
    {"c", 0x80},        {"ro", 0x20},       {"wo", 0x40},  {"lock", 0x200}, {"nsub", 0x200000},
    {"nsyn", 0x80000},  {"nvo", 0x100000},  {"uni", 0x100}, {"poll", 0x400},
};

} // namespace

std::uint32_t parseFlagFilter(const char* text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t mask = 0;
    std::string_view rest(text);
    for (;;) {
        const std::size_t bar = rest.find('|');
        const std::string_view piece = rest.substr(0, bar);
        for (const FlagWord& flag : kFlagWords)
            if (piece == flag.word)
                mask |= flag.bit;
        if (bar == std::string_view::npos)
            return mask;
        rest.remove_prefix(bar + 1);
    }
}

bool applyOverrideGetAnswer(const char* answer, AnyValue& value)
{
    if (answer == nullptr)
        return false;
    // A copy first: the text stays the host's.
    const std::string text(answer);
    const std::size_t bar = text.find('|');
    if (bar == std::string::npos || std::string_view(text).substr(0, bar) != "true")
        return false;
    AnyValue read(value);
    read.fromString(text.substr(bar + 1));
    value = read;
    return true;
}

} // namespace XModel
