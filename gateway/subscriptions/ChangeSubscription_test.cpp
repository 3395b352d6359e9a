// What an on-change subscription does with its device list when it goes
// last, held by a retry timer that the gateway's io_context discards.
#include "subscriptions/ChangeSubscription.h"

#include "core/GatewayIoContext.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>

// Reaches the request lock, so that a subscribe defers at once.
struct ChangeSubscriptionAccess {
    static void TakeBusy(ChangeSubscription& subscription) { subscription._busy = true; }
};

namespace {

// A list that knows no device and counts the lookups made after its owner
// called it gone: such a lookup would read freed memory in the gateway.
class RetiringDeviceList : public Quintrel::IDeviceList {
public:
    bool retired = false;
    int lookupsAfterRetirement = 0;
    int lookups = 0;

    std::shared_ptr<Quintrel::IDevice> FindDeviceByGuid(const std::string&) override
    {
        ++lookups;
        if (retired)
            ++lookupsAfterRetirement;
        return nullptr;
    }
    std::shared_ptr<Quintrel::IDevice> FindDeviceByName(const std::string&) override { return nullptr; }
    std::shared_ptr<Quintrel::IDevice> FindDeviceByAddress(const boost::asio::ip::address&) override
    {
        return nullptr;
    }
    std::shared_ptr<Quintrel::IDevice> FindDeviceByMac(const std::string&) override { return nullptr; }
    std::shared_ptr<Quintrel::IDevice> FindDeviceBySocket(const Quintrel::Socket*) override { return nullptr; }
    void VisitDevices(std::function<void(std::shared_ptr<Quintrel::IDevice>)>) override {}
    void AddDeviceNetStateCallback(const std::string&, StateCallback3) override {}
    void AddDeviceNetStateCallback(const std::string&, StateCallback2) override {}
    void AddDeviceNetStateCallback(StateCallback3) override {}
    void AddDeviceNetStateCallback(StateCallback2) override {}
    void RemoveDeviceNetStateCallbacks(const std::string&) override {}
    void SetLocateCallback(LocateCallback) override {}
    void SetIdentifyCallback(IdentifyCallback) override {}
    void SendReboot(const std::string&) override {}
    void SetRebootResultCallback(RebootResultCallback) override {}
    void SetRebootCallback(RebootCallback) override {}
    void SendSetIPToAll(const Quintrel::SETIP_SETTINGS&) override {}
    void SetSetIPCallback(SetIPCallback) override {}
    void SetVerificationCodeCallback(VerificationCodeCallback) override {}
    void SetAuthenticateCallback(AuthenticateCallback) override {}
    void SetStartTLSCallback(StartTLSCallback) override {}
    void GetConnectedDevices(Quintrel::ConnectedDeviceMap&) override {}
};

Json::Value SubscribeEntry()
{
    Json::Value pair(Json::objectValue);
    pair["path"] = "/Audio/Main/Gain";
    pair["format"] = "variant";
    Json::Value entry(Json::objectValue);
    entry["request"].append(pair);
    return entry;
}

TEST(ChangeSubscriptionEnd, AnObjectLeftInARetryTimerTouchesTheDeviceListOnlyWhileItsOwnerIsThere)
{
    struct Case {
        const char* name;
        bool ownerGone;
        bool stopped;
        int lookupsAtTheEnd; // by the destructor, which lets the device's publish callback go
    };
    const Case cases[] = {
        {"owner gone, never stopped (dropped from its map)", true, false, 0},
        {"stopped by its owner", false, true, 0},
        {"owner and list still there", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RetiringDeviceList list;
        auto ownerAlive = std::make_shared<bool>(true);
        {
            std::optional<boost::asio::io_context> io(std::in_place);
            SetGatewayIoContext(&*io);
            {
                auto subscription = std::make_shared<ChangeSubscription>("{0f9e2c4a-7d31-4b8e-a5c6-1e2d3f4a5b6c}",
                                                                         &list, ownerAlive);
                ChangeSubscriptionAccess::TakeBusy(*subscription);
                // Busy: the subscribe waits in a retry timer, which now holds
                // the only reference.
                ASSERT_TRUE(subscription->Subscribe(SubscribeEntry(), nullptr));
                if (c.stopped)
                    subscription->Stop();
            }
            const int before = list.lookups;
            if (c.ownerGone)
                *ownerAlive = false;
            if (c.ownerGone || c.stopped)
                list.retired = true;
            // The loop never ran: its end discards the timer and the object.
            io.reset();
            SetGatewayIoContext(nullptr);
            EXPECT_EQ(list.lookups - before, c.lookupsAtTheEnd);
        }
        EXPECT_EQ(list.lookupsAfterRetirement, 0);
    }
}

} // namespace
