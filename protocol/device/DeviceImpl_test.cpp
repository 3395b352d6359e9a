#include "device/DeviceImpl.h"
#include "device/testsupport/DeviceImplTestAccess.h"

#include "device/testsupport/FakeDeviceEngine.h"
#include "messages/AuthenticationCode.h"
#include "messages/ObjectParamContainer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace Quintrel;
using namespace Quintrel::Testing;
using ::testing::HasSubstr;
using S = DeviceNetState;

namespace {

DeviceRecord ProxyDeviceRecord(const std::string& name, const std::string& ip, uint16_t port)
{
    DeviceRecord record(DeviceRecord::Guid{});
    record.ipAddress = boost::asio::ip::make_address(ip);
    record.info.name = name;
    record.info.guid = "guid-" + name;
    record.info.ipAddress = ip;
    record.info.port = port;
    return record;
}

class DeviceImplTest : public ::testing::Test {
protected:
    std::shared_ptr<DeviceImpl> Make(const std::string& name = "dev", const std::string& ip = "127.0.0.1",
                                     uint16_t port = 4197)
    {
        auto device = std::make_shared<DeviceImpl>(engine, ProxyDeviceRecord(name, ip, port), 0);
        device->SetNetworkEvent([this](S n, S o) { reports.emplace_back(n, o); });
        return device;
    }
    // Moves a fresh handle to the state by allowed steps, without reports.
    void Drive(DeviceImpl& device, S state)
    {
        static const std::map<S, std::vector<S>> paths = {
            {S::Initial, {}},
            {S::New, {S::New}},
            {S::Connected, {S::Connected}},
            {S::Disconnected, {S::Connected, S::Disconnected}},
            {S::Lost, {S::New, S::Lost}},
            {S::Unresponsive, {S::Connected, S::Unresponsive}},
            {S::Connecting, {S::New, S::Connecting}},
        };
        for (S s : paths.at(state))
            device.SetState(s);
        ASSERT_EQ(device.GetState(), state);
        reports.clear();
    }

    std::shared_ptr<FakeDeviceEngine> engine = std::make_shared<FakeDeviceEngine>();
    std::vector<std::pair<S, S>> reports;
};

// The states' changes: the stored states from construction on, and the
// new states each accepts; "info updated" is reported, never stored, and
// "lost" is final.
TEST_F(DeviceImplTest, StateTable)
{
    const std::map<S, std::set<S>> allowed = {
        {S::Initial, {S::New, S::Connected}},
        {S::New, {S::Connected, S::Disconnected, S::Lost, S::Connecting}},
        {S::Connected, {S::Disconnected, S::Unresponsive}},
        {S::Disconnected, {S::New, S::Connected, S::Lost}},
        {S::Unresponsive, {S::Connected, S::Disconnected}},
        {S::Connecting, {S::New, S::Connected, S::Disconnected}},
        {S::Lost, {}},
    };
    const S all[] = {S::Initial, S::New, S::InfoUpdated, S::Connected, S::Disconnected,
                     S::Lost, S::Unresponsive, S::Connecting};
    for (const auto& [from, targets] : allowed)
        for (S to : all) {
            SCOPED_TRACE(::testing::Message() << "from " << int(from) << " to " << int(to));
            auto device = Make();
            Drive(*device, from);
            device->SetState(to);
            if (to == from) {
                EXPECT_TRUE(reports.empty());
                EXPECT_EQ(device->GetState(), from);
            } else if (to == S::InfoUpdated) {
                ASSERT_EQ(reports.size(), 1u);
                EXPECT_EQ(reports[0], std::make_pair(S::InfoUpdated, from));
                EXPECT_EQ(device->GetState(), from);
            } else if (targets.count(to)) {
                ASSERT_EQ(reports.size(), 1u);
                EXPECT_EQ(reports[0], std::make_pair(to, from));
                EXPECT_EQ(device->GetState(), to);
            } else {
                EXPECT_TRUE(reports.empty());
                EXPECT_EQ(device->GetState(), from);
            }
        }
}

TEST_F(DeviceImplTest, ConnectThatCannotStartReturnsToDisconnected)
{
    for (uint16_t port : {uint16_t(0)}) {
        auto device = Make("dev", "127.0.0.1", port);
        Drive(*device, S::New);
        device->Connect();
        EXPECT_EQ(device->GetState(), S::Disconnected);
        EXPECT_EQ(reports, (std::vector<std::pair<S, S>>{{S::Connecting, S::New}, {S::Disconnected, S::Connecting}}));
        EXPECT_FALSE(DeviceImplTestAccess::PendingConnection(*device));
        // Not stuck: a later attempt starts again.
        reports.clear();
        device->Connect();
        EXPECT_EQ(device->GetState(), S::Disconnected);
    }
}

TEST_F(DeviceImplTest, ConnectCompletesToConnectedAndSendsDisco)
{
    auto device = Make();
    Drive(*device, S::New);
    device->Connect();
    EXPECT_EQ(device->GetState(), S::Connecting);
    ASSERT_EQ(engine->attempts.size(), 1u);
    EXPECT_EQ(engine->attempts[0].address, "127.0.0.1");
    auto& a = engine->attempts[0];
    a.callback(a.connection, {});
    EXPECT_EQ(device->GetState(), S::Connected);
    EXPECT_EQ(device->ConnectionCount(), 1u);
    EXPECT_EQ(engine->discos, std::vector<const TcpSocket*>{a.connection.get()});
    EXPECT_FALSE(DeviceImplTestAccess::PendingConnection(*device));
}

TEST_F(DeviceImplTest, AConnectCompletedBeforeItWasRecordedIsNotClosedByTheNextConnect)
{
    engine->completeAtOnce = true;
    auto device = Make();
    Drive(*device, S::New);
    device->Connect();
    ASSERT_EQ(device->GetState(), S::Connected);
    EXPECT_FALSE(DeviceImplTestAccess::PendingConnection(*device));
    // A second connection asked for (a subscription wants its own): the
    // first, already held, stays open.
    device->Connect();
    ASSERT_EQ(engine->attempts.size(), 2u);
    EXPECT_TRUE(engine->closed.empty());
    EXPECT_FALSE(engine->attempts[0].connection->IsClosed());
    EXPECT_EQ(device->ConnectionCount(), 2u);
}

TEST_F(DeviceImplTest, ConnectIsRefusedWhenAnotherDeviceHoldsTheEndpoint)
{
    auto device = Make();
    engine->connected["127.0.0.1"] = {"someone-else", 4197};
    device->Connect();
    EXPECT_TRUE(engine->attempts.empty());
    engine->connected = {{"127.0.0.1", {"guid-dev", 4197}}};
    device->Connect();
    EXPECT_EQ(engine->attempts.size(), 1u);
}

TEST_F(DeviceImplTest, DeviceAtItsProxysEndpointIsConnectedThroughTheProxy)
{
    auto proxy = Make("proxy");
    auto device = Make("dev");
    device->SetProxy(proxy);
    device->Connect(); // proxy not connected: the proxy is connected instead
    ASSERT_EQ(engine->attempts.size(), 1u);
    proxy->AddConnection(engine->OpenConnection());
    Drive(*device, S::New);
    device->Connect();
    EXPECT_EQ(device->GetState(), S::Connected);
    EXPECT_EQ(engine->attempts.size(), 1u);
}

TEST_F(DeviceImplTest, FailedAttemptFromConnectingGoesToDisconnected)
{
    auto device = Make();
    Drive(*device, S::New);
    device->Connect();
    auto& a = engine->attempts.at(0);
    a.callback(a.connection, boost::asio::error::connection_refused);
    EXPECT_EQ(device->GetState(), S::Disconnected);
    EXPECT_EQ(device->ConnectionCount(), 0u);
}

TEST_F(DeviceImplTest, RequestsPreferPlainConnectionsAndSubscriptionsStayOnOne)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto only = engine->OpenConnection();
    device->AddConnection(only);
    EXPECT_EQ(DeviceImplTestAccess::SelectSubscriptionConnection(*device), only);
    EXPECT_EQ(engine->attempts.size(), 1u); // a second connection is asked for
    // The only connection carries the subscriptions: requests still use it.
    EXPECT_EQ(device->GetConnection(false), only);
    auto second = engine->OpenConnection();
    device->AddConnection(second);
    EXPECT_EQ(device->GetConnection(false), second);
    EXPECT_EQ(DeviceImplTestAccess::SelectSubscriptionConnection(*device), only);
}

TEST_F(DeviceImplTest, TransferConnectionAsksForAnotherOnlyWithOnePlainConnection)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto first = engine->OpenConnection();
    device->AddConnection(first);
    EXPECT_EQ(device->GetTransferConnection(false), first);
    EXPECT_EQ(engine->attempts.size(), 1u);
    engine->attempts.clear();
    device->AddConnection(engine->OpenConnection());
    device->GetTransferConnection(false);
    EXPECT_TRUE(engine->attempts.empty());
}

TEST_F(DeviceImplTest, RequestWithoutConnectionReportsItAndAsksForOne)
{
    auto device = Make();
    ObjectParamContainer values;
    EXPECT_FALSE(device->Get(values));
    EXPECT_TRUE(engine->lines.empty());
    EXPECT_FALSE(engine->attempts.empty());
    std::vector<Completion::Code> codes;
    EXPECT_FALSE(device->Exec("/a", "run", std::string(), "1", [&](Completion::Code c, const std::string&) {
        codes.push_back(c);
    }));
    EXPECT_EQ(codes, std::vector<Completion::Code>{Completion::NotSent});
}

TEST_F(DeviceImplTest, GetIsSentAndItsReplyReachesTheCallback)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto c = engine->OpenConnection();
    device->AddConnection(c);
    std::vector<std::string> replies;
    device->SetGetCallback([&](const ObjectParamContainer& values) { replies.push_back(values.ToString()); });
    ObjectParamContainer request;
    ContainerFormatValue entry;
    entry.AddContainer("gain", "", "number", false, false);
    request.AddContainers("/ch1", entry);
    ASSERT_TRUE(device->Get(request));
    ASSERT_EQ(engine->lines.size(), 1u);
    EXPECT_EQ(engine->lines[0].first, c.get());
    EXPECT_THAT(engine->lines[0].second, HasSubstr("get "));
    EXPECT_THAT(engine->lines[0].second, HasSubstr("/ch1/gain"));

    engine->Deliver(c, "get", R"({"path":"/ch1/gain","value":3,"format":"number"})");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_THAT(replies[0], HasSubstr("gain"));
    // A reply on a connection that is not the device's is not its own.
    engine->Deliver(engine->OpenConnection(), "get", R"({"path":"/ch1/gain","value":4})");
    EXPECT_EQ(replies.size(), 1u);
    // Replaced callback: the next reply goes to the second function only.
    int second = 0;
    device->SetGetCallback([&](const ObjectParamContainer&) { ++second; });
    engine->Deliver(c, "get", R"({"path":"/ch1/gain","value":5})");
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(second, 1);
}

TEST_F(DeviceImplTest, RoutedMessagesBelongByTheirSource)
{
    auto device = Make("dev");
    auto c = engine->OpenConnection();
    int calls = 0;
    device->SetSetCallback([&](const ObjectParamContainer&) { ++calls; });
    engine->Deliver(c, "set", R"({"path":"/a","value":1})", true, MessageForwardInfo("ctl", "dev", ""));
    EXPECT_EQ(calls, 1);
    engine->Deliver(c, "set", R"({"path":"/a","value":1})", true, MessageForwardInfo("ctl", "other", ""));
    EXPECT_EQ(calls, 1);
}

TEST_F(DeviceImplTest, EachExecKeepsItsOwnCompletion)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto c = engine->OpenConnection();
    device->AddConnection(c);
    std::vector<std::string> done;
    std::vector<std::string> replies;
    device->SetExecCallback([&](const std::string&, const std::string& command, bool status, const std::string&,
                                const std::string& id) { replies.push_back(command + id + (status ? "+" : "-")); });
    for (const char* id : {"1", "2", "3"})
        ASSERT_TRUE(device->Exec("/a", "run", std::string(), id, [&done, id](Completion::Code code, const std::string& t) {
            done.push_back(std::string(id) + ":" + std::to_string(code) + t);
        }));
    EXPECT_EQ(engine->lines.size(), 3u);
    engine->Deliver(c, "exec", R"({"command":"run","requestid":"2","status":"TRUE"})");
    EXPECT_EQ(replies, std::vector<std::string>{"run2-"});
    // The connection times out: the two unanswered requests both complete.
    c->FireConnectionCallback(Completion::Timeout, "timeout");
    EXPECT_EQ(done, (std::vector<std::string>{"1:2timeout", "3:2timeout"}));
    // An exec written between the time-out and the close of its connection
    // is told of the close rather than left waiting.
    done.clear();
    ASSERT_TRUE(device->Exec("/a", "run", std::string(), "4", [&done](Completion::Code code, const std::string& t) {
        done.push_back("4:" + std::to_string(code) + t);
    }));
    device->RemoveConnection(c);
    EXPECT_EQ(done, std::vector<std::string>{"4:1disconnect"});
}

TEST_F(DeviceImplTest, DisconnectCompletesTheExecsOfEveryConnection)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto first = engine->OpenConnection();
    device->AddConnection(first);
    std::vector<std::string> done;
    ASSERT_TRUE(device->Exec("/a", "run", std::string(), "1", [&done](Completion::Code code, const std::string&) {
        done.push_back("1:" + std::to_string(code));
    }));
    device->Disconnect();
    EXPECT_EQ(done, std::vector<std::string>{"1:1"});
    device->Disconnect(); // nothing is completed twice
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(DeviceImplTest, RetiredHandleReleasesEveryCallback)
{
    auto device = Make();
    auto c = engine->OpenConnection();
    device->AddConnection(c);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    device->SetGetCallback([token](const ObjectParamContainer&) {});
    device->SetExecCallback([token](auto&&...) {});
    device->SetNetworkEvent([token](S, S) {});
    device->Exec("/a", "run", std::string(), "1", [token](Completion::Code, const std::string&) {});
    token.reset();
    device->Shutdown();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(device->ConnectionCount(), 0u);
    device->Shutdown(); // a second time does nothing
    // A late connection result is dropped.
    std::weak_ptr<DeviceImpl> weak = device;
    DeviceImplTestAccess::OnConnectResult(*device, engine->OpenConnection(), {});
    EXPECT_EQ(device->ConnectionCount(), 0u);
    device.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(DeviceImplTest, CallbackSetOnAnotherThreadWhileRepliesArrive)
{
    auto device = Make();
    auto c = engine->OpenConnection();
    device->AddConnection(c);
    std::atomic<int> calls{0};
    device->SetGetCallback([&](const ObjectParamContainer&) { ++calls; });
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i)
            device->SetGetCallback([&](const ObjectParamContainer&) { ++calls; });
    });
    for (int i = 0; i < 200; ++i)
        engine->Deliver(c, "get", R"({"path":"/a","value":1})");
    setter.join();
    EXPECT_EQ(calls, 200);
}

TEST_F(DeviceImplTest, DisconnectReleasesCookiesAndReports)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto c = engine->OpenConnection();
    device->AddConnection(c);
    int calls = 0;
    device->SetGetCallback([&](const ObjectParamContainer&) { ++calls; });
    device->RemoveConnection(c);
    EXPECT_EQ(reports, (std::vector<std::pair<S, S>>{{S::Disconnected, S::Connected}}));
    device->AddConnection(c);
    engine->Deliver(c, "get", R"({"path":"/a","value":1})");
    EXPECT_EQ(calls, 0);
}

// Connections belong to the engine's loop: every way a handle lets go of
// them (retirement, a disconnect, a pending attempt given up) hands them to
// the engine to close there, and none is closed behind its back.
TEST_F(DeviceImplTest, ConnectionsAreClosedThroughTheEngine)
{
    struct Case {
        const char* what;
        void (*end)(DeviceImpl&);
    };
    const Case cases[] = {
        {"shutdown", [](DeviceImpl& d) { d.Shutdown(); }},
        {"disconnect", [](DeviceImpl& d) { d.Disconnect(); }},
        {"close", [](DeviceImpl& d) { d.Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine->closed.clear();
        auto device = Make();
        Drive(*device, S::Connected);
        auto first = engine->OpenConnection();
        auto second = engine->OpenConnection();
        device->AddConnection(first);
        device->AddConnection(second);
        c.end(*device);
        EXPECT_EQ(engine->closed, (std::vector<const TcpSocket*>{first.get(), second.get()}));
        EXPECT_FALSE(first->IsOpen());
        EXPECT_FALSE(second->IsOpen());
        EXPECT_EQ(device->ConnectionCount(), 0u);
    }
    // An attempt still under way is given up the same way.
    engine->closed.clear();
    auto device = Make();
    Drive(*device, S::New);
    device->Connect();
    ASSERT_EQ(engine->attempts.size(), 1u);
    const auto pending = engine->attempts[0].connection;
    device->Shutdown();
    EXPECT_EQ(engine->closed, std::vector<const TcpSocket*>{pending.get()});
    EXPECT_EQ(DeviceImplTestAccess::PendingConnection(*device), nullptr);
}

TEST_F(DeviceImplTest, RoundTripStatistics)
{
    auto device = Make();
    device->RecordRoundTrip(100, 100); // 0 ticks: the minimum stays open
    EXPECT_EQ(device->GetMinRoundTrip(), 0);
    device->RecordRoundTrip(0, 20000000);
    device->RecordRoundTrip(0, 10000000);
    device->RecordRoundTrip(50, 10); // earlier: counted, nothing else
    EXPECT_DOUBLE_EQ(device->GetMinRoundTrip(), 1.0);
    EXPECT_DOUBLE_EQ(device->GetMaxRoundTrip(), 2.0);
    EXPECT_DOUBLE_EQ(device->GetAverageRoundTrip(), 1.0); // 3 s over 3
    EXPECT_EQ(DeviceImplTestAccess::RoundTripCount(*device), 4u);
}

TEST_F(DeviceImplTest, LockstepTimeoutClosesTheConnectionAndDisconnects)
{
    auto device = Make();
    Drive(*device, S::Connected);
    auto c = engine->OpenConnection();
    device->AddConnection(c);
    c->SendData("get {}\n", true); // now awaits its reply
    ASSERT_NE(c->RequestSentTicks(), 0);
    std::vector<std::string> done;
    int64_t now = c->RequestSentTicks() + 4000 * 10000;
    device->SetClock([&] { return now; });
    device->CheckReplyTimeout(0);
    device->CheckLockstepTimeout(0);
    device->CheckReplyTimeout(3000);
    EXPECT_EQ(device->GetState(), S::Unresponsive);
    device->CheckLockstepTimeout(5000);
    EXPECT_EQ(device->ConnectionCount(), 1u);
    now += 1000 * 10000;
    device->CheckLockstepTimeout(5000);
    EXPECT_EQ(device->ConnectionCount(), 0u);
    EXPECT_EQ(device->GetState(), S::Disconnected);
    EXPECT_FALSE(c->IsOpen());
}

TEST_F(DeviceImplTest, AuthenticationProofIsCheckedNotAssumed)
{
    auto device = Make();
    device->SetVerificationCode("secret");
    const std::string good = DeviceImplTestAccess::MakeAuthenticationProof("secret");
    ASSERT_EQ(good.size(), 128u);
    EXPECT_NE(good, DeviceImplTestAccess::MakeAuthenticationProof("secret")); // fresh nonce
    auto c = engine->OpenConnection();
    EXPECT_FALSE(DeviceImplTestAccess::AcceptAuthenticationProof(*device, c, DeviceImplTestAccess::MakeAuthenticationProof("wrong")));
    EXPECT_FALSE(DeviceImplTestAccess::AcceptAuthenticationProof(*device, c, ""));
    EXPECT_FALSE(DeviceImplTestAccess::AcceptAuthenticationProof(*device, c, "not base64!"));
    EXPECT_FALSE(device->IsAuthenticated());
    EXPECT_FALSE(c->Authenticated());
    EXPECT_TRUE(DeviceImplTestAccess::AcceptAuthenticationProof(*device, c, good));
    EXPECT_TRUE(device->IsAuthenticated());
    EXPECT_TRUE(c->Authenticated());
}

TEST_F(DeviceImplTest, AuthenticateConnectionsSendsDiscoOnPlainConnections)
{
    auto device = Make();
    device->AddConnection(engine->OpenConnection());
    device->AddConnection(engine->OpenConnection());
    ConnectionAuthRecord record;
    record.code = "secret";
    device->AuthenticateConnections(record);
    EXPECT_TRUE(record.connected);
    EXPECT_EQ(record.count, 0u);
    EXPECT_EQ(engine->discos.size(), 2u);
}

// Discovery rewrites the record (from discos and device lists) on its own
// thread while programs read it on theirs: every read sees one whole
// record, never a name of one update with the port of another. Under
// ThreadSanitizer an unlocked read is reported even when the values agree.
TEST_F(DeviceImplTest, RecordIsReadWholeWhileDiscoveryRewritesIt)
{
    auto proxy = Make("proxy", "127.0.0.1", 4000);
    auto device = Make("dev");
    device->SetProxy(proxy);
    // Names longer than a short string's inline buffer, so that a torn
    // read would reach freed memory rather than pass unseen.
    const std::string a(40, 'a');
    const std::string b(40, 'b');
    const std::map<std::string, uint16_t> portOf = {{"dev", 4197}, {a, 5000}, {b, 5001}};
    const std::map<std::string, uint16_t> proxyPortOf = {{"proxy", 4000}, {a, 6000}, {b, 6001}};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            const std::string& name = i % 2 ? a : b;
            const std::string port = i % 2 ? "5000" : "5001";
            const std::string proxyPort = i % 2 ? "6000" : "6001";
            EXPECT_TRUE(device->UpdateFromParameters(
                {{"name", name}, {"ip", "127.0.0.1"}, {"port", port}, {"label", name}}));
            EXPECT_TRUE(proxy->UpdateFromParameters({{"name", name}, {"ip", "127.0.0.1"}, {"port", proxyPort}}));
        }
        stop = true;
    });
    std::size_t reads = 0;
    while (!stop || reads == 0) {
        const DeviceInfo info = device->GetDeviceInfo();
        ASSERT_EQ(portOf.count(info.name), 1u) << info.name;
        EXPECT_EQ(info.port, portOf.at(info.name));
        const uint16_t port = device->EndpointPort();
        EXPECT_TRUE(port == 4197 || port == 5000 || port == 5001) << port;
        EXPECT_EQ(device->EndpointAddress(), boost::asio::ip::make_address("127.0.0.1"));
        EXPECT_EQ(proxyPortOf.count(device->GetProxyName()), 1u);
        EXPECT_EQ(device->GuidText(), "00000000-0000-0000-0000-000000000000");
        ++reads;
    }
    writer.join();
    const DeviceInfo last = device->GetDeviceInfo();
    EXPECT_EQ(last.name, a);
    EXPECT_EQ(last.port, 5000);
    EXPECT_EQ(device->GetProxyName(), a);
}

} // namespace

namespace {

// Discovery drives the handle only through IDiscoveredDevice.
TEST(DeviceImplDiscoveredFace, ProxyListAndRouteMarksGoThroughTheDiscoveryInterface)
{
    auto engine = std::make_shared<FakeDeviceEngine>();
    auto proxyImpl = std::make_shared<DeviceImpl>(engine, ProxyDeviceRecord("proxy", "127.0.0.1", 4000), 0);
    auto deviceImpl = std::make_shared<DeviceImpl>(engine, ProxyDeviceRecord("dev", "127.0.0.1", 4001), 0);
    std::shared_ptr<IDiscoveredDevice> device = deviceImpl;
    std::shared_ptr<IDiscoveredDevice> proxy = proxyImpl;

    device->SetProxy(proxy);
    EXPECT_TRUE(device->HasProxy());
    EXPECT_EQ(device->GetProxyName(), "proxy");
    device->SetProxy({});
    EXPECT_FALSE(device->HasProxy());

    EXPECT_EQ(device->EndpointPort(), 4001);
    EXPECT_FALSE(device->IsStaticRoute());
    deviceImpl->SetStaticRoute(true);
    EXPECT_TRUE(device->IsStaticRoute());
    device->SetListed(true);
    device->SetListAskedFor(12);
    device->SetLastListReceived(34);
    EXPECT_TRUE(device->Listed());
    EXPECT_EQ(device->ListAskedFor(), 12);
    EXPECT_EQ(device->LastListReceived(), 34);

    // Shutdown retires the handle once; a second call changes nothing.
    device->AddConnection(engine->OpenConnection());
    EXPECT_TRUE(device->HasAnyConnection());
    device->Shutdown();
    device->Shutdown();
    EXPECT_TRUE(DeviceImplTestAccess::IsRetired(*deviceImpl));
    EXPECT_FALSE(device->HasAnyConnection());
}

} // namespace
