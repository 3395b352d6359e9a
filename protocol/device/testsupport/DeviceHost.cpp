// Device test host: one engine listening on 127.0.0.1 at the given port,
// answering "get" and "set" from a table, "ls", "rls" and "cd" from a small
// store, and "starttls" by upgrading the connection. Prints "READY <port>",
// then runs until its standard input closes or it is killed.
//
//   qntl_device_host --port N [--name dev]

#include "device/testsupport/TableService.h"
#include "messages/Message.h"
#include "messages/MessageSignalData.h"
#include "transport/CreateDriver.h"
#include "transport/QuintrelDriver.h"
#include "transport/TcpSocket.h"
#include "transport/testsupport/FakeDiscovery.h"
#include "transport/testsupport/MapStorage.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace Quintrel;
using namespace Quintrel::Testing;

namespace {

bool LoopbackOnly(std::vector<ListenerInfo>& out)
{
    ListenerInfo lo;
    lo.name = "lo";
    lo.mac = "00:00:00:00:00:00";
    lo.ipv4 = "127.0.0.1";
    lo.subnetMask = "255.0.0.0";
    lo.isUp = true;
    out = {lo};
    return true;
}

// The map's paths as a folder tree: a path that some key lies below is a
// folder, and listings name the keys below the path asked for (the direct
// children for depth 0, every key for depth 1).
class ListingStore : public MapStorage {
public:
    using MapStorage::GetValueForPath;
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override
    {
        if (MapStorage::GetValueForPath(path, format, result) == PATH_OK)
            return PATH_OK;
        result.clear();
        return Below(path ? path : "").empty() ? INVALID_PATH : PATH_OK;
    }
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int depth) override
    {
        std::vector<std::string> out;
        const std::string folder = path ? path : "";
        for (const std::string& key : Below(folder)) {
            if (depth != 0) {
                out.push_back(key);
                continue;
            }
            const auto next = key.find('/', Prefix(folder).size());
            const std::string child = key.substr(0, next);
            if (out.empty() || out.back() != child)
                out.push_back(child);
        }
        return out;
    }

private:
    static std::string Prefix(const std::string& folder)
    {
        return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    }
    std::vector<std::string> Below(const std::string& folder) const
    {
        std::vector<std::string> keys;
        const std::string prefix = Prefix(folder);
        for (const auto& [key, value] : values)
            if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
                keys.push_back(key);
        return keys;
    }
};

} // namespace

int main(int argc, char** argv)
{
    uint16_t port = 0;
    std::string name = "dev";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port")
            port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
        else if (a == "--name")
            name = argv[i + 1];
    }
    if (port == 0) {
        std::cerr << "usage: qntl_device_host --port N [--name X]\n";
        return 2;
    }
    DefaultServiceFactory().discovery = [&](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>(name); };
    DefaultServiceFactory().folderModification = [](QuintrelDriver&, IStorage*) {
        return std::make_unique<TableService>(true);
    };
    auto* engine = dynamic_cast<QuintrelDriver*>(CreateDriver());
    engine->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    ListingStore store;
    store.values["/ch1/gain"] = "7";
    store.values["/ch1/mute"] = "false";
    engine->InitDiscovery(&store);
    // Accept "starttls": answer in plain, then upgrade as the server side.
    engine->AddMessageHandler("starttls", [](MessageSignalData& data) {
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
    if (engine->AddListener("127.0.0.1", port) != 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::thread loop([engine] { engine->Run(); });
    std::cout << "READY " << port << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    DestroyDriver();
    loop.join();
    DeleteDriver();
    return 0;
}
