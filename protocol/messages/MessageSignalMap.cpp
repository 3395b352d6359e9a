#include "messages/MessageSignalMap.h"

#include "messages/AsciiCase.h"

namespace Quintrel {

namespace {

std::string MapKey(const std::string& word)
{
    return ToLowerAscii(!word.empty() && word[0] == '@' ? std::string_view(word).substr(1) : std::string_view(word));
}

} // namespace

MessageSignalMapEntry::MessageSignalMapEntry(const std::string& word, MessageSignal* signal,
                                             MessageCreateFunction factory, void* value)
    : _word(ToLowerAscii(word)), _signal(signal), _factory(factory), _value(value)
{
}

void AddMessageSignalMapEntry(MessageSignalMap& map, const MessageSignalMapEntry& entry)
{
    map.insert_or_assign(ToLowerAscii(entry._word), entry);
}

MessageSignalMapEntry FindMessageSignalMapEntry(const MessageSignalMap& map, const std::string& word)
{
    const auto it = map.find(MapKey(word));
    return it == map.end() ? MessageSignalMapEntry() : it->second;
}

std::vector<MessageSignalMapEntry> ListMessageSignalMapEntries(const MessageSignalMap& map)
{
    std::vector<MessageSignalMapEntry> out;
    out.reserve(map.size());
    for (const auto& [key, entry] : map)
        out.push_back(entry);
    return out;
}

void RemoveMessageSignalMapEntry(MessageSignalMap& map, const std::string& word)
{
    map.erase(ToLowerAscii(word));
}

void SetMessageSignalMapEntryValue(MessageSignalMap& map, const std::string& word, void* value)
{
    const auto it = map.find(MapKey(word));
    if (it != map.end())
        it->second._value = value;
}

} // namespace Quintrel
