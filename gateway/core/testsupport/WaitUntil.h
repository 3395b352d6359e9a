#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls `done` every 20 ms until it holds; false when it still does not
// after `seconds`.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
