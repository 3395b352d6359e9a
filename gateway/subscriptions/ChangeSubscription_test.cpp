// What an on-change subscription does with its device list when it goes
// last, held by a retry timer that the gateway's io_context discards.
#include "subscriptions/ChangeSubscription.h"

#include "core/GatewayIoContext.h"

#include "discovery/testsupport/FakeDiscovery.h"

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

// The discovery stand-in's list, which knows no device by GUID, counting
// the lookups made after its owner called it gone: such a lookup would read
// freed memory in the gateway.
class RetiringDeviceList : public Quintrel::Testing::FakeDiscovery {
public:
    RetiringDeviceList() : FakeDiscovery("RetiringList") {}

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
