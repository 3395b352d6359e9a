// The subscription manager on the process's real engine and a qntldev
// device: what it leaves behind in the engine's device list when it goes.
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/WaitUntil.h"
#include "subscriptions/SubscriptionManager.h"
#include "subscriptions/SubscriptionSupport.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/RecordingConnection.h"

#include "discovery/DeviceInfo.h"
#include "discovery/DeviceNetState.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

TEST(SubscriptionManagerLifetime, ItsDeviceStateCallbacksLeaveTheDeviceListWithIt)
{
    LogCapture log;
    DeviceNetwork net({"LifeDev"}, {}, 46);
    ASSERT_TRUE(net.Start());
    const std::string guid = EngineGuidText(net.guids[0]);
    ASSERT_FALSE(guid.empty());
    // The list drops callbacks by their GUID filter: a witness under the
    // manager's filter shows whether the manager had its own dropped. One
    // without a filter shows that the device's state change went out.
    auto filtered = std::make_shared<std::atomic<int>>(0);
    auto unfiltered = std::make_shared<std::atomic<int>>(0);
    net.OnLoop([&] {
        Quintrel::IDeviceList* list = net.Engine().GetDiscoveryService()->GetDeviceList();
        list->AddDeviceNetStateCallback(
            guid, Quintrel::IDeviceList::StateCallback2(
                      [filtered](std::shared_ptr<Quintrel::IDevice>, Quintrel::DeviceNetState) { ++*filtered; }));
        list->AddDeviceNetStateCallback(Quintrel::IDeviceList::StateCallback2(
            [unfiltered, guid](std::shared_ptr<Quintrel::IDevice> device, Quintrel::DeviceNetState) {
                if (device && device->GetDeviceInfo().guid == guid)
                    ++*unfiltered;
            }));
        return 0;
    });

    auto manager = std::make_shared<SubscriptionManager>();
    auto client = std::make_shared<RecordingConnection>();
    manager->ProcessRequest(
        "r1",
        CommandClient::Parse(R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"onchange",)"
                             R"("deviceid":[")" + net.guids[0] +
                             R"("],"request":[{"path":"/Audio/Main/Gain","format":"variant"}]}]}})"),
        client, [client](Reply reply, bool) { return client->Send(reply.Tree()); });
    ASSERT_TRUE(WaitUntil([&] {
        for (const Json::Value& message : client->Sent())
            if (message["type"] == "initialsubscription")
                return true;
        return false;
    })) << "the manager watches the device once it subscribed it";
    const int filteredBefore = net.OnLoop([&] { return filtered->load(); });
    manager.reset();

    const int before = net.OnLoop([&] { return unfiltered->load(); });
    net.nodes[0]->process.Kill();
    ASSERT_TRUE(net.WaitConnected(0, false));
    // The state callbacks of one change run in one go on the loop.
    ASSERT_TRUE(WaitUntil([&] { return net.OnLoop([&] { return *unfiltered > before; }); }));
    EXPECT_EQ(*filtered, filteredBefore) << "a callback under the manager's filter outlived the manager";
}

} // namespace
