#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <functional>

// The one strand of the gateway io_context. Every gateway entry point
// (commands, device callbacks, timers, cloud link events, sends from worker
// threads) runs its work here, so the gateway's state is touched by one
// handler at a time even when the host runs the context on several threads.
using GatewayStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// The strand of the current gateway io_context (GetGatewayIoContext): the
// same strand for every caller until the context is destroyed. Copies refer
// to the same strand. Throws std::logic_error when no context is stored.
// Any thread may call.
GatewayStrand GetGatewayStrand();

// Runs `work` on the gateway strand and returns once it has run:
//   - at once on the calling thread when that thread is already on the
//     strand, runs the context itself outside the strand (a handler of the
//     same single-threaded loop: waiting there would never end), or when the
//     context is stopped, or no context is stored;
//   - otherwise posted to the strand, and waited for. When no thread serves
//     the context within `patienceMs` (the loop has not started yet, or has
//     been left), the work runs on the calling thread and the posted copy
//     does nothing.
// What `work` throws comes back to the caller.
void RunOnGatewayStrand(const std::function<void()>& work, int patienceMs = 1000);
