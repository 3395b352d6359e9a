#pragma once

#include "cloud/ReplyLine.h"

#include <json/value.h>

#include <string>
#include <utility>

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
    // Whether the connection sends each message as its compact line with
    // "gatewayid" set: a reply to it may come written as that line already.
    virtual bool TakesLines() const { return false; }
    // A reply written as its line (without "gatewayid"); a connection that
    // takes no lines gets it read back into its tree.
    virtual bool SendLine(ReplyLine line) { return SendOwned(line.Tree()); }
    // A reply in either form.
    bool SendReply(Reply reply) { return reply.IsLine() ? SendLine(reply.TakeLine()) : SendOwned(std::move(reply.Tree())); }
    virtual ~IClientConnection() = default;
};
