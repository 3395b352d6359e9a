#pragma once

#include "cloud/CloudTransportFactory.h"
#include "cloud/ICloudConnection.h"
#include "core/GatewayStrand.h"

#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// A cloud transport that keeps what the link hands it and lets a test play
// the cloud. Two behaviours, as the real transports have them:
//   - opensAtOnce: each Init call reports its link connected from inside the
//     call (as the RabbitMQ transport does);
//   - otherwise the test reports every event itself (Report), later, as an
//     Azure link would.
// Received texts come either straight from the test (Deliver) or, for a
// polled transport, one per Poll from what the test queued (QueueIncoming).
//
// Thread contract: the link may call it from any thread, the test reads it
// from any other; its records are under its own lock, and the handlers are
// called without it.
class RecordingTransport : public ICloudConnection {
public:
    struct Sent {
        std::string text;
        MessageProperties properties;
        // Whether the call came on the gateway strand.
        bool onStrand = false;
        // Whether it came after DeInit, before the sender was opened again.
        bool whileClosed = false;
    };

    explicit RecordingTransport(bool opensAtOnce) : _opensAtOnce(opensAtOnce) {}

    bool InitSender() override
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            ++_senderOpens;
            _senderOpen = true;
        }
        if (_opensAtOnce)
            Report(SenderConnected);
        return true;
    }

    bool Send(const std::string& text, const MessageProperties& properties) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        ++_sendAttempts;
        if (_refuse)
            return false;
        _sent.push_back({text, properties, OnStrand(), !_senderOpen});
        return true;
    }

    bool InitReceiver() override
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            ++_receiverOpens;
        }
        if (_opensAtOnce)
            Report(ReceiverConnected);
        return true;
    }

    void SetMessageHandler(std::function<void(const std::string&)> handler) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _messageHandler = std::move(handler);
    }

    void SetEventHandler(std::function<void(EventType)> handler) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _eventHandler = std::move(handler);
    }

    void DeInit() override
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(_lock);
            ++_deInits;
            _senderOpen = false;
            hook = _onDeInit;
        }
        if (hook)
            hook();
    }

    void Poll() override
    {
        std::string text;
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard<std::mutex> guard(_lock);
            ++_polls;
            _pollsOnStrand += OnStrand() ? 1 : 0;
            if (_incoming.empty())
                return;
            text = std::move(_incoming.front());
            _incoming.pop_front();
            handler = _messageHandler;
        }
        if (handler)
            handler(text);
    }

    // The test's side: the cloud and the network.
    void Report(EventType event)
    {
        std::function<void(EventType)> handler;
        {
            std::lock_guard<std::mutex> guard(_lock);
            handler = _eventHandler;
        }
        if (handler)
            handler(event);
    }

    void Deliver(const std::string& text)
    {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard<std::mutex> guard(_lock);
            handler = _messageHandler;
        }
        if (handler)
            handler(text);
    }

    void QueueIncoming(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _incoming.push_back(text);
    }

    // Runs inside DeInit, after it is counted, on the caller's thread.
    void OnDeInit(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _onDeInit = std::move(hook);
    }

    void RefuseSends(bool refuse)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _refuse = refuse;
    }

    std::vector<Sent> SentMessages() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _sent;
    }

    // Drops the sent records (a long run keeps only what it checks).
    void ForgetSent()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _sent.clear();
    }

    std::size_t SentCount() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _sent.size();
    }

    // The sent texts parsed back; a text that is not JSON comes as null.
    std::vector<Json::Value> SentJson() const
    {
        std::vector<Json::Value> messages;
        for (const Sent& sent : SentMessages()) {
            Json::Value value;
            std::string errors;
            const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            if (!reader->parse(sent.text.data(), sent.text.data() + sent.text.size(), &value, &errors))
                value = Json::Value();
            messages.push_back(value);
        }
        return messages;
    }

    // The "type" (else "command") of each sent message, in order.
    std::vector<std::string> SentKinds() const
    {
        std::vector<std::string> kinds;
        for (const Json::Value& message : SentJson())
            kinds.push_back(message.isMember("type") ? message["type"].asString() : message["command"].asString());
        return kinds;
    }

    int SenderOpens() const { return Read(_senderOpens); }
    int ReceiverOpens() const { return Read(_receiverOpens); }
    int DeInits() const { return Read(_deInits); }
    int Polls() const { return Read(_polls); }
    int PollsOnStrand() const { return Read(_pollsOnStrand); }
    int SendAttempts() const { return Read(_sendAttempts); }
    std::size_t IncomingLeft() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _incoming.size();
    }

private:
    static bool OnStrand()
    {
        try {
            return GetGatewayStrand().running_in_this_thread();
        } catch (const std::logic_error&) {
            return false;
        }
    }

    int Read(const int& counter) const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return counter;
    }

    const bool _opensAtOnce;
    mutable std::mutex _lock;
    std::function<void(const std::string&)> _messageHandler;
    std::function<void(EventType)> _eventHandler;
    std::vector<Sent> _sent;
    std::deque<std::string> _incoming;
    std::function<void()> _onDeInit;
    bool _refuse = false;
    bool _senderOpen = false;
    int _senderOpens = 0;
    int _receiverOpens = 0;
    int _deInits = 0;
    int _polls = 0;
    int _pollsOnStrand = 0;
    int _sendAttempts = 0;
};

// Registers recording transports under the two provider names for its
// lifetime: "rabbitmq" opens at once and is polled, "azureservicebus" waits
// for the test's events. Every transport made is kept for the test.
class RecordingTransports {
public:
    RecordingTransports()
    {
        Register("rabbitmq", true);
        Register("azureservicebus", false);
    }

    ~RecordingTransports()
    {
        CloudTransportFactory::Unregister("rabbitmq");
        CloudTransportFactory::Unregister("azureservicebus");
    }

    RecordingTransports(const RecordingTransports&) = delete;
    RecordingTransports& operator=(const RecordingTransports&) = delete;

    std::vector<std::shared_ptr<RecordingTransport>> Made() const
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        return _state->made;
    }

    // The transport made last (null before the first).
    std::shared_ptr<RecordingTransport> Last() const
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        return _state->made.empty() ? nullptr : _state->made.back();
    }

private:
    struct State {
        mutable std::mutex lock;
        std::vector<std::shared_ptr<RecordingTransport>> made;
    };

    void Register(const std::string& provider, bool polledAndAtOnce)
    {
        std::shared_ptr<State> state = _state;
        CloudTransportFactory::Register(provider, {[state, polledAndAtOnce] {
                                                       auto transport =
                                                           std::make_shared<RecordingTransport>(polledAndAtOnce);
                                                       std::lock_guard<std::mutex> guard(state->lock);
                                                       state->made.push_back(transport);
                                                       return std::shared_ptr<ICloudConnection>(transport);
                                                   },
                                                   polledAndAtOnce});
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};
