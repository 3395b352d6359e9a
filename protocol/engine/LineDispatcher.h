#pragma once

#include "messages/MessageFactoryMap.h"
#include "messages/MessageSignalMap.h"
#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"
#include "engine/ReturnRoutes.h"
#include "transport/Packet.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {

class LineSender;
class MessageForwardInfo;
class MessageSignalData;
class ServiceRegistry;
class Socket;
class TcpSocket;

// Where every received line goes: refused (misrouted, not authenticated, a
// body that does not parse) with an error reply, passed on to the device its
// routing header names next, or handed to the service that owns its word
// through the engine's combined word map. As a proxy it remembers, per
// connection to a device, who asked, so that replies find their way back.
//
// Threads: everything runs on the loop's thread.
class QNTL_API LineDispatcher {
public:
    using LineCallback = std::function<bool(std::string& line)>;

    // Nothing given is owned; all of it outlives the dispatcher.
    LineDispatcher(ServiceRegistry& services, LineSender& sender, MessageSignalMap& words,
                   const QuintrelLoggable& log);
    LineDispatcher(const LineDispatcher&) = delete;
    LineDispatcher& operator=(const LineDispatcher&) = delete;

    void DispatchPacket(Packet& packet);
    // The engine's own words: requests are answered with their line, a
    // failure reply ends a wait for TLS.
    void OnOwnWord(MessageSignalData& data);

    // Called with received lines whose word has no message class: requests
    // (the callback may rewrite the line into the answer) and replies.
    void SetLineCallback1(LineCallback cb) { _lineCallback1 = std::move(cb); }
    void SetLineCallback2(LineCallback cb) { _lineCallback2 = std::move(cb); }

    // Replies passed back through a proxy connection, oldest first.
    std::size_t PendingReturnRoutes(const TcpSocket* target) const { return _returnRoutes.Pending(target); }
    // A closed connection has no replies left to pass back.
    void ForgetReturnRoutes(const std::shared_ptr<TcpSocket>& target) { _returnRoutes.Forget(target); }
    // Senders waiting per connection, and how long each waits (0: no bound).
    void SetReturnRouteLimits(std::size_t limit, uint64_t timeoutMs) { _returnRoutes.SetLimits(limit, timeoutMs); }

private:
    void SendErrorReply(const Packet& packet, const std::string& command, const std::string& text,
                        const MessageForwardInfo& info);
    // A request that cannot be passed on to the next device gets `text`.
    void RefusePassingOn(const Packet& packet, MessageForwardInfo& info, const std::string& command,
                         const std::string& text);
    bool GateRefuses(const Packet& packet, const std::string& command) const;
    bool DatagramMayBeAnswered(Socket* source, std::size_t bytes, bool error) const;
    void PassOn(Packet& packet, MessageForwardInfo& info, const std::string& line, const std::string& command,
                const std::string& next, MessageCreateFunction factory);
    void HandleHere(Packet& packet, MessageForwardInfo& info, std::string_view line, const std::string& command,
                    std::string_view rest, MessageCreateFunction factory);

    // Reply routing through this engine acting as a proxy: a connection to a
    // device may carry several passed-on requests (lock-step keeps them in
    // order), so the senders wait in a queue per connection.
    std::shared_ptr<TcpSocket> ReturnRouteOf(const std::shared_ptr<TcpSocket>& target, const std::string& hop);

    ServiceRegistry& _services;
    LineSender& _sender;
    MessageSignalMap& _words;
    const QuintrelLoggable& _log;
    LineCallback _lineCallback1;
    LineCallback _lineCallback2;
    ReturnRoutes _returnRoutes;
};

} // namespace Quintrel
