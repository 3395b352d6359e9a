#pragma once

#include "messages/MessageSignalData.h"
#include "messages/MessageSignalMap.h"
#include "messages/ICombineMessageSignalMaps.h"
#include "discovery/IServiceBase.h"
#include "discovery/ObservableSignal.h"

#include <string>
#include <utility>

namespace Quintrel {

// The word-map half of every service (and of the engine, over its combined
// map): owns the map and connects handlers to its signals by word, one
// leading "@" skipped and case ignored. Only this object's own words are
// reachable through it.
template <typename T>
class IServiceBaseImpl : public T {
public:
    // The handler stays connected until the word's signal is destroyed.
    void AddMessageHandler(const std::string& word, IServiceBase::MessageHandler handler) override
    {
        ConnectMessageHandler(word, std::move(handler));
    }

    // An empty connection (reporting not connected) for a word this object
    // does not own, and for an empty handler, which could only throw when
    // the signal is emitted.
    boost::signals2::connection ConnectMessageHandler(const std::string& word,
                                                      IServiceBase::MessageHandler handler) override
    {
        const MessageSignalMapEntry entry = FindMessageSignalMapEntry(_messageSignalMap, word);
        if (!entry._signal || !handler)
            return {};
        return entry._signal->connect(std::move(handler));
    }

    ~IServiceBaseImpl() override { _messageSignalMap.clear(); }

protected:
    IServiceBaseImpl() = default;
    IServiceBaseImpl(const IServiceBaseImpl&) = delete;
    IServiceBaseImpl& operator=(const IServiceBaseImpl&) = delete;

    // Adds one word of the service to its own map; a second registration of
    // the same word replaces the first.
    void AddWord(const std::string& word, ObservableSignal<MessageSignalData>& signal, MessageCreateFunction factory)
    {
        AddMessageSignalMapEntry(_messageSignalMap, MessageSignalMapEntry(word, &signal.GetSignal(), factory));
    }

    // Hands copies of the entries, in word order, to the engine. The engine
    // keeps the first entry of each word it sees.
    void GiveEntriesTo(ICombineMessageSignalMaps* receiver) const
    {
        if (!receiver)
            return;
        for (const MessageSignalMapEntry& entry : ListMessageSignalMapEntries(_messageSignalMap))
            receiver->AddEntry(entry);
    }

    MessageSignalMap _messageSignalMap;
};

} // namespace Quintrel
