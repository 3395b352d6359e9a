// Device test host: one engine listening on 127.0.0.1 at the given port,
// answering "get" and "set" from a table, and "starttls" by upgrading the
// connection. Prints "READY <port>", then runs until its standard input
// closes or it is killed.
//
//   qntl_device_host --port N [--name dev] [--store descriptor.json]
//
// With a descriptor the host is a device with a real store instead: the
// library's own folder and subscription services answer from it, so a set
// is published to the subscribers of the parameter.

#include "device/JsonModel.h"
#include "device/testsupport/TableService.h"
#include "engine/CreateDriver.h"
#include "engine/QuintrelDriver.h"
#include "transport/TcpSocket.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/MapStorage.h"
#include "engine/testsupport/TestHostSteps.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <iostream>
#include <string>
#include <thread>

using namespace Quintrel;
using namespace Quintrel::Testing;

int main(int argc, char** argv)
{
    Quintrel::Testing::NoLogFiles();
    uint16_t port = 0;
    std::string name = "dev";
    std::string descriptor;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port")
            port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
        else if (a == "--name")
            name = argv[i + 1];
        else if (a == "--store")
            descriptor = argv[i + 1];
    }
    if (port == 0) {
        std::cerr << "usage: qntl_device_host --port N [--name X] [--store descriptor.json]\n";
        return 2;
    }
    DefaultServiceFactory().discovery = [&](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>(name); };
    // Each store is owned by its own type: the store interface has no
    // virtual destructor.
    MapStorage table;
    std::unique_ptr<JsonModel> model;
    IStorage* store = &table;
    if (descriptor.empty()) {
        DefaultServiceFactory().folderModification = [](QuintrelDriver&, IStorage*) {
            return std::make_unique<TableService>(true);
        };
    } else {
        std::ifstream in(descriptor);
        if (!in) {
            std::cerr << "cannot read " << descriptor << "\n";
            return 1;
        }
        model = std::make_unique<JsonModel>(in);
        store = model.get();
    }
    auto* engine = dynamic_cast<QuintrelDriver*>(CreateDriver());
    engine->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    engine->InitDiscovery(store);
    AcceptStartTls(*engine);
    if (!ListenOrSay(*engine, "127.0.0.1", port))
        return 1;
    std::thread loop([engine] { engine->Run(); });
    std::cout << "READY " << port << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    EndEngine(loop);
    return 0;
}
