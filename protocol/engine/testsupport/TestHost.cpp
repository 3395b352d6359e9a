// Test host: one engine with a fake discovery service and a map store,
// listening on 127.0.0.1 at the given port. Prints "READY <port>" once it
// listens, then runs until its standard input closes.
//
//   qntl_test_host --port N [--name dev-a] [--code] [--dump] [--log L]
//                  [--address A] [--host-adapters]
//                  [--peer-name dev-b --peer-port M]
//
// --address    listen there instead of 127.0.0.1
// --host-adapters  read the machine's adapters (for a network namespace the
//              test made) instead of a table with loopback only
// --code       the device holds a verification code (the gate applies)
// --dump       traffic dump on, log to standard error
// --peer-...   connect to another host and know it as that device, so that
//              lines addressed "[me&peer]..." are passed on to it
// "starttls" requests are accepted and the connection upgraded to TLS with
// the engine's self-signed certificate; "identify" requests are answered
// with "@identify {}" where they came from.
//
// Standard input takes commands, one a line:
//   multicast <port> <line>   broadcast the line on every listening network

#include "messages/Message.h"
#include "messages/MessageSignalData.h"
#include "messages/QuintrelLog.h"
#include "engine/CreateDriver.h"
#include "transport/HostAdapters.h"
#include "engine/QuintrelDriver.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/MapStorage.h"
#include "engine/testsupport/TestHostSteps.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

using namespace Quintrel;
using namespace Quintrel::Testing;

int main(int argc, char** argv)
{
    Quintrel::Testing::NoLogFiles();
    uint16_t port = 0;
    uint16_t peerPort = 0;
    std::string name = "dev-a";
    std::string peerName;
    bool code = false;
    bool dump = false;
    bool hostAdapters = false;
    std::string address = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            port = static_cast<uint16_t>(std::atoi(next().c_str()));
        else if (a == "--name")
            name = next();
        else if (a == "--code")
            code = true;
        else if (a == "--address")
            address = next();
        else if (a == "--host-adapters")
            hostAdapters = true;
        else if (a == "--dump")
            dump = true;
        else if (a == "--log")
            QuintrelLog::Instance().SetLevel(std::strtoull(next().c_str(), nullptr, 10));
        else if (a == "--peer-name")
            peerName = next();
        else if (a == "--peer-port")
            peerPort = static_cast<uint16_t>(std::atoi(next().c_str()));
    }
    if (port == 0) {
        std::cerr << "usage: qntl_test_host --port N [--name X] [--code] [--dump] [--peer-name Y --peer-port M]\n";
        return 2;
    }

    std::shared_ptr<FakeDiscovery> discovery;
    DefaultServiceFactory().discovery = [&](QuintrelDriver&, IStorage*) {
        discovery = std::make_shared<FakeDiscovery>(name);
        discovery->hasCode = code;
        return discovery;
    };
    auto* engine = dynamic_cast<QuintrelDriver*>(CreateDriver());
    if (hostAdapters)
        engine->SetAdapterSource(HostAdapters::TableSource(), HostAdapters::HostSource());
    else
        engine->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    if (dump) {
        QuintrelLog::Instance().SetLevel(3);
        QuintrelLog::Instance().SetWriteConsole(true);
        engine->SetDumpTraffic(true);
    }
    MapStorage store;
    engine->InitDiscovery(&store);

    AcceptStartTls(*engine);

    engine->AddMessageHandler("identify", [](MessageSignalData& data) {
        if (!data.Command() || data.Command()->GetIsReply() || data.IsReliableTransport())
            return;
        if (auto* udp = dynamic_cast<UdpSocket*>(static_cast<Socket*>(data.Source())))
            udp->SendDataTo("@identify {}\n", udp->RemoteAddress(), udp->RemotePort());
    });

    if (!ListenOrSay(*engine, address, port))
        return 1;

    std::thread loop([engine] { engine->Run(); });

    // Known as the device before a line can come from it.
    if (peerPort != 0 && !ConnectToPeer(*engine, peerPort, [&](std::shared_ptr<TcpSocket> socket) {
            discovery->devices[peerName] = std::make_shared<FakeDevice>(peerName, socket);
        })) {
        EndEngine(loop);
        return 1;
    }

    std::cout << "READY " << port << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command.rfind("multicast ", 0) == 0) {
            std::istringstream in(command.substr(10));
            unsigned to = 0;
            in >> to;
            std::string line;
            std::getline(in >> std::ws, line);
            engine->Post([engine, to, line] { engine->SendMulticastMessage(line + "\n", static_cast<uint16_t>(to)); });
        }
    }
    EndEngine(loop);
    return 0;
}
