#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The link events a cloud transport reports.
enum EventType {
    SenderConnected = 0,
    SenderDisconnected = 1,
    ReceiverConnected = 2,
    ReceiverDisconnected = 3,
};

// One application property of an outgoing message: its value, then its name.
// The transports put each on the wire as name -> value.
using MessageProperty = std::pair<std::string, std::string>;
using MessageProperties = std::vector<MessageProperty>;

// The largest cloud message body, in bytes, that a transport sends or takes
// in; a larger incoming one is never gathered.
inline constexpr unsigned CloudMessageMaxBytes = 1048576;

// One cloud transport with a sending link and a receiving link. Success and
// failure of the init operations also come as events; the connection
// manager acts on the events only.
class ICloudConnection {
public:
    virtual bool InitSender() = 0;
    // True when the message was handed to the link.
    virtual bool Send(const std::string& text, const MessageProperties& properties) = 0;
    virtual bool InitReceiver() = 0;
    virtual void SetMessageHandler(std::function<void(const std::string&)> handler) = 0;
    virtual void SetEventHandler(std::function<void(EventType)> handler) = 0;
    virtual void DeInit() = 0;
    // One receive step for transports that must be polled; a no-op for the
    // others.
    virtual void Poll() = 0;
    virtual ~ICloudConnection() = default;
};
