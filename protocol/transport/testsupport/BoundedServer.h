#pragma once

// A TCP server of the transport tests whose connections are admitted by
// bounds of the test's own, not the process's.

#include "transport/ConnectionBounds.h"
#include "transport/TcpServer.h"
#include "transport/testsupport/SocketTestSupport.h"

#include <memory>
#include <string>

namespace Quintrel::Test {

// Listens on 127.0.0.1, on a port the system picks, and reports to `sink`;
// made on the loop.
inline std::shared_ptr<TcpServer> BoundedServer(LoopThread& loop, FakeSink& sink,
                                                const std::shared_ptr<ConnectionBounds>& bounds)
{
    return loop.Run([&] {
        auto s = std::make_shared<TcpServer>(loop.io, TestTlsContext(), true);
        s->SetEventSink(&sink);
        s->SetBounds(bounds);
        s->Listen(boost::asio::ip::make_address("127.0.0.1"), 0);
        return s;
    });
}

// Whether one of the lines the sink received is `text`.
inline bool ReceivedLine(const FakeSink& sink, const std::string& text)
{
    for (const auto& line : sink.LineTexts())
        if (line == text)
            return true;
    return false;
}

} // namespace Quintrel::Test
