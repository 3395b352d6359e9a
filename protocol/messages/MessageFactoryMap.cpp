#include "messages/MessageFactoryMap.h"

#include "messages/CommandWords.h"

namespace Quintrel {

namespace {

// Built during static initialisation so the map is complete before any
// thread of a program can reach it.
const bool MapBuilt = (MessageFactoryMap::Map(), true);

} // namespace

const std::map<std::string, MessageFactoryMap::Factory>& MessageFactoryMap::Map()
{
    static const std::map<std::string, Factory> map = [] {
        std::map<std::string, Factory> m;
        for (const CommandWord& row : CommandWords::All())
            m.emplace(std::string(row.word), Factory(row.create));
        return m;
    }();
    return map;
}

MessageCreateFunction MessageFactoryMap::Find(const std::string& word)
{
    const CommandWord* row = CommandWords::Find(word);
    return row ? row->create : nullptr;
}

Message* MessageFactoryMap::Create(const std::string& word)
{
    const MessageCreateFunction create = Find(word);
    return create ? create() : nullptr;
}

} // namespace Quintrel
