#pragma once

#include "device/JsonModel.h"
#include "services/FolderModificationService.h"
#include "services/FolderNavigatorService.h"
#include "services/SubscriptionService.h"
#include "engine/StoreServiceFactory.h"
#include "engine/QuintrelDriver.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LineClient.h"
#include "transport/testsupport/LoopbackAdapters.h"

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace Quintrel::testing {

// A device on loopback: the engine on its own loop thread, a JsonModel
// store read from the test data, and the folder and subscription services
// made by the library's own factory functions. Only 127.0.0.1 is listened on.
class StoreServicesHost {
public:
    explicit StoreServicesHost(const std::string& eventLogPath = "")
    {
        std::ifstream in(std::string(QNTL_TEST_DATA_DIR) + "/store.json");
        store = std::make_unique<JsonModel>(in);
        if (!eventLogPath.empty())
            store->SetEventLogPath(eventLogPath);
        driver = std::make_unique<QuintrelDriver>(io);
        driver->SetAdapterSource(&Testing::LoopbackOnly, &Testing::LoopbackOnly);
        ServiceFactory factory;
        factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<Testing::FakeDiscovery>("dev-a"); };
        AddStoreServices(factory);
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(store.get());
        subscriptions = dynamic_cast<SubscriptionService*>(driver->GetSubscriptionService());
        port = Testing::FreeLoopbackPort();
        listening = driver->AddListener("127.0.0.1", port) == 0;
        loop = std::thread([this] { driver->Run(); });
    }
    ~StoreServicesHost()
    {
        driver->Shutdown();
        if (loop.joinable())
            loop.join();
        driver.reset();
    }

    // Runs the work on the loop's thread and waits for it.
    void OnLoop(const std::function<void()>& work)
    {
        std::promise<void> done;
        driver->Post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }


    boost::asio::io_context io;
    std::unique_ptr<JsonModel> store;
    std::unique_ptr<QuintrelDriver> driver;
    SubscriptionService* subscriptions = nullptr;
    uint16_t port = 0;
    bool listening = false;
    std::thread loop;
};

} // namespace Quintrel::testing
