#pragma once

#include "device/JsonModel.h"
#include "services/FolderModificationService.h"
#include "services/FolderNavigatorService.h"
#include "services/SubscriptionService.h"
#include "engine/StoreServiceFactory.h"
#include "engine/QuintrelDriver.h"
#include "engine/testsupport/EngineOnLoop.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LineClient.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "testsupport/BuildPath.h"

#include <fstream>
#include <memory>
#include <string>

namespace Quintrel::testing {

// A device on loopback: the engine on its own loop thread, a JsonModel
// store read from the test data, and the folder and subscription services
// made by the library's own factory functions. Only 127.0.0.1 is listened on.
class StoreServicesHost : public Testing::EngineOnLoop {
public:
    explicit StoreServicesHost(const std::string& eventLogPath = "")
    {
        std::ifstream in(std::string(QNTL_TEST_DATA_DIR) + "/store.json");
        store = std::make_unique<JsonModel>(in);
        if (!eventLogPath.empty())
            store->SetEventLogPath(eventLogPath);
        ServiceFactory factory;
        factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<Testing::FakeDiscovery>("dev-a"); };
        AddStoreServices(factory);
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(store.get());
        subscriptions = dynamic_cast<SubscriptionService*>(driver->GetSubscriptionService());
        port = Testing::FreeLoopbackPort();
        listening = driver->AddListener("127.0.0.1", port) == 0;
        StartLoop();
    }
    // The store must outlive the engine that points at it.
    ~StoreServicesHost() { Stop(); }

    std::unique_ptr<JsonModel> store;
    SubscriptionService* subscriptions = nullptr;
    uint16_t port = 0;
    bool listening = false;
};

} // namespace Quintrel::testing
