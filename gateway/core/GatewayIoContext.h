#pragma once

#include <boost/asio/io_context.hpp>

// The host's io_context, handed over when the library starts. Every gateway
// timer, socket and posted task runs on it. The host keeps it alive until
// the library has stopped.

// Stores the context (not owned); null forgets it. Called by the library's
// start-up before any gateway component needs it.
void SetGatewayIoContext(boost::asio::io_context* io);

// The stored context. Throws std::logic_error when none is stored: asking
// before start-up is a fault of the caller, not something to run on.
boost::asio::io_context& GetGatewayIoContext();
