#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/io_context.hpp>

namespace Quintrel {

class IQuintrelDriver;

// The one engine of the process. The first form runs it on the library's
// own event loop, the second on the caller's; either returns the engine that
// exists already, if any. Not synchronised: call once at start-up.
QNTL_API IQuintrelDriver* CreateDriver();
QNTL_API IQuintrelDriver* CreateDriver(boost::asio::io_context& io);
// Stops the engine (the making of a self-signed key, which it joins,
// sockets, discovery, timers, loop); does not wait for the thread that runs
// the loop.
QNTL_API void DestroyDriver();
// Deletes the engine; call after the thread that ran it has been joined.
QNTL_API void DeleteDriver();

} // namespace Quintrel
