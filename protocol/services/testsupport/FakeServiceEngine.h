#pragma once

#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "messages/MessageSignalMap.h"
#include "messages/ICombineMessageSignalMaps.h"
#include "services/IServiceEngine.h"

#include <json/json.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel::testing {

// Stands in for the engine in service tests: merges the services' words the
// way the engine does (first registration wins), reads lines into messages
// as the engine's dispatch does, and records every line sent instead of
// writing it. Socket handles are opaque: the fake never dereferences them.
class FakeServiceEngine : public IServiceEngine, public ICombineMessageSignalMaps {
public:
    struct Sent {
        Socket* socket = nullptr;
        std::string line; // as built, with its final line feed
        bool isRequest = false;
        bool toSource = false; // sent with SendMessageToSource
        std::string key;       // given with SendRequestLine

        // The JSON object after the word; null when there is none.
        Json::Value Body() const
        {
            Json::Value root;
            const auto brace = line.find('{');
            if (brace == std::string::npos)
                return root;
            Json::CharReaderBuilder builder;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            const std::string text = line.substr(brace);
            reader->parse(text.data(), text.data() + text.size(), &root, &errors);
            return root;
        }
        // The word as written, "@" included for a reply.
        std::string Word() const
        {
            std::string rest = line;
            if (!rest.empty() && rest[0] == '[') {
                // Skip "[targets][sources] ".
                const auto space = rest.find("] ");
                rest = space == std::string::npos ? rest : rest.substr(space + 2);
            }
            return rest.substr(0, rest.find_first_of(" \n"));
        }
    };

    // --- IServiceEngine
    void SendMessage(Socket* socket, const Message* message, bool isRequest) override
    {
        sent.push_back({socket, message->Build(isRequest), isRequest, false, {}});
    }
    void SendLine(Socket* socket, std::string&& line, bool isRequest) override
    {
        sent.push_back({socket, std::move(line), isRequest, false, {}});
    }
    void SendRequestLine(Socket* socket, const std::string& line, std::string_view key) override
    {
        sent.push_back({socket, line, true, false, std::string(key)});
    }
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) override
    {
        if (socket)
            sent.push_back({socket, message->Build(isRequest), isRequest, true, {}});
    }
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override
    {
        return ownEndpoints.count({address.to_string(), port}) > 0;
    }
    bool IsHostMacAddress(const std::string& mac) const override
    {
        for (const std::string& own : hostMacs)
            if (own.size() == mac.size() &&
                std::equal(own.begin(), own.end(), mac.begin(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                       std::tolower(static_cast<unsigned char>(b)); }))
                return true;
        return false;
    }
    boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() override { return connectionResults; }
    void Post(std::function<void()> job) override
    {
        if (holdPosts)
            posted.push_back(std::move(job));
        else
            job();
    }

    // Runs the jobs held back while holdPosts was set, in order.
    void RunPosted()
    {
        while (!posted.empty()) {
            auto job = std::move(posted.front());
            posted.pop_front();
            job();
        }
    }

    // --- ICombineMessageSignalMaps
    void AddEntry(const MessageSignalMapEntry& entry) override { map.emplace(entry._word, entry); }
    void RemoveEntry(const char* word) override
    {
        if (word)
            RemoveMessageSignalMapEntry(map, word);
    }
    void SetEntryValue(const char* word, uintptr_t value) override
    {
        if (word && value)
            SetMessageSignalMapEntryValue(map, word, reinterpret_cast<void*>(value));
    }

    // Reads the body into a message of the word's class and emits it on the
    // word's signal, like the engine's dispatch. False (error filled) when
    // the word is unknown, has no signal, or the body is refused.
    bool Deliver(const std::string& word, const std::string& body, bool isReply = false, Socket* source = nullptr,
                 std::shared_ptr<TcpSocket> connection = nullptr, bool reliable = true,
                 const MessageForwardInfo& info = MessageForwardInfo(), std::string* error = nullptr)
    {
        std::string failure;
        std::unique_ptr<Message> message(MessageFactoryMap::Create(word));
        const MessageSignalMapEntry entry = FindMessageSignalMapEntry(map, word);
        if (!message)
            failure = "No message class";
        else if (!entry._signal)
            failure = "No message signal data";
        else {
            message->SetIsReply(isReply);
            if (!message->FromNetworkFormat(!isReply, body, failure)) {
                if (failure.empty())
                    failure = "Invalid message body";
            } else {
                message->SetMessageForwardInfo(info);
                MessageSignalData data(source, std::move(connection), reliable, message.release());
                (*entry._signal)(data);
                return true;
            }
        }
        if (error)
            *error = failure;
        return false;
    }

    // The last line sent; fails the calling test when nothing was sent.
    const Sent& Last() const { return sent.back(); }

    std::vector<Sent> sent;
    std::set<std::pair<std::string, uint16_t>> ownEndpoints;
    std::vector<std::string> hostMacs;
    boost::signals2::signal<void(ConnectionResult&)> connectionResults;
    bool holdPosts = false;
    std::deque<std::function<void()>> posted;
    MessageSignalMap map;
};

} // namespace Quintrel::testing
