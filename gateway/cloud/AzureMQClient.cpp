#include "cloud/AzureMQClient.h"

#include "cloud/CloudTransportFactory.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"

#include <boost/asio/post.hpp>

#include <proton/link.h>
#include <proton/session.h>

#include <charconv>
#include <stdexcept>

namespace {

bool ReadStoredPort(const std::string& path, int& port)
{
    std::string text;
    if (!ConfigManager::GetInstance()->GetValueFromStorage(path, text) || text.empty())
        return true;
    int value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < 1 || value > 65535) {
        AbsLog(ABS_CRITICAL, "AzureMQClient: invalid port setting " + path + ": " + text);
        return false;
    }
    port = value;
    return true;
}

} // namespace

bool AzureEndpointSettings::Read()
{
    ConfigManager* config = ConfigManager::GetInstance();
    std::string suffix;
    if (config->GetValueFromStorage(HostSuffixPath, suffix))
        hostSuffix = suffix;
    webSocket = config->IsAzureWebsocketEnabled();
    return ReadStoredPort(AmqpPortPath, amqpPort) && ReadStoredPort(WebSocketPortPath, webSocketPort);
}

std::string AzureEndpointSettings::TokenType() const
{
    const std::string name = !hostSuffix.empty() && hostSuffix[0] == '.' ? hostSuffix.substr(1) : hostSuffix;
    return name + ":sastoken";
}

std::string AzureEndpointSettings::PublisherAddress(const std::string& scheme, const std::string& host,
                                                    const std::string& hub, const std::string& publisher)
{
    return scheme + host + "/" + hub + "/publishers/" + publisher;
}

std::shared_ptr<BasicIO> AzureEndpointSettings::MakeIO(const std::string& host) const
{
    if (webSocket)
        return std::make_shared<BasicIO>(host, webSocketPort, WebSocketProtocol, WebSocketResource);
    return std::make_shared<BasicIO>(host, amqpPort);
}

AzureMQClient::~AzureMQClient()
{
    _receiver.reset();
    _sender.reset();
}

void AzureMQClient::PostReport(EventType event)
{
    std::weak_ptr<AzureMQClient> weak = weak_from_this();
    try {
        boost::asio::post(GetGatewayStrand(), [weak, event] {
            auto self = weak.lock();
            if (self && self->_eventHandler)
                self->_eventHandler(event);
        });
    } catch (const std::logic_error&) {
        // No gateway context: nobody is there to act on it.
    }
}

std::shared_ptr<AMQPClient> AzureMQClient::Replace(std::shared_ptr<AMQPClient>& slot,
                                                   const std::shared_ptr<SASLAuth>& sasl)
{
    std::shared_ptr<AMQPClient> old = std::move(slot);
    slot = std::make_shared<AMQPClient>(sasl);
    if (old)
        old->Close();
    return slot;
}

std::function<std::shared_ptr<AzureMQClient>()>
AzureMQClient::CurrentFor(std::shared_ptr<AMQPClient> AzureMQClient::*slot, const std::shared_ptr<AMQPClient>& client)
{
    std::weak_ptr<AzureMQClient> weakSelf = shared_from_this();
    std::weak_ptr<AMQPClient> weakClient = client;
    return [weakSelf, weakClient, slot]() -> std::shared_ptr<AzureMQClient> {
        auto self = weakSelf.lock();
        auto current = weakClient.lock();
        return self && current && (*self).*slot == current ? self : nullptr;
    };
}

bool AzureMQClient::InitSender()
{
    AzureEventHubInfo info;
    AzureEndpointSettings endpoint;
    if (!ConfigManager::GetInstance()->GetAzureEventHubInfo(info) || info.eventhubnamespace.empty() ||
        info.eventhubname.empty() || info.publishername.empty() || info.sastoken.empty()) {
        AbsLog(ABS_CRITICAL, "Azure Event Hub connection details not found in Storage");
        PostReport(SenderDisconnected);
        return false;
    }
    if (!endpoint.Read()) {
        PostReport(SenderDisconnected);
        return false;
    }
    const std::string host = endpoint.Host(info.eventhubnamespace);
    auto sasl = std::make_shared<SASLAuth>(endpoint.MakeIO(host));
    sasl->InitMSSBCBS();
    std::shared_ptr<AMQPClient> client = Replace(_sender, sasl);
    client->CreateConnection("Gateway");
    pn_session_set_outgoing_window(client->GetSession(), SenderOutgoingWindow);

    const auto current = CurrentFor(&AzureMQClient::_sender, client);
    client->SetOnLinkState([current](bool up) {
        if (auto self = current())
            self->PostReport(up ? SenderConnected : SenderDisconnected);
    });
    const std::string target = AzureEndpointSettings::PublisherAddress("amqps://", host, info.eventhubname, info.publishername);
    client->SetOnCBSOpen([current, target](bool ok) {
        auto self = current();
        if (!self)
            return;
        if (!ok) {
            self->PostReport(SenderDisconnected);
            return;
        }
        const std::shared_ptr<AMQPClient>& sender = self->_sender;
        sender->CreateLink("Gateway-Sender-Link", AmqpLinkRole::Sender, "ingress", target);
        pn_link_set_snd_settle_mode(sender->GetLink(), PN_SND_SETTLED);
        pn_link_set_max_message_size(sender->GetLink(), MaxMessageSize);
        sender->CreateSender();
    });
    const std::string audience = AzureEndpointSettings::PublisherAddress("sb://", host, info.eventhubname, info.publishername);
    if (!client->Authenticate(endpoint.TokenType(), audience, info.sastoken)) {
        AbsLog(ABS_CRITICAL, "CBS Authentication failed");
        PostReport(SenderDisconnected);
        return false;
    }
    return true;
}

bool AzureMQClient::InitReceiver()
{
    AzureServiceBusInfo info;
    AzureEndpointSettings endpoint;
    if (!ConfigManager::GetInstance()->GetAzureServiceBusInfo(info) || info.servicebusnamespace.empty() ||
        info.servicebusqueuename.empty() || info.sasrulename.empty() || info.sasprimarykey.empty()) {
        AbsLog(ABS_CRITICAL, "Azure Service Bus details not found in Storage");
        PostReport(ReceiverDisconnected);
        return false;
    }
    if (!endpoint.Read()) {
        PostReport(ReceiverDisconnected);
        return false;
    }
    const std::string host = endpoint.Host(info.servicebusnamespace);
    auto sasl = std::make_shared<SASLAuth>(endpoint.MakeIO(host));
    sasl->InitPlain(info.sasrulename, info.sasprimarykey);
    std::shared_ptr<AMQPClient> client = Replace(_receiver, sasl);
    client->CreateConnection("whatever");
    pn_session_set_incoming_capacity(client->GetSession(), ReceiverIncomingCapacity);
    client->CreateLink("receiver-link", AmqpLinkRole::Receiver, "amqps://" + host + "/" + info.servicebusqueuename,
                       "ingress-rx");
    pn_link_set_rcv_settle_mode(client->GetLink(), PN_RCV_FIRST);
    // A cloud command is one message of at most the sender's own bound; a
    // peer that sends more is cut off while the message arrives.
    pn_link_set_max_message_size(client->GetLink(), MaxMessageSize);

    const auto current = CurrentFor(&AzureMQClient::_receiver, client);
    client->SetOnLinkState([current](bool up) {
        if (auto self = current())
            self->PostReport(up ? ReceiverConnected : ReceiverDisconnected);
    });
    const bool opened = client->CreateReceiver([current](const std::string& text) {
        auto self = current();
        if (self && self->_messageHandler)
            self->_messageHandler(text);
    });
    if (!opened)
        PostReport(ReceiverDisconnected);
    return opened;
}

bool AzureMQClient::Send(const std::string& text, const MessageProperties& properties)
{
    bool sent = false;
    RunOnGatewayStrand([&] { sent = _sender && _sender->SendMessage(text, properties, SendTimeoutMs); });
    return sent;
}

void AzureMQClient::SetMessageHandler(std::function<void(const std::string&)> handler)
{
    _messageHandler = std::move(handler);
}

void AzureMQClient::SetEventHandler(std::function<void(EventType)> handler) { _eventHandler = std::move(handler); }

void AzureMQClient::DeInit()
{
    if (_sender)
        _sender->Close();
    if (_receiver)
        _receiver->Close();
}

void RegisterAzureTransport()
{
    if (CloudTransportFactory::Find("azureservicebus"))
        return;
    CloudTransportFactory::Register("azureservicebus", {[] { return std::make_shared<AzureMQClient>(); }, false});
}
