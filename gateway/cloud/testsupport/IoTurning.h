#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

// Turns a test's own io_context in short steps.

// Until `done` holds; false when it does not within `limit`.
inline bool TurnUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(2));
    }
    return true;
}

// For a while, whatever happens.
inline void TurnFor(boost::asio::io_context& io, std::chrono::milliseconds span)
{
    TurnUntil(io, [] { return false; }, span);
}
