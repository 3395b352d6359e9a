#pragma once

#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/RecordingConnection.h"

#include <json/json.h>

#include <memory>
#include <stdexcept>
#include <string>

// A client of the process-wide end point in tests: sends a command (JSON
// text, or a value) with a fresh request id and reads back what its
// recording connection was sent.
class CommandClient {
public:
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();

    static Json::Value Parse(const std::string& text)
    {
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
            throw std::invalid_argument("test JSON does not parse: " + text);
        return value;
    }

    void Send(const Json::Value& command)
    {
        GatewayConnectionEndPoint::GetInstance()->OnMessage("req-" + std::to_string(++_sent), connection, Json::Value(command));
    }

    // Sends and returns the one reply it brought (null when it brought
    // none or more than one).
    Json::Value Ask(const std::string& command)
    {
        const std::size_t before = connection->Sent().size();
        Send(Parse(command));
        const auto sent = connection->Sent();
        return sent.size() == before + 1 ? sent.back() : Json::Value();
    }

    // Sends and waits for the one reply it brings, which another thread
    // may hand on (that of a large request).
    Json::Value AskAndWait(const std::string& command)
    {
        const std::size_t before = connection->Sent().size();
        Send(Parse(command));
        return connection->WaitForSent(before + 1)[before];
    }

private:
    int _sent = 0;
};
