#include "engine/CreateDriver.h"

#include "engine/QuintrelDriver.h"

#include <memory>

namespace Quintrel {

namespace {

QuintrelDriver* g_engine = nullptr;

boost::asio::io_context& LibraryLoop()
{
    // Made on first use and destroyed at process exit.
    static std::unique_ptr<boost::asio::io_context> loop = std::make_unique<boost::asio::io_context>();
    return *loop;
}

} // namespace

IQuintrelDriver* CreateDriver() { return CreateDriver(LibraryLoop()); }

IQuintrelDriver* CreateDriver(boost::asio::io_context& io)
{
    if (g_engine)
        return g_engine;
    g_engine = new QuintrelDriver(io);
    return g_engine;
}

void DestroyDriver()
{
    if (g_engine)
        g_engine->Shutdown();
}

void DeleteDriver()
{
    delete g_engine;
    g_engine = nullptr;
}

} // namespace Quintrel
