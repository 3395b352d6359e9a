#pragma once

#include "cloud/IClientConnection.h"

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

// A client connection that keeps what it is sent: each JSON message, and
// for SendText the text with the message beside it. `accept` false makes
// every Send fail, as a closed session's does. Any thread may send.
class RecordingConnection : public IClientConnection {
public:
    struct Text {
        std::string text;
        Json::Value message;
    };

    bool accept = true;

    bool Send(const Json::Value& message) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _sent.push_back(message);
        return accept;
    }

    void SendText(const std::string& text, const Json::Value& message) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _texts.push_back({text, message});
    }

    std::vector<Json::Value> Sent() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _sent;
    }

    std::vector<Text> Texts() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _texts;
    }

    // The last message sent; null when none was.
    Json::Value Last() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _sent.empty() ? Json::Value() : _sent.back();
    }

private:
    mutable std::mutex _lock;
    std::vector<Json::Value> _sent;
    std::vector<Text> _texts;
};
