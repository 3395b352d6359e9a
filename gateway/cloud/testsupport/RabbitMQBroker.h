#pragma once

#include "cloud/testsupport/HttpsTestServer.h"
#include "core/testsupport/TempFolder.h"
#include "messages/testsupport/NeedComponent.h"
#include "testsupport/BuildPath.h"
#include "transport/testsupport/FreePort.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/time.h>
#include <vector>

// A private RabbitMQ node (scripts/rmq-broker.sh) on 127.0.0.1 for the tests
// of one program: started on first use, stopped when the program ends. It
// has the vhost "qntl", the user "gateway" ("gateway-secret"), the topic
// exchange "gw.events", and the queues "gw.commands" and "gw.events.all"
// (which gets everything published to the exchange). AMQP over TLS listens
// on the next port with the "server" certificate of its test CA.
class RabbitMQBroker {
public:
    static constexpr const char* VirtualHost = "qntl";
    static constexpr const char* User = "gateway";
    static constexpr const char* Password = "gateway-secret";
    static constexpr const char* Exchange = "gw.events";
    static constexpr const char* CommandQueue = "gw.commands";
    static constexpr const char* EventQueue = "gw.events.all";

    // The program's broker; null, with the reason in `Failure`, when it
    // cannot start.
    static RabbitMQBroker* Shared()
    {
        static std::unique_ptr<RabbitMQBroker> broker = Started(false);
        return broker.get();
    }

    // A second node of the program that also speaks AMQP 1.0 (the plugin
    // the Debian package ships); null when it cannot start.
    static RabbitMQBroker* SharedAmqp10()
    {
        static std::unique_ptr<RabbitMQBroker> broker = Started(true);
        return broker.get();
    }

    // Skips the calling test when there is no broker (fails it on CI).
#define QNTL_NEED_BROKER(broker)                                                                         \
    RabbitMQBroker* broker = RabbitMQBroker::Shared();                                                    \
    if (!broker)                                                                                          \
    QNTL_COMPONENT_MISSING("no RabbitMQ node could be started (rabbitmq-server missing or refused to start)")

    int Port() const { return _port; }
    int TlsPort() const { return _tlsPort; }
    const TestCertificates& Certificates() const { return _certificates; }

    // Starts the node again on the ports it had.
    bool Start()
    {
        return Shell("RMQ_TLS_PORT=" + std::to_string(_tlsPort) + " RMQ_EPMD_PORT=" + std::to_string(_epmdPort) +
                   " RMQ_DIST_PORT=" + std::to_string(_distPort) + " bash " + QNTL_RMQ_BROKER_SCRIPT + " start " +
                   Dir() + " " + std::to_string(_port) + " " +
                   _certificates.CaFile().substr(0, _certificates.CaFile().rfind('/')));
    }
    void Stop() { Run("stop", Dir()); }
    // Empties both queues.
    void Purge()
    {
        Run("ctl", Dir() + " purge_queue -p qntl gw.commands");
        Run("ctl", Dir() + " purge_queue -p qntl gw.events.all");
    }

    ~RabbitMQBroker() { Stop(); }

private:
    // Its four ports (AMQP, AMQP over TLS, epmd, distribution) lie outside
    // the kernel's ephemeral range, so no outgoing connection of a test
    // beside it can hold one, and no other test program is given one
    // (FreePort). A program outside the tests may still bind one first: a
    // node that fails to start is tried again on new ports.
    RabbitMQBroker(bool amqp10)
        : _port(Quintrel::Testing::FreePort()), _tlsPort(Quintrel::Testing::FreePort()),
          _epmdPort(Quintrel::Testing::FreePort()), _distPort(Quintrel::Testing::FreePort()), _amqp10(amqp10)
    {
    }

    static std::unique_ptr<RabbitMQBroker> Started(bool amqp10)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto made = std::unique_ptr<RabbitMQBroker>(new RabbitMQBroker(amqp10));
            if (made->Start())
                return made;
        }
        return nullptr;
    }

    std::string Dir() const { return _folder.Path().string(); }

    bool Shell(const std::string& command) const
    {
        const std::string line = std::string(_amqp10 ? "RMQ_AMQP10=1 " : "") + command + " >>" +
                                 _folder.File("script.log") + " 2>&1";
        return std::system(line.c_str()) == 0;
    }
    bool Run(const char* verb, const std::string& arguments) const
    {
        return Shell(std::string("bash ") + QNTL_RMQ_BROKER_SCRIPT + " " + verb + " " + arguments);
    }

    TempFolder _folder;
    TestCertificates _certificates;
    int _port = 0;
    int _tlsPort = 0;
    int _epmdPort = 0;
    int _distPort = 0;
    bool _amqp10 = false;
};

// A plain rabbitmq-c client on the broker, as the cloud's side: publishes to
// the command queue and takes what the gateway published.
class RabbitMQPeer {
public:
    struct Message {
        std::string body;
        amqp_basic_properties_t properties{};
        // The headers as name -> bytes value (only byte-array values).
        std::vector<std::pair<std::string, std::string>> headers;
        bool hasContentType = false;
        std::string contentType;
    };

    explicit RabbitMQPeer(int port)
        : _connection(amqp_new_connection())
    {
        amqp_socket_t* socket = amqp_tcp_socket_new(_connection);
        timeval tv{5, 0};
        if (amqp_socket_open_noblock(socket, "127.0.0.1", port, &tv) != AMQP_STATUS_OK)
            return;
        if (amqp_login(_connection, RabbitMQBroker::VirtualHost, 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                       RabbitMQBroker::User, RabbitMQBroker::Password)
                .reply_type != AMQP_RESPONSE_NORMAL)
            return;
        amqp_channel_open(_connection, 1);
        _open = amqp_get_rpc_reply(_connection).reply_type == AMQP_RESPONSE_NORMAL;
    }

    ~RabbitMQPeer()
    {
        if (_open) {
            amqp_channel_close(_connection, 1, AMQP_REPLY_SUCCESS);
            amqp_connection_close(_connection, AMQP_REPLY_SUCCESS);
        }
        amqp_destroy_connection(_connection);
    }

    bool Open() const { return _open; }

    // To the queue through the default exchange; without properties when
    // `contentType` is empty.
    bool PublishToQueue(const std::string& queue, const std::string& body, const std::string& contentType = "text/json")
    {
        return Publish("", queue, body, contentType);
    }

    bool Publish(const std::string& exchange, const std::string& key, const std::string& body,
                 const std::string& contentType = "text/json")
    {
        amqp_basic_properties_t properties{};
        if (!contentType.empty()) {
            properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG;
            properties.content_type = amqp_cstring_bytes(contentType.c_str());
        }
        return amqp_basic_publish(_connection, 1, amqp_cstring_bytes(exchange.c_str()), amqp_cstring_bytes(key.c_str()),
                                  0, 0, &properties, amqp_bytes_t{body.size(), const_cast<char*>(body.data())}) ==
               AMQP_STATUS_OK;
    }

    // Deliveries of the queue from now on go to NextBody (acknowledged as
    // they are delivered).
    bool Consume(const std::string& queue)
    {
        amqp_basic_consume(_connection, 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 1, 0,
                           amqp_empty_table);
        return amqp_get_rpc_reply(_connection).reply_type == AMQP_RESPONSE_NORMAL;
    }

    // The body of the next delivery, waiting at most `seconds`.
    std::optional<std::string> NextBody(int seconds)
    {
        amqp_maybe_release_buffers(_connection);
        amqp_envelope_t envelope{};
        timeval tv{seconds, 0};
        if (amqp_consume_message(_connection, &envelope, &tv, 0).reply_type != AMQP_RESPONSE_NORMAL)
            return std::nullopt;
        std::string body(static_cast<const char*>(envelope.message.body.bytes), envelope.message.body.len);
        amqp_destroy_envelope(&envelope);
        return body;
    }

    // The next message of the queue, without waiting.
    std::optional<Message> Get(const std::string& queue)
    {
        amqp_maybe_release_buffers(_connection);
        const amqp_rpc_reply_t reply = amqp_basic_get(_connection, 1, amqp_cstring_bytes(queue.c_str()), 1);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL || reply.reply.id != AMQP_BASIC_GET_OK_METHOD)
            return std::nullopt;
        amqp_message_t read{};
        if (amqp_read_message(_connection, 1, &read, 0).reply_type != AMQP_RESPONSE_NORMAL)
            return std::nullopt;
        Message message;
        message.body.assign(static_cast<const char*>(read.body.bytes), read.body.len);
        message.properties = read.properties;
        if (read.properties._flags & AMQP_BASIC_CONTENT_TYPE_FLAG) {
            message.hasContentType = true;
            message.contentType.assign(static_cast<const char*>(read.properties.content_type.bytes),
                                       read.properties.content_type.len);
        }
        if (read.properties._flags & AMQP_BASIC_HEADERS_FLAG) {
            for (int i = 0; i < read.properties.headers.num_entries; ++i) {
                const amqp_table_entry_t& entry = read.properties.headers.entries[i];
                if (entry.value.kind != AMQP_FIELD_KIND_BYTES)
                    continue;
                message.headers.emplace_back(
                    std::string(static_cast<const char*>(entry.key.bytes), entry.key.len),
                    std::string(static_cast<const char*>(entry.value.value.bytes.bytes), entry.value.value.bytes.len));
            }
        }
        // The pointers into the library's pool are not kept past this.
        message.properties.headers = amqp_empty_table;
        message.properties.content_type = amqp_empty_bytes;
        amqp_destroy_message(&read);
        return message;
    }

private:
    amqp_connection_state_t _connection;
    bool _open = false;
};
