// File-transfer test host: one engine with the file-transfer service,
// listening on 127.0.0.1 at the given port. Prints "READY <port>" once it
// listens and its certificate is made, then runs until its standard input
// closes.
//
//   qntl_filetransfer_host --port N [--root DIR] [--block B]
//                          [--peer-port M] [--timeout MS] [--log L]
//
// --root       storage root of the service (none: peers' requests refused)
// --block      the service's block size setting
// --peer-port  connect to another host; it is the device "peer"
// --timeout    exchange time-out in milliseconds
//
// Standard input takes commands, one a line; each transfer ends with
// "DONE <put|get> <1|0> <text>" and progress shows as "PROGRESS <percent>":
//   put <local> <remote> <blocksize>
//   get <remote> <local> <blocksize>
//   cancel <remote>

#include "services/testsupport/PlainDeviceState.h"
#include "messages/QuintrelLog.h"
#include "services/FileTransferService.h"
#include "engine/CreateDriver.h"
#include "engine/QuintrelDriver.h"
#include "transport/TcpSocket.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/MapStorage.h"
#include "engine/testsupport/TestHostSteps.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using namespace Quintrel;
using namespace Quintrel::Testing;

namespace {

std::mutex outputLock;

void Say(const std::string& text)
{
    std::lock_guard<std::mutex> lock(outputLock);
    std::cout << text << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    Quintrel::Testing::NoLogFiles();
    uint16_t port = 0;
    uint16_t peerPort = 0;
    std::string root;
    uint64_t block = 0;
    uint64_t timeout = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            port = static_cast<uint16_t>(std::atoi(next().c_str()));
        else if (a == "--root")
            root = next();
        else if (a == "--block")
            block = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--peer-port")
            peerPort = static_cast<uint16_t>(std::atoi(next().c_str()));
        else if (a == "--timeout")
            timeout = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--log")
            QuintrelLog::Instance().SetLevel(std::strtoull(next().c_str(), nullptr, 10));
    }
    if (port == 0) {
        std::cerr << "usage: qntl_filetransfer_host --port N [--root DIR] [--block B] [--peer-port M]\n";
        return 2;
    }

    std::shared_ptr<FakeDiscovery> discovery;
    DefaultServiceFactory().discovery = [&](QuintrelDriver&, IStorage*) {
        discovery = std::make_shared<FakeDiscovery>("host");
        return discovery;
    };
    auto* engine = dynamic_cast<QuintrelDriver*>(CreateDriver());
    engine->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    MapStorage store;
    engine->InitDiscovery(&store);
    PlainDeviceState state;
    engine->RegisterDeviceState(&state);
    auto* service = dynamic_cast<FileTransferService*>(engine->GetFileTransferService());
    if (!service) {
        std::cerr << "no file-transfer service\n";
        return 1;
    }
    if (!root.empty()) {
        const std::string refused = service->SetStorageRootPath(root);
        if (!refused.empty()) {
            std::cerr << "storage root " << root << ": " << refused << "\n";
            return 1;
        }
    }
    if (block)
        service->SetBlockSize(block);
    if (timeout)
        service->SetExchangeTimeout(std::chrono::milliseconds(timeout));
    service->SetTransferInterval(50);
    service->SetTransferProgressCallback([last = -1](double& percent, std::string&) mutable {
        const int whole = static_cast<int>(percent);
        if (whole != last) {
            last = whole;
            Say("PROGRESS " + std::to_string(whole));
        }
    });

    if (!ListenOrSay(*engine, "127.0.0.1", port))
        return 1;
    std::thread loop([engine] { engine->Run(); });

    std::shared_ptr<TcpSocket> peer;
    if (peerPort != 0) {
        peer = ConnectToPeer(*engine, peerPort);
        if (!peer) {
            EndEngine(loop);
            return 1;
        }
        service->SetConnectionResolver([&peer](const std::string& device, MessageForwardInfo&) {
            return device == "peer" ? peer : nullptr;
        });
    }

    // The engine's certificate is made once per process on a thread of its
    // own; waiting for it here keeps that making out of what a driver of the
    // host measures after READY.
    engine->GetCryptoInfo()->GetCert();
    std::cout << "READY " << port << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream in(command);
        std::string verb, a, b;
        uint64_t size = 65536;
        in >> verb >> a >> b >> size;
        auto done = [verb](bool ok, std::string& text) { Say("DONE " + verb + " " + (ok ? "1 " : "0 ") + text); };
        if (verb == "put")
            service->PutFile({"peer"}, {{a, b}}, size, done);
        else if (verb == "get")
            service->GetFile({"peer"}, {{b, a}}, size, done);
        else if (verb == "cancel")
            service->CancelTransfer("peer", a);
    }
    EndEngine(loop);
    return 0;
}
