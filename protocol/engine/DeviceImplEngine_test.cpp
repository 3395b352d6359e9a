// The device handle on the library's own engine, without a peer: attempts
// that the engine cannot start end at once.

#include "device/DeviceImpl.h"

#include "device/testsupport/DeviceImplTestAccess.h"
#include "transport/HostAdapters.h"
#include "engine/DriverDeviceEngine.h"
#include "engine/QuintrelDriver.h"
#include "messages/ScopedLogCapture.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Quintrel;
using S = DeviceNetState;

namespace {

// True when some adapter of this host would carry a connect to the IPv6
// address (on the named adapter only, when one is named): its /64 prefix
// is the address's.
bool HostHasAdapterFor(const std::string& address, const std::string& network)
{
    const auto wanted = boost::asio::ip::make_address_v6(address).to_bytes();
    std::vector<ListenerInfo> adapters;
    HostAdapters::TableSource()(adapters);
    return std::any_of(adapters.begin(), adapters.end(), [&](const ListenerInfo& a) {
        boost::system::error_code ec;
        const auto own = boost::asio::ip::make_address_v6(a.ipv6, ec);
        if (ec || (!network.empty() && a.name != network))
            return false;
        const auto bytes = own.to_bytes();
        return std::equal(bytes.begin(), bytes.begin() + 8, wanted.begin());
    });
}

struct NoAdapterCase {
    const char* what;
    const char* address;
    const char* network;
};

const NoAdapterCase NoAdapterCases[] = {
    {"a prefix no adapter has", "2001:db8:7:9::1", ""},
    {"loopback on an adapter that does not exist", "::1", "no-such-adapter"},
};

// Without an adapter on the destination's prefix the engine starts no
// connect; the handle must not wait for a result that never comes.
TEST(DeviceImplOnEngine, ConnectToAnIpv6AddressWithoutAnAdapterEndsDisconnected)
{
    for (const auto& c : NoAdapterCases) {
        SCOPED_TRACE(c.what);
        if (HostHasAdapterFor(c.address, c.network))
            GTEST_SKIP() << "this host has an adapter on the prefix of " << c.address;
        boost::asio::io_context io;
        QuintrelDriver driver(io);
        EXPECT_EQ(driver.Connect(c.address, 4197, [](std::shared_ptr<TcpSocket>, const boost::system::error_code&) {
            ADD_FAILURE() << "the callback of an attempt that never started ran";
        }, c.network), nullptr);

        DeviceRecord record(DeviceRecord::Guid{});
        record.ipAddress = boost::asio::ip::make_address(c.address);
        record.info.name = "dev";
        record.info.guid = "guid-dev";
        record.info.ipAddress = c.address;
        record.info.port = 4197;
        record.networkName = c.network;
        auto device = std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(driver), record, 0);
        std::vector<std::pair<S, S>> reports;
        device->SetNetworkEvent([&](S n, S o) { reports.emplace_back(n, o); });
        device->SetState(S::New);
        reports.clear();

        device->Connect();
        EXPECT_EQ(device->GetState(), S::Disconnected);
        EXPECT_EQ(reports, (std::vector<std::pair<S, S>>{{S::Connecting, S::New}, {S::Disconnected, S::Connecting}}));
        EXPECT_EQ(DeviceImplTestAccess::PendingConnection(*device), nullptr);
        // A later attempt starts again (and ends the same way).
        reports.clear();
        device->SetState(S::New);
        device->Connect();
        EXPECT_EQ(device->GetState(), S::Disconnected);
        EXPECT_EQ(reports.back(), std::make_pair(S::Disconnected, S::Connecting));
        device->Shutdown();
    }
}

} // namespace
