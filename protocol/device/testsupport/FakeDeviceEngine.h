#pragma once

// A stand-in for the engine behind a device handle: connections that open
// without a peer (real sockets, never connected), lines recorded instead of
// written, and one signal per word that tests emit replies on.

#include "device/IDeviceEngine.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "transport/TcpSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel::Testing {

class FakeDeviceEngine : public IDeviceEngine {
public:
    struct Attempt {
        std::string address;
        uint16_t port = 0;
        TcpSocket::ConnectCallback callback;
        std::shared_ptr<TcpSocket> connection;
    };

    // A connection that reports itself open.
    std::shared_ptr<TcpSocket> OpenConnection()
    {
        auto c = std::make_shared<TcpSocket>(io, tls, true, 4197);
        c->LowestLayer().open(boost::asio::ip::tcp::v4());
        return c;
    }

    std::shared_ptr<TcpSocket> Connect(const std::string& address, uint16_t port, TcpSocket::ConnectCallback callback,
                                       const std::string&) override
    {
        if (port == 0)
            return {};
        auto c = OpenConnection();
        attempts.push_back({address, port, callback, c});
        // As when the loop completes the connect before the caller has
        // recorded it.
        if (completeAtOnce)
            callback(c, {});
        return c;
    }
    void GetConnectedDevices(ConnectedDeviceMap& out) override { out = connected; }
    bool HasDiscovery() override { return discovery; }
    std::string OwnDeviceName() override { return "ctl"; }
    void SendDisco(const std::shared_ptr<TcpSocket>& c, const MessageForwardInfo&) override
    {
        discos.push_back(c.get());
    }
    void Write(const std::shared_ptr<TcpSocket>& c, std::string line, bool, std::function<void(TcpSocket&)> prepare)
        override
    {
        if (prepare)
            prepare(*c);
        lines.push_back({c.get(), std::move(line)});
    }
    // No loop runs here: closed at once, and counted.
    void CloseConnections(std::vector<std::shared_ptr<TcpSocket>> connections) override
    {
        for (auto& c : connections) {
            c->Close();
            closed.push_back(c.get());
        }
    }
    boost::signals2::connection ConnectHandler(const std::string& word, IServiceBase::MessageHandler handler) override
    {
        return signals[word].connect(std::move(handler));
    }

    IDiscoveryService* Discovery() override { return discoveryService; }
    IFileTransferService* FileTransfer() override { return fileTransfer; }
    bool HasSubscriptionService() override { return subscriptionService; }
    bool HasEventSubscriptionService() override { return eventSubscriptionService; }

    // Delivers a reply line (word and body) as if it came on the connection.
    void Deliver(const std::shared_ptr<TcpSocket>& on, const std::string& word, const std::string& body,
                 bool isReply = true, const MessageForwardInfo& info = {})
    {
        auto factory = MessageFactoryMap::Find(word);
        Message* message = factory();
        message->SetIsReply(isReply);
        std::string error;
        message->FromNetworkFormat(!isReply, body, error);
        message->SetMessageForwardInfo(info);
        MessageSignalData data(on.get(), on, true, message);
        signals[word](data);
    }

    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
    std::vector<Attempt> attempts;
    ConnectedDeviceMap connected;
    bool discovery = true;
    bool completeAtOnce = false;
    IDiscoveryService* discoveryService = nullptr;
    IFileTransferService* fileTransfer = nullptr;
    bool subscriptionService = true;
    bool eventSubscriptionService = true;
    std::vector<const TcpSocket*> discos;
    std::vector<const TcpSocket*> closed;
    std::vector<std::pair<const TcpSocket*, std::string>> lines;
    std::map<std::string, boost::signals2::signal<void(MessageSignalData&)>> signals;
};

} // namespace Quintrel::Testing
