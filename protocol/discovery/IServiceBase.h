#pragma once

#include "messages/QntlExport.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <string>

namespace Quintrel {

class MessageSignalData;

// Common face of every service: attach a handler to one of its command
// words. The engine is a service too, over its combined map of all words.
class QNTL_API IServiceBase {
public:
    using MessageHandler = std::function<void(MessageSignalData&)>;

    virtual ~IServiceBase() = default;
    // Connects the handler and forgets the connection.
    virtual void AddMessageHandler(const std::string& word, MessageHandler handler) = 0;
    // Connects the handler to the word's signal; an empty connection when the
    // word is not one of this service's.
    virtual boost::signals2::connection ConnectMessageHandler(const std::string& word, MessageHandler handler) = 0;
};

} // namespace Quintrel
