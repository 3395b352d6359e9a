#pragma once

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>

// Runs `work` on the strand and waits for it to finish: false when it did
// not finish within the patience (a guard, not part of what is tested).
template <typename Strand, typename Work>
bool RunOnStrand(const Strand& strand, Work work, std::chrono::seconds patience)
{
    std::promise<void> done;
    boost::asio::post(strand, [&] {
        work();
        done.set_value();
    });
    return done.get_future().wait_for(patience) == std::future_status::ready;
}
