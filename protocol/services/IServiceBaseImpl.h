#pragma once

#include "messages/MessageSignalMap.h"
#include "services/IServiceBase.h"

namespace Quintrel {

// The word-map half of every service: owns the service's map and connects
// handlers to its signals by word (one leading "@" skipped, case ignored).
template <typename T>
class IServiceBaseImpl : public T {
public:
    void AddMessageHandler(const std::string& word, IServiceBase::MessageHandler handler) override
    {
        ConnectMessageHandler(word, std::move(handler));
    }

    boost::signals2::connection ConnectMessageHandler(const std::string& word,
                                                      IServiceBase::MessageHandler handler) override
    {
        auto entry = FindMessageSignalMapEntry(_messageSignalMap, word);
        if (!entry._signal || !handler)
            return {};
        return entry._signal->connect(std::move(handler));
    }

protected:
    MessageSignalMap _messageSignalMap;
};

} // namespace Quintrel
