// The identity, folder and network requests of the device handle and the
// callbacks of their replies, over the fake engine.

#include "device/DeviceImpl.h"
#include "device/testsupport/DeviceImplTestAccess.h"

#include "device/testsupport/FakeDeviceEngine.h"
#include "messages/ScopedLogCapture.h"
#include "messages/ObjectParamContainer.h"
#include "discovery/testsupport/FakeDiscovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

using namespace Quintrel;
using namespace Quintrel::Testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using S = DeviceNetState;

namespace {

DeviceRecord IdentityDeviceRecord(const std::string& name, const std::string& ip, uint16_t port)
{
    DeviceRecord record(DeviceRecord::Guid{});
    boost::system::error_code ec;
    record.ipAddress = boost::asio::ip::make_address(ip, ec);
    record.info.name = name;
    record.info.guid = "guid-" + name;
    record.info.mac = "00:11:22:33:44:55";
    record.info.ipAddress = ip;
    record.info.port = port;
    return record;
}

class DeviceIdentityTest : public ::testing::Test {
protected:
    void SetUp() override { engine->discoveryService = &discovery; }

    std::shared_ptr<DeviceImpl> Make(const std::string& name = "dev", const std::string& ip = "127.0.0.1",
                                     uint16_t port = 4197)
    {
        return std::make_shared<DeviceImpl>(engine, IdentityDeviceRecord(name, ip, port), 0);
    }
    // A handle with one open connection of its own.
    std::shared_ptr<DeviceImpl> Connected(std::shared_ptr<TcpSocket>& connection, const std::string& ip = "127.0.0.1")
    {
        auto device = Make("dev", ip);
        connection = engine->OpenConnection();
        device->AddConnection(connection);
        device->SetState(S::Connected);
        return device;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const auto& [c, line] : engine->lines)
            out.push_back(line);
        return out;
    }

    ScopedLogCapture log;
    FakeDiscovery discovery{"ctl"};
    std::shared_ptr<FakeDeviceEngine> engine = std::make_shared<FakeDeviceEngine>();
};

// ---------------------------------------------------------------- request lines

struct RequestCase {
    const char* name;
    std::function<bool(IDevice&)> send;
    std::string line; // as written on a connection of the device's own
    bool routed;      // carries the routing header when sent through a proxy
};

std::vector<RequestCase> RequestCases()
{
    return {
        {"ls", [](IDevice& d) { return d.Ls("/Dev"); }, "ls {\"path\":\"/Dev\"}\n", false},
        {"cd", [](IDevice& d) { return d.Cd("Dev"); }, "cd {\"path\":\"Dev\"}\n", false},
        {"rls", [](IDevice& d) { return d.Rls("/"); }, "rls {\"path\":\"/\"}\n", false},
        {"reboot", [](IDevice& d) { return d.Reboot("00:11:22:33:44:55"); },
         "reboot {\"mac\":\"00:11:22:33:44:55\"}\n", false},
        {"senddisco", [](IDevice& d) { return d.RequestSendDisco(); }, "senddisco {}\n", true},
        {"setip",
         [](IDevice& d) {
             SETIP_SETTINGS s;
             s.mac = "00:11:22:33:44:55";
             s.ip = "10.0.0.9";
             s.subnetmask = "255.0.0.0";
             return d.SetIP(s);
         },
         "setip {\"dhcp\":false,\"ipv4\":\"10.0.0.9\",\"mac\":\"00:11:22:33:44:55\",\"subnetmask\":\"255.0.0.0\"}\n",
         true},
        {"starttls", [](IDevice& d) { return d.StartTLS(); }, "starttls {}\n", true},
        {"locate", [](IDevice& d) { return d.Locate(uint64_t(5)); },
         "locate {\"guid\":\"guid-dev\",\"mac\":\"00:11:22:33:44:55\",\"name\":\"dev\",\"timeout\":5}\n", true},
        {"identify",
         [](IDevice& d) {
             IdentifyInfo r;
             r.guid = "g1";
             r.name = "n1";
             return d.Identify(r);
         },
         "identify {\"guid\":\"g1\",\"ip\":\"0.0.0.0\",\"name\":\"n1\",\"port\":0}\n", true},
    };
}

TEST_F(DeviceIdentityTest, EachRequestWritesItsLineOnTheDevicesConnection)
{
    for (const auto& rc : RequestCases()) {
        SCOPED_TRACE(rc.name);
        engine->lines.clear();
        std::shared_ptr<TcpSocket> c;
        auto device = Connected(c);
        EXPECT_TRUE(rc.send(*device));
        ASSERT_EQ(engine->lines.size(), 1u);
        EXPECT_EQ(engine->lines[0].first, c.get());
        EXPECT_EQ(engine->lines[0].second, rc.line);
    }
}

// Through a proxy: the routing header goes on every line except the four
// that the proxy itself answers.
TEST_F(DeviceIdentityTest, ThroughAProxyAllButFolderWordsAndRebootAreRouted)
{
    for (const auto& rc : RequestCases()) {
        SCOPED_TRACE(rc.name);
        engine->lines.clear();
        auto proxy = Make("px");
        auto pc = engine->OpenConnection();
        proxy->AddConnection(pc);
        auto device = Make("dev");
        device->SetProxy(proxy);
        EXPECT_TRUE(rc.send(*device));
        ASSERT_EQ(engine->lines.size(), 1u);
        EXPECT_EQ(engine->lines[0].first, pc.get());
        const std::string& line = engine->lines[0].second;
        if (rc.routed) {
            EXPECT_THAT(line, StartsWith("["));
            EXPECT_THAT(line, HasSubstr("px&dev"));
            EXPECT_THAT(line, HasSubstr(rc.line));
        } else {
            EXPECT_EQ(line, rc.line);
        }
    }
}

TEST_F(DeviceIdentityTest, RebootWithoutMacGoesOnlyOnTheDevicesOwnConnection)
{
    auto proxy = Make("px");
    proxy->AddConnection(engine->OpenConnection());
    auto device = Make("dev");
    device->SetProxy(proxy);
    EXPECT_FALSE(device->Reboot(""));
    EXPECT_TRUE(engine->lines.empty());
    EXPECT_EQ(log.Count("QN6691W Reboot without MAC not sent to dev through its proxy"), 1u);

    std::shared_ptr<TcpSocket> c;
    auto direct = Connected(c);
    EXPECT_TRUE(direct->Reboot(""));
    EXPECT_EQ(Lines(), std::vector<std::string>{"reboot\n"});
}

TEST_F(DeviceIdentityTest, RequestsThatNeedAConnectedDeviceSendNothingWithout)
{
    const std::vector<std::pair<const char*, std::function<bool(IDevice&)>>> cases = {
        {"ls", [](IDevice& d) { return d.Ls("/"); }},
        {"cd", [](IDevice& d) { return d.Cd("/"); }},
        {"rls", [](IDevice& d) { return d.Rls("/"); }},
        {"starttls", [](IDevice& d) { return d.StartTLS(); }},
        {"setverificationcode", [](IDevice& d) { return d.ChangeVerificationCode({"old", "new", ""}); }},
    };
    for (const auto& [name, send] : cases) {
        SCOPED_TRACE(name);
        auto device = Make();
        log.Clear();
        EXPECT_FALSE(send(*device));
        EXPECT_TRUE(engine->lines.empty());
        EXPECT_TRUE(engine->attempts.empty()); // no connection attempt either
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(DeviceIdentityTest, DiscoveryWordsNeedTheDiscoveryService)
{
    engine->discovery = false;
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    EXPECT_FALSE(device->RequestSendDisco());
    EXPECT_FALSE(device->Reboot("00:11:22:33:44:55"));
    EXPECT_FALSE(device->SetIP(SETIP_SETTINGS{}));
    EXPECT_FALSE(device->StartTLS());
    EXPECT_TRUE(engine->lines.empty());
}

// ---------------------------------------------------------------- verification code and TLS

TEST_F(DeviceIdentityTest, ChangeVerificationCodeSendsBase64CodesOnTlsOnly)
{
    struct Case {
        const char* name;
        SetVerificationCodeInfo codes;
        std::string line;
    };
    const Case cases[] = {
        {"both", {"old", "new", ""}, "setverificationcode {\"current\":\"b2xk\",\"new\":\"bmV3\"}\n"},
        {"no current code", {"", "new", ""}, "setverificationcode {\"new\":\"bmV3\"}\n"},
        // The message writes an empty code as null, which devices read as empty.
        {"code removed", {"old", "", ""}, "setverificationcode {\"current\":\"b2xk\",\"new\":null}\n"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        engine->lines.clear();
        std::shared_ptr<TcpSocket> c;
        auto device = Connected(c);
        c->SetTlsActive(true);
        EXPECT_TRUE(device->ChangeVerificationCode(tc.codes));
        EXPECT_EQ(Lines(), std::vector<std::string>{tc.line});
    }

    // On a plain connection the codes stay here.
    engine->lines.clear();
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    EXPECT_FALSE(device->ChangeVerificationCode({"old", "new", ""}));
    EXPECT_TRUE(engine->lines.empty());
    EXPECT_EQ(log.Count("QN6690W Verification code not sent to dev"), 1u);

    // A secure connection beside the plain one that requests take: the
    // codes go on the secure one.
    engine->lines.clear();
    auto secure = engine->OpenConnection();
    secure->SetTlsActive(true);
    device->AddConnection(secure);
    ASSERT_EQ(device->GetConnection(false), c);
    EXPECT_TRUE(device->ChangeVerificationCode({"old", "new", ""}));
    ASSERT_EQ(engine->lines.size(), 1u);
    EXPECT_EQ(engine->lines[0].first, secure.get());
    EXPECT_EQ(log.Count("QN6690W Verification code not sent to dev"), 1u);

    // The secure one carries a file transfer (a descriptor fetch, say): the
    // codes still go there, not on the idle plain one that would refuse them.
    engine->lines.clear();
    secure->SetTransferBusy(true);
    EXPECT_TRUE(device->ChangeVerificationCode({"old", "new", ""}));
    ASSERT_EQ(engine->lines.size(), 1u);
    EXPECT_EQ(engine->lines[0].first, secure.get());
    EXPECT_EQ(log.Count("QN6690W Verification code not sent to dev"), 1u);
}

TEST_F(DeviceIdentityTest, StartTlsOnlyOnAConnectionNotYetChangingOver)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    c->SetTlsActive(true);
    EXPECT_FALSE(device->StartTLS());
    c->SetTlsActive(false);
    c->SetWaitingForTls(true);
    EXPECT_FALSE(device->StartTLS());
    EXPECT_TRUE(engine->lines.empty());
    c->SetWaitingForTls(false);
    EXPECT_TRUE(device->StartTLS());
    EXPECT_EQ(Lines(), std::vector<std::string>{"starttls {}\n"});
}

// ---------------------------------------------------------------- locate and identify

TEST_F(DeviceIdentityTest, UnconnectedLocateAndIdentifyGoByUdpOrMulticast)
{
    struct Case {
        const char* ip;
        bool multicast;
        boost::asio::ip::address to;
    };
    const Case cases[] = {
        {"127.0.0.1", false, boost::asio::ip::make_address("127.0.0.1")},
        {"::1", false, boost::asio::ip::make_address("::1")},
        {"", true, {}},
        {"not an address", true, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.ip);
        discovery.datagrams.clear();
        auto device = Make("dev", tc.ip, 4300);
        EXPECT_TRUE(device->Locate(uint64_t(7)));
        IdentifyInfo who;
        who.guid = "g";
        EXPECT_TRUE(device->Identify(who));
        EXPECT_TRUE(engine->lines.empty());
        EXPECT_TRUE(engine->attempts.empty());
        ASSERT_EQ(discovery.datagrams.size(), 2u);
        const auto& locate = discovery.datagrams[0];
        EXPECT_EQ(locate.word, "locate");
        EXPECT_EQ(locate.guid, "guid-dev");
        EXPECT_EQ(locate.timeout, 7);
        EXPECT_EQ(locate.multicast, tc.multicast);
        EXPECT_EQ(discovery.datagrams[1].word, "identify");
        EXPECT_EQ(discovery.datagrams[1].guid, "g");
        EXPECT_EQ(discovery.datagrams[1].multicast, tc.multicast);
        if (!tc.multicast) {
            EXPECT_EQ(locate.address, tc.to);
            EXPECT_EQ(locate.port, 4300);
            EXPECT_EQ(discovery.datagrams[1].address, tc.to);
        }
    }
}

TEST_F(DeviceIdentityTest, LocateAndIdentifyWithoutEngineOrDiscoveryWarn)
{
    struct Case {
        const char* name;
        bool engine;
        std::function<bool(IDevice&)> send;
        const char* line;
    };
    const Case cases[] = {
        {"locate record, no engine", false, [](IDevice& d) { LocateInfo r; return d.Locate(r); },
         "QN6612W Driver is not avaliable"},
        {"locate record, no discovery", true, [](IDevice& d) { LocateInfo r; return d.Locate(r); },
         "QN6613W Discovery Service is not avaliable"},
        {"locate timeout, no engine", false, [](IDevice& d) { return d.Locate(uint64_t(1)); },
         "QN6610W Driver is not avaliable"},
        {"locate timeout, no discovery", true, [](IDevice& d) { return d.Locate(uint64_t(1)); },
         "QN6611W Discovery Service is not avaliable"},
        {"identify, no engine", false, [](IDevice& d) { IdentifyInfo r; return d.Identify(r); },
         "QN6614W Driver is not avaliable"},
        {"identify, no discovery", true, [](IDevice& d) { IdentifyInfo r; return d.Identify(r); },
         "QN6615W Discovery Service is not avaliable"},
    };
    engine->discoveryService = nullptr;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        log.Clear();
        auto device = std::make_shared<DeviceImpl>(tc.engine ? engine : nullptr, IdentityDeviceRecord("dev", "127.0.0.1", 1), 0);
        EXPECT_FALSE(tc.send(*device));
        EXPECT_EQ(log.Count(tc.line), 1u);
    }
}

TEST_F(DeviceIdentityTest, LocateCallbackRunsOnceForTheFirstReply)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    int first = 0;
    int second = 0;
    device->SetLocateCallback([&](LocateInfo&) { ++first; });
    device->SetLocateCallback([&](LocateInfo&) { ++second; });
    EXPECT_EQ(engine->signals["locate"].num_slots(), 1u);
    engine->Deliver(c, "locate", R"({"guid":"g","timeout":3,"ip":"127.0.0.1","port":4197})");
    engine->Deliver(c, "locate", R"({"guid":"g","timeout":3,"ip":"127.0.0.1","port":4197})");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(engine->signals["locate"].num_slots(), 0u);

    // Set again: the next reply is delivered once more.
    int third = 0;
    device->SetLocateCallback([&](LocateInfo&) { ++third; });
    engine->Deliver(c, "locate", "{}", false); // a request is no reply
    engine->Deliver(engine->OpenConnection(), "locate", R"({"guid":"g"})"); // another device's connection
    EXPECT_EQ(third, 0);
    engine->Deliver(c, "locate", R"({"guid":"g"})");
    EXPECT_EQ(third, 1);
}

TEST_F(DeviceIdentityTest, LocateReplyIsDecodedAndBadValuesAreLogged)
{
    struct Case {
        const char* name;
        std::string body;
        int64_t timeout;
        boost::asio::ip::address address;
        uint16_t port;
        std::vector<const char*> errors;
    };
    const auto any = boost::asio::ip::address(boost::asio::ip::address_v4::any());
    const Case cases[] = {
        {"all good", R"({"guid":"g","mac":"m","name":"n","timeout":10,"ip":"10.0.0.5","port":4197})", 10,
         boost::asio::ip::make_address("10.0.0.5"), 4197, {}},
        {"ipv6", R"({"timeout":0,"ip":"fe80::1","port":1})", 0, boost::asio::ip::make_address("fe80::1"), 1, {}},
        {"no timeout", R"({"ip":"10.0.0.5","port":65535})", 0, boost::asio::ip::make_address("10.0.0.5"), 65535, {}},
        {"all bad", R"({"timeout":"soon","port":70000})", 0, any, 0,
         {"QN6674E Could not cast timeout parameter", "QN6675E Could not parse ip parameter",
          "QN6676E Could not parse port parameter"}},
        {"negative port", R"({"timeout":"12x","ip":"10.0.0.300","port":"-1"})", 0, any, 0,
         {"QN6674E Could not cast timeout parameter", "QN6675E Could not parse ip parameter",
          "QN6676E Could not parse port parameter"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::shared_ptr<TcpSocket> c;
        auto device = Connected(c);
        std::vector<LocateInfo> got;
        device->SetLocateCallback([&](LocateInfo& r) { got.push_back(r); });
        log.Clear();
        engine->Deliver(c, "locate", tc.body);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].isReply);
        EXPECT_EQ(got[0].timeout, tc.timeout);
        EXPECT_EQ(got[0].address, tc.address);
        EXPECT_EQ(got[0].port, tc.port);
        for (const char* e : {"QN6674E Could not cast timeout parameter", "QN6675E Could not parse ip parameter",
                              "QN6676E Could not parse port parameter"}) {
            const bool wanted = std::find(tc.errors.begin(), tc.errors.end(), std::string(e)) != tc.errors.end();
            EXPECT_EQ(log.Count(e), wanted ? 1u : 0u) << e;
        }
    }
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    LocateInfo got;
    device->SetLocateCallback([&](LocateInfo& r) { got = r; });
    engine->Deliver(c, "locate", R"({"guid":"g","mac":"m","name":"n"})");
    EXPECT_EQ(got.guid, "g");
    EXPECT_EQ(got.mac, "m");
    EXPECT_EQ(got.name, "n");
}

// ---------------------------------------------------------------- folder replies

TEST_F(DeviceIdentityTest, LsAndRlsRepliesBecomeContainersByFolder)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    std::vector<ObjectParamContainer> ls, rls;
    device->SetLsCallback([&](const ObjectParamContainer& t) { ls.push_back(t); });
    device->SetRlsCallback([&](const ObjectParamContainer& t) { rls.push_back(t); });

    engine->Deliver(c, "ls", R"([{"path":"/Dev/Gain","value":""},{"path":"/Dev/Mute","value":""}])");
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].GetContainerNames(), std::vector<std::string>{"/Dev"});
    const std::string lsText = ls[0].ToString();
    EXPECT_THAT(lsText, HasSubstr("/Dev/Gain"));
    EXPECT_THAT(lsText, HasSubstr("/Dev/Mute"));

    engine->Deliver(c, "rls",
                    R"([{"path":"/configuration/device/name","value":"dev-a"},{"path":"/top","value":"7"}])");
    ASSERT_EQ(rls.size(), 1u);
    EXPECT_EQ(rls[0].GetContainerNames(), (std::vector<std::string>{"/", "/configuration/device"}));
    EXPECT_THAT(rls[0].ToString(), HasSubstr("dev-a"));

    // A failed listing lists nothing; it still answers the request.
    engine->Deliver(c, "ls", R"({"error":"Path not found."})");
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_TRUE(ls[1].GetContainerNames().empty());
    // Not the device's: nothing.
    engine->Deliver(engine->OpenConnection(), "ls", R"([{"path":"/x","value":""}])");
    EXPECT_EQ(ls.size(), 2u);
}

TEST_F(DeviceIdentityTest, CdReplyGivesPathAndErrorEmptyWhenAbsent)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    std::vector<NavigateFolderInfo> got;
    device->SetCdCallback([&](NavigateFolderInfo& i) { got.push_back(i); });
    engine->Deliver(c, "cd", R"({"path":"/Dev"})");
    engine->Deliver(c, "cd", R"({"error":"Path not found."})");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "/Dev");
    EXPECT_EQ(got[0].error, "");
    EXPECT_EQ(got[1].path, "");
    EXPECT_EQ(got[1].error, "Path not found.");
}

// ---------------------------------------------------------------- setip and senddisco replies

TEST_F(DeviceIdentityTest, SetIPCallbackIsReplacedAndConnectedOnce)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    int first = 0;
    std::vector<SETIP_SETTINGS> second;
    device->SetSetIPCallback([&](SETIP_SETTINGS&) { ++first; });
    device->SetSetIPCallback([&](SETIP_SETTINGS& s) { second.push_back(s); });
    EXPECT_EQ(engine->signals["setip"].num_slots(), 1u);
    engine->Deliver(c, "setip", R"({"mac":"00-11-22-33-44-55","ipv4":"10.0.0.9","dhcp":"true"})");
    engine->Deliver(c, "setip", R"({"mac":"nope","ipv6":"fe80::9","error":"Unknown MAC address"})");
    EXPECT_EQ(first, 0);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].ip, "10.0.0.9");
    EXPECT_TRUE(second[0].dhcp);
    EXPECT_TRUE(second[0].success);
    EXPECT_FALSE(second[0].mac.empty());
    EXPECT_EQ(second[1].ip, "fe80::9");
    EXPECT_EQ(second[1].mac, "");
    EXPECT_FALSE(second[1].success);
}

TEST_F(DeviceIdentityTest, SendDiscoReplyCallsTheCallback)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    int calls = 0;
    device->SetSendDiscoCallback([&] { ++calls; });
    engine->Deliver(c, "senddisco", "{}", false); // requests are not for the handle
    engine->Deliver(c, "senddisco", "{}");
    EXPECT_EQ(calls, 1);
}

// Disconnect releases every cookie of these replies; the setters connect
// them again.
TEST_F(DeviceIdentityTest, DisconnectReleasesTheReplyHandlersUntilSetAgain)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c);
    int calls = 0;
    device->SetLsCallback([&](const ObjectParamContainer&) { ++calls; });
    device->SetRlsCallback([&](const ObjectParamContainer&) { ++calls; });
    device->SetCdCallback([&](NavigateFolderInfo&) { ++calls; });
    device->SetSendDiscoCallback([&] { ++calls; });
    device->SetSetIPCallback([&](SETIP_SETTINGS&) { ++calls; });
    device->SetLocateCallback([&](LocateInfo&) { ++calls; });
    device->Disconnect();
    for (const char* word : {"ls", "rls", "cd", "senddisco", "setip", "locate"})
        EXPECT_EQ(engine->signals[word].num_slots(), 0u) << word;

    c = engine->OpenConnection();
    device->AddConnection(c);
    engine->Deliver(c, "cd", R"({"path":"/"})");
    EXPECT_EQ(calls, 0);
    device->SetCdCallback([&](NavigateFolderInfo&) { ++calls; });
    engine->Deliver(c, "cd", R"({"path":"/"})");
    EXPECT_EQ(calls, 1);

    device->Shutdown();
    EXPECT_EQ(engine->signals["cd"].num_slots(), 0u);
}

// ---------------------------------------------------------------- network change

TEST_F(DeviceIdentityTest, DropIfSameNetworkComparesClassfulNetworks)
{
    struct Case {
        const char* device;
        const char* given;
        bool dropped;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.200.0.1", true},        // class A, same network
        {"172.16.1.1", "172.17.1.1", false},     // class B, different networks
        {"172.16.1.1", "172.16.200.9", true},    // class B, same network
        {"192.168.1.5", "192.168.1.200", true},  // class C, same network
        {"192.168.1.5", "192.168.2.5", false},   // class C, different networks
        {"10.1.2.3", "172.16.1.1", false},       // different classes
        {"224.0.0.1", "224.0.0.1", true},        // no class: the whole address
        {"224.0.0.1", "224.0.0.2", false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.device) + " " + tc.given);
        engine->lines.clear();
        std::shared_ptr<TcpSocket> c;
        auto device = Connected(c, tc.device);
        EXPECT_EQ(DeviceImplTestAccess::DropIfSameNetwork(*device, tc.given), tc.dropped);
        if (tc.dropped) {
            EXPECT_EQ(Lines(), std::vector<std::string>{"goodbye {\"reason\":\"shutdown\"}\n"});
            EXPECT_EQ(device->ConnectionCount(), 0u);
            EXPECT_EQ(device->GetState(), S::Disconnected);
        } else {
            EXPECT_TRUE(engine->lines.empty());
            EXPECT_EQ(device->ConnectionCount(), 1u);
            EXPECT_EQ(device->GetState(), S::Connected);
        }
    }
}

TEST_F(DeviceIdentityTest, DropIfSameNetworkRaisesOnAnAddressThatIsNoIpv4)
{
    std::shared_ptr<TcpSocket> c;
    auto device = Connected(c, "10.1.2.3");
    EXPECT_THROW(DeviceImplTestAccess::DropIfSameNetwork(*device, "fe80::1"), boost::system::system_error);
    EXPECT_THROW(DeviceImplTestAccess::DropIfSameNetwork(*device, ""), boost::system::system_error);
    auto v6 = Connected(c, "fe80::1");
    EXPECT_THROW(DeviceImplTestAccess::DropIfSameNetwork(*v6, "10.1.2.3"), boost::system::system_error);
    EXPECT_TRUE(engine->lines.empty());
    EXPECT_EQ(device->ConnectionCount(), 1u);
}

} // namespace
