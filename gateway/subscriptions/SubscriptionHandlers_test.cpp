#include "subscriptions/SubscriptionHandlers.h"

#include "core/testsupport/LogCapture.h"
#include "handlers/RequestHandlerFactory.h"
#include "handlers/testsupport/TestEngine.h"
#include "subscriptions/EventLog.h"
#include "subscriptions/SubscriptionManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The manager's constructor reaches the engine's device list.
class SubscriptionHandlers : public ::testing::Test {
protected:
    LogCapture log;
    TestEngine engine;
};

TEST_F(SubscriptionHandlers, RegisteredHandlersServeBothNamesOfTheirId)
{
    RegisterSubscriptionHandlers();
    // Registering again keeps one handler per id.
    RegisterSubscriptionHandlers();
    RequestHandlerFactory factory;
    const auto subscribe = factory.GetHandler("subscribe");
    EXPECT_TRUE(std::dynamic_pointer_cast<SubscriptionManager>(subscribe));
    EXPECT_EQ(factory.GetHandler("unsubscribe"), subscribe);
    const auto sublog = factory.GetHandler("sublog");
    EXPECT_TRUE(std::dynamic_pointer_cast<EventLog>(sublog));
    EXPECT_EQ(factory.GetHandler("unsublog"), sublog);
}

} // namespace
