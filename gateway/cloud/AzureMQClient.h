#pragma once

#include "cloud/AMQPClient.h"
#include "cloud/ICloudConnection.h"

#include <functional>
#include <memory>
#include <string>

// Where the Azure links connect, beyond what the registration stores: the
// Service Bus host suffix after each namespace (its text without the leading
// "." also names the token type) and the ports of the TLS and the WebSocket
// variants. The defaults are the service's values.
struct AzureEndpointSettings {
    static inline const std::string HostSuffixPath = "/gateway/connectioninfo/azure/hostsuffix";
    static inline const std::string AmqpPortPath = "/gateway/connectioninfo/azure/amqpport";
    static inline const std::string WebSocketPortPath = "/gateway/connectioninfo/azure/websocketport";
    static inline const std::string DefaultHostSuffix = ".servicebus.windows.net";
    static inline const std::string WebSocketProtocol = "AMQPWSB10";
    static inline const std::string WebSocketResource = "/$servicebus/websocket";

    std::string hostSuffix = DefaultHostSuffix;
    int amqpPort = BasicIO::TlsPort;
    int webSocketPort = BasicIO::WebSocketPort;
    bool webSocket = false;

    // False, logged, when a port setting is no number from 1 to 65535.
    bool Read();

    std::string Host(const std::string& ns) const { return ns + hostSuffix; }
    std::string TokenType() const;
    // The event hub publisher's address, "sb://" for the token's audience,
    // "amqps://" for the sender's target.
    static std::string PublisherAddress(const std::string& scheme, const std::string& host, const std::string& hub,
                                        const std::string& publisher);
    std::shared_ptr<BasicIO> MakeIO(const std::string& host) const;
};

// The cloud transport for Azure: commands from a Service Bus queue on one
// AMQP 1.0 connection (SASL PLAIN with the rule name and key), replies and
// events to an Event Hub publisher on another (SASL MSSBCBS, then the
// settings' shared access signature token put on the "$cbs" node; the sender
// link attaches once the token is accepted). Each init builds a new stack
// for its direction; the client it replaces is closed and released.
//
// Every way a link fails to come up or goes down (missing settings, a
// refused security node or token, a detach, the peer's close, an IO error)
// is reported as that link's loss, posted to the gateway strand, so the
// connection manager opens it again after its delay. No key or token is
// ever logged.
//
// Thread contract: Init*, DeInit and the callbacks run on the gateway
// strand; Send from any thread (a send from outside the strand runs there
// and is waited for).
class AzureMQClient : public ICloudConnection, public std::enable_shared_from_this<AzureMQClient> {
public:
    static constexpr int SendTimeoutMs = 3000;
    static constexpr unsigned SenderOutgoingWindow = 65536;
    static constexpr unsigned ReceiverIncomingCapacity = 2147483647u;
    static constexpr unsigned MaxMessageSize = CloudMessageMaxBytes;

    AzureMQClient() = default;
    ~AzureMQClient() override;

    bool InitSender() override;
    bool Send(const std::string& text, const MessageProperties& properties) override;
    bool InitReceiver() override;
    void SetMessageHandler(std::function<void(const std::string&)> handler) override;
    void SetEventHandler(std::function<void(EventType)> handler) override;
    void DeInit() override;
    void Poll() override {}

    // For tests: the clients of the two directions.
    std::shared_ptr<AMQPClient> Sender() const { return _sender; }
    std::shared_ptr<AMQPClient> Receiver() const { return _receiver; }

private:
    void PostReport(EventType event);
    // Replaces `slot` by a new client on a new stack, closing the old one.
    std::shared_ptr<AMQPClient> Replace(std::shared_ptr<AMQPClient>& slot, const std::shared_ptr<SASLAuth>& sasl);
    // Yields the transport while `client` is still the one in `slot`, else
    // null: only the current client speaks for its link, and the callbacks
    // hold neither weakly-owned side alive.
    std::function<std::shared_ptr<AzureMQClient>()> CurrentFor(std::shared_ptr<AMQPClient> AzureMQClient::*slot,
                                                               const std::shared_ptr<AMQPClient>& client);

    std::function<void(const std::string&)> _messageHandler;
    std::function<void(EventType)> _eventHandler;
    std::shared_ptr<AMQPClient> _sender;
    std::shared_ptr<AMQPClient> _receiver;
};

// Registers AzureMQClient as the "azureservicebus" transport of the cloud
// link, unless something (a test's own transport) is registered under that
// name.
void RegisterAzureTransport();
