#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <utility>

namespace Quintrel::Testing {

// Runs f on the thread that runs `io` and gives its result (or rethrows
// what it threw) once it has run. Not from that thread itself, and only
// while some thread runs `io`.
template <class F>
auto RunOnLoop(boost::asio::io_context& io, F&& f) -> decltype(f())
{
    std::packaged_task<decltype(f())()> task(std::forward<F>(f));
    auto result = task.get_future();
    boost::asio::post(io, [&task] { task(); });
    return result.get();
}

} // namespace Quintrel::Testing
