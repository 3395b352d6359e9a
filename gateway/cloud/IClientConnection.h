#pragma once

#include <json/value.h>

#include <string>

// A party that sent commands and receives their replies: a local WebSocket
// session or the cloud link itself. Passed around as a shared pointer.
class IClientConnection {
public:
    virtual bool Send(const Json::Value& message) = 0;
    // Send for a message the caller is done with: a connection that keeps
    // it until it is written takes it over instead of a copy.
    virtual bool SendOwned(Json::Value message) { return Send(message); }
    // A text channel sends the text; the cloud link sends the message and
    // ignores the text.
    virtual void SendText(const std::string& text, const Json::Value& message) = 0;
    virtual ~IClientConnection() = default;
};
