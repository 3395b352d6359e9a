#pragma once

// Steps the test host programs share around their own work: listen, accept
// "starttls", connect to a peer host, and end the engine that CreateDriver
// made. Each says on standard error why it failed, so the test that started
// the host can show it.

#include "messages/Message.h"
#include "messages/MessageSignalData.h"
#include "messages/QuintrelLog.h"
#include "engine/CreateDriver.h"
#include "engine/QuintrelDriver.h"
#include "transport/TcpSocket.h"

#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quintrel::Testing {

// A host writes no log files in the folder it was started in (the tests'
// own): its lines reach the test through its standard output.
inline void NoLogFiles()
{
    auto& log = QuintrelLog::Instance();
    log.SetWritePrelog(false);
    log.SetWriteFile(false);
}

// False (after saying so) when nothing listens on the address afterwards.
inline bool ListenOrSay(QuintrelDriver& engine, const std::string& address, uint16_t port)
{
    engine.AddListener(address, port);
    std::vector<std::pair<std::string, uint16_t>> open;
    engine.GetListenAddresses(open);
    if (open.empty()) {
        std::cerr << "cannot listen on " << address << ":" << port << "\n";
        return false;
    }
    return true;
}

// Answers "starttls" in plain, then upgrades the connection as the server
// side with the engine's own certificate.
inline void AcceptStartTls(QuintrelDriver& engine)
{
    engine.AddMessageHandler("starttls", [](MessageSignalData& data) {
        auto connection = data.ConnHandle();
        if (!connection || !data.Command() || data.Command()->GetIsReply())
            return;
        connection->SendData(data.Command()->Build(false), false, false);
        connection->SetWaitingForTls(true);
        connection->SetTlsClient(false);
        try {
            connection->StartTls();
        } catch (const std::exception& e) {
            std::cerr << "starttls: " << e.what() << "\n";
        }
    });
}

// Connects to another host on loopback and waits for the outcome; `made`
// runs on the engine's loop with the new socket, before any line can
// arrive on it. Null (after saying so) when the connection failed.
inline std::shared_ptr<TcpSocket> ConnectToPeer(QuintrelDriver& engine, uint16_t peerPort,
                                                const std::function<void(std::shared_ptr<TcpSocket>)>& made = {})
{
    std::promise<bool> connected;
    std::shared_ptr<TcpSocket> socket;
    engine.Post([&] {
        socket = engine.Connect(
            "127.0.0.1", peerPort,
            [&connected](std::shared_ptr<TcpSocket>, const boost::system::error_code& ec) { connected.set_value(!ec); },
            "");
        if (made)
            made(socket);
    });
    if (!connected.get_future().get()) {
        std::cerr << "cannot connect to peer at " << peerPort << "\n";
        return nullptr;
    }
    return socket;
}

// Ends the engine CreateDriver made, whose loop runs on `loop`.
inline void EndEngine(std::thread& loop)
{
    DestroyDriver();
    loop.join();
    DeleteDriver();
}

} // namespace Quintrel::Testing
