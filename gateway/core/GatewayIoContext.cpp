#include "core/GatewayIoContext.h"

#include <atomic>
#include <stdexcept>

namespace {
// Written at start-up and stop on the host's thread, read from every thread
// that starts a timer.
std::atomic<boost::asio::io_context*> g_ioContext{nullptr};
} // namespace

void SetGatewayIoContext(boost::asio::io_context* io) { g_ioContext.store(io, std::memory_order_release); }

boost::asio::io_context& GetGatewayIoContext()
{
    boost::asio::io_context* io = g_ioContext.load(std::memory_order_acquire);
    if (io == nullptr)
        throw std::logic_error("gateway io_context used before the library was started");
    return *io;
}
