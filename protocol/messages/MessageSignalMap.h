#pragma once

#include "messages/QntlExport.h"

#include <boost/signals2/signal.hpp>

#include <map>
#include <string>
#include <vector>

namespace Quintrel {

class Message;
class MessageSignalData;

// The signal through which received messages of one word reach a service's
// handlers. The service owns it; map entries only point at it.
using MessageSignal = boost::signals2::signal<void(MessageSignalData&)>;
// Creates an empty message of a word's class, owned by the caller.
using MessageCreateFunction = Message* (*)();

// One command word of a service. An empty entry (empty word, null
// pointers) stands for "not found".
class QNTL_API MessageSignalMapEntry {
public:
    MessageSignalMapEntry() = default;
    // The word is stored lower-cased.
    MessageSignalMapEntry(const std::string& word, MessageSignal* signal, MessageCreateFunction factory,
                          void* value = nullptr);

    bool IsEmpty() const { return _word.empty() && !_signal && !_factory && !_value; }

    std::string _word;
    MessageSignal* _signal = nullptr;
    MessageCreateFunction _factory = nullptr;
    // Free for the engine's own use; nothing in the library reads it.
    void* _value = nullptr;
};

// Lower-cased word to its entry, in byte order.
using MessageSignalMap = std::map<std::string, MessageSignalMapEntry>;

// Inserts the entry, or replaces the whole entry stored under its word.
QNTL_API void AddMessageSignalMapEntry(MessageSignalMap& map, const MessageSignalMapEntry& entry);
// Skips one leading "@" and folds case; an empty entry when absent.
QNTL_API MessageSignalMapEntry FindMessageSignalMapEntry(const MessageSignalMap& map, const std::string& word);
// Copies of every entry, in word order.
QNTL_API std::vector<MessageSignalMapEntry> ListMessageSignalMapEntries(const MessageSignalMap& map);
// Folds case (no "@" is skipped) and removes the entry, if any.
QNTL_API void RemoveMessageSignalMapEntry(MessageSignalMap& map, const std::string& word);
// Skips one leading "@", folds case and sets the value of an existing entry.
QNTL_API void SetMessageSignalMapEntryValue(MessageSignalMap& map, const std::string& word, void* value);

} // namespace Quintrel
