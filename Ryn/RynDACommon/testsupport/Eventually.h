#pragma once

#include <chrono>
#include <thread>

namespace ryntest {

// Waits for the condition, with a generous deadline; whether it came.
template <class F>
bool eventually(F condition)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace ryntest
