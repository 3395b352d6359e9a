#pragma once

#include "cloud/testsupport/RabbitMQBroker.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/WaitUntil.h"

#include <json/json.h>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The cloud's side of the broker: what the gateway published, in order.
class CloudSide {
public:
    explicit CloudSide(int port) : _peer(port) {}

    bool Open() const { return _peer.Open(); }

    // Takes published messages until one of `type` (as "type" or
    // "command") arrives; the types seen on the way are kept.
    std::optional<Json::Value> WaitFor(const std::string& type, int seconds = 30)
    {
        return WaitFor(type, [](const Json::Value&) { return true; }, seconds);
    }

    // The same, for the first message of `type` that `match` takes.
    std::optional<Json::Value> WaitFor(const std::string& type, const std::function<bool(const Json::Value&)>& match,
                                       int seconds)
    {
        std::optional<Json::Value> found;
        WaitUntil(
            [&] {
                while (auto message = _peer.Get(RabbitMQBroker::EventQueue)) {
                    Json::Value value;
                    std::string errors;
                    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
                    reader->parse(message->body.data(), message->body.data() + message->body.size(), &value,
                                  &errors);
                    const std::string kind =
                        value.isMember("type") ? value["type"].asString() : value["command"].asString();
                    seen.push_back(kind);
                    if (kind == type && match(value)) {
                        found = value;
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return found;
    }

    bool Command(const std::string& text) { return _peer.PublishToQueue(RabbitMQBroker::CommandQueue, text); }

    std::vector<std::string> seen;

private:
    RabbitMQPeer _peer;
};

// The stored cloud link of a registered gateway: both streams on the test
// broker's vhost as its user, reached at `amqpPort`.
inline std::vector<SettingsStore::Setting> BrokerLinkSettings(int amqpPort, const std::string& systemId,
                                                              const std::string& tenantId)
{
    const std::string command = "/gateway/connectioninfo/gatewaycommandstream/";
    const std::string event = "/gateway/connectioninfo/gatewayeventstream/";
    std::vector<SettingsStore::Setting> settings = {
        {"/gateway/connectioninfo/systemid", systemId},
        {"/gateway/connectioninfo/tenantid", tenantId},
        {command + "providername", "rabbitmq"},
        {command + "connectiondetails/queuename", RabbitMQBroker::CommandQueue},
        {event + "providername", "rabbitmq"},
        {event + "connectiondetails/exchangename", RabbitMQBroker::Exchange},
        {event + "connectiondetails/exchangetype", "topic"},
        {event + "connectiondetails/eventroutingkey", "gw.event"},
    };
    for (const std::string& stream : {command, event}) {
        settings.push_back({stream + "connectiondetails/hostname", "127.0.0.1"});
        settings.push_back({stream + "connectiondetails/port", std::to_string(amqpPort)});
        settings.push_back({stream + "connectiondetails/username", RabbitMQBroker::User});
        settings.push_back({stream + "connectiondetails/password", RabbitMQBroker::Password});
        settings.push_back({stream + "connectiondetails/virtualhostname", RabbitMQBroker::VirtualHost});
    }
    return settings;
}
