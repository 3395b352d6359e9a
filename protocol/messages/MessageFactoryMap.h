#pragma once

#include "messages/MessageSignalMap.h"
#include "messages/QntlExport.h"

#include <functional>
#include <map>
#include <string>

namespace Quintrel {

class Message;

// The process-wide map from each command word to the creation of an empty
// message of its class, made from the rows of CommandWords. Complete before
// first use and never changed, so lookups need no lock. Lookups are exact
// and case-sensitive: the receiver strips "@" and the routing header first,
// and "Disco" is no word.
class QNTL_API MessageFactoryMap {
public:
    using Factory = std::function<Message*()>;

    static const std::map<std::string, Factory>& Map();
    // The creation function of word (the one services put in their map
    // entries), or null.
    static MessageCreateFunction Find(const std::string& word);
    // A new message of word's class, owned by the caller; null when the
    // word is unknown or the message could not be made.
    static Message* Create(const std::string& word);
};

} // namespace Quintrel
