#pragma once

#include "core/CloudSender.h"

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

// Takes the core's cloud messages for its lifetime, in send order; the
// previous sender is not restored (the library entry installs its own).
class CloudRecorder {
public:
    CloudRecorder()
    {
        SetCloudSender([this](const Json::Value& message) {
            std::lock_guard<std::mutex> lock(_mutex);
            _messages.push_back(message);
            return true;
        });
    }
    ~CloudRecorder() { SetCloudSender(nullptr); }
    CloudRecorder(const CloudRecorder&) = delete;
    CloudRecorder& operator=(const CloudRecorder&) = delete;

    std::vector<Json::Value> Messages() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _messages;
    }
    // The messages whose "type" (or "command") is the text.
    std::vector<Json::Value> OfType(const std::string& type) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& message : Messages())
            if (message["type"].asString() == type || message["command"].asString() == type)
                out.push_back(message);
        return out;
    }

private:
    mutable std::mutex _mutex;
    std::vector<Json::Value> _messages;
};
