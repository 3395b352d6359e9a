#pragma once

#include "core/testsupport/WaitUntil.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// What a script run reported, one text an event, in order, added from the
// script's own thread and read from the test's; "complete" ends a run.
class ScriptEvents {
public:
    bool Finished(int seconds = 60)
    {
        return WaitUntil([this] { return Has("complete"); }, seconds);
    }

    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _events.push_back(event);
    }
    bool Has(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(_lock);
        return std::find(_events.begin(), _events.end(), event) != _events.end();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _events;
    }

private:
    std::mutex _lock;
    std::vector<std::string> _events;
};
