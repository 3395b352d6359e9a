#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace Quintrel {

// Runs a job on the sockets of `io`: now when this is its event-loop thread
// or the loop has stopped (nothing else touches them then), else as a job
// of the loop. Sockets take no lock, so a configuration call on another
// thread closes them this way.
template <typename Job>
void RunOnLoop(boost::asio::io_context& io, Job&& job)
{
    if (io.get_executor().running_in_this_thread() || io.stopped())
        job();
    else
        boost::asio::post(io, std::forward<Job>(job));
}

} // namespace Quintrel
