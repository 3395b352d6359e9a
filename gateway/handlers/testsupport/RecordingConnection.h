#pragma once

#include "cloud/IClientConnection.h"

#include <json/value.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// A client connection that keeps what it is sent: each JSON message, and
// for SendText the text with the message beside it. `accept` false makes
// every Send fail, as a closed session's does. With `lines` it takes replies
// written as their lines, keeps each line and counts it among the messages
// as its tree too. Any thread may send, and a test may wait for what
// another thread sends.
class RecordingConnection : public IClientConnection {
public:
    struct Text {
        std::string text;
        Json::Value message;
    };

    bool accept = true;
    bool lines = false;

    bool TakesLines() const override { return lines; }

    bool SendLine(ReplyLine line) override
    {
        Json::Value tree = line.Tree();
        {
            std::lock_guard<std::mutex> guard(_lock);
            _lines.push_back(line.TakeLine());
        }
        return Send(tree);
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines;
    }

    bool Send(const Json::Value& message) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _sent.push_back(message);
        _grown.notify_all();
        return accept;
    }

    // Waits until `count` messages have been sent (a reply handed on by
    // another thread) and returns them all.
    std::vector<Json::Value> WaitForSent(std::size_t count) const
    {
        std::unique_lock<std::mutex> guard(_lock);
        _grown.wait(guard, [this, count] { return _sent.size() >= count; });
        return _sent;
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
    mutable std::condition_variable _grown;
    std::vector<Json::Value> _sent;
    std::vector<Text> _texts;
    std::vector<std::string> _lines;
};
