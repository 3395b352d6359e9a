#include "discovery/DiscoveryService.h"

#include "discovery/SETIP_SETTINGS.h"
#include "discovery/testsupport/FakeDiscoveredDevice.h"
#include "discovery/testsupport/FakeDiscoveryEngine.h"
#include "messages/AuthenticationCode.h"
#include "messages/Base64.h"
#include "messages/CommandWords.h"
#include "messages/Disco.h"
#include "messages/ListCommandDiscovered.h"
#include "messages/MessageFactoryMap.h"
#include "messages/ScopedLogCapture.h"
#include "discovery/IServiceBaseImpl.h"
#include "transport/CryptoInfo.h"
#include "discovery/testsupport/MapStorage.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <thread>

namespace Quintrel {
namespace {

using Testing::FakeDiscoveredDevice;
using Testing::FakeDiscoveryEngine;
using Testing::MapStorage;

const char* kDeviceGuid = "11111111-2222-3333-4444-555555555555";
const char* kOwnGuid = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// A datagram's source: where a UDP line came from.
class UdpSource : public Socket {
public:
    UdpSource(boost::asio::io_context& io, const std::string& address, uint16_t port, std::string network = "eth0")
        : Socket(io, 4197, "TEST"), _address(boost::asio::ip::make_address(address)), _port(port)
    {
        SetNetworkName(network);
    }
    void Close() override {}
    bool IsOpen() const override { return true; }
    bool IsReliable() const override { return false; }
    boost::asio::ip::address LocalAddress() const override { return boost::asio::ip::address_v4::any(); }
    uint16_t LocalPort() const override { return 4197; }
    boost::asio::ip::address RemoteAddress() const override { return _address; }
    uint16_t RemotePort() const override { return _port; }
    void DoReceive() override {}

private:
    boost::asio::ip::address _address;
    uint16_t _port;
};

std::string Base64Text(const std::string& bytes)
{
    std::string out;
    Base64::Encode(bytes, out);
    return out;
}

Json::Value BodyOf(const std::string& line)
{
    Json::Value root;
    const auto brace = line.find('{');
    if (brace == std::string::npos)
        return root;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    const std::string text = line.substr(brace);
    r->parse(text.data(), text.data() + text.size(), &root, &errors);
    return root;
}

class DiscoveryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.values["/configuration/device/guid"] = kOwnGuid;
        store.values["/configuration/device/name"] = "self";
        engine.AddNetwork("10.99.0.1", "eth0", 4197);
        service = std::make_shared<DiscoveryService>(&engine, &store);
        service->SetClock([this] { return now; });
        service->SetDeviceFactory([this](const DeviceRecord& r, uint64_t, bool staticRoute) {
            auto d = std::make_shared<FakeDiscoveredDevice>(r, staticRoute);
            made.push_back(d);
            return d;
        });
        service->Start();
        service->AddDeviceNetStateCallback(
            [this](std::shared_ptr<IDevice> d, DeviceNetState s, DeviceNetState) {
                reports.emplace_back(d->GetDeviceInfo().name, s);
            });
        engine.broadcasts.clear();
    }

    // Delivers a line as the engine would, through the word's message class.
    void Deliver(const std::string& word, const std::string& body, bool isReply, Socket* source,
                 std::shared_ptr<TcpSocket> connection = nullptr)
    {
        std::unique_ptr<Message> m(MessageFactoryMap::Create(word));
        ASSERT_TRUE(m) << word;
        m->SetIsReply(isReply);
        std::string error;
        ASSERT_TRUE(m->FromNetworkFormat(!isReply, body, error)) << error;
        MessageSignalData data(source, connection, connection != nullptr, m.release());
        service->OnSignal(data);
    }

    std::shared_ptr<TcpSocket> NewConnection()
    {
        auto c = std::make_shared<TcpSocket>(io, tls, false, 4197);
        return c;
    }

    std::string DiscoReply(const std::string& guid, const std::string& name) const
    {
        return R"({"guid":")" + guid + R"(","name":")" + name + R"(","ip":"10.99.0.7","port":4197,"mode":"device"})";
    }

    int64_t now = 1000000;
    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls};
    MapStorage store;
    FakeDiscoveryEngine engine;
    std::shared_ptr<DiscoveryService> service;
    std::vector<std::shared_ptr<FakeDiscoveredDevice>> made;
    std::vector<std::pair<std::string, DeviceNetState>> reports;
};

TEST_F(DiscoveryServiceTest, WithoutStorageNothingStartsButSettingsWork)
{
    DiscoveryService bare(&engine, nullptr);
    bare.Start();
    EXPECT_EQ(bare.GetReplyPort(), 4197);
    EXPECT_FALSE(bare.ConnectMessageHandler("disco", [](MessageSignalData&) {}).connected());
}

// The service's word map holds exactly the words the table gives it.
TEST_F(DiscoveryServiceTest, MapsTheWordsTheTableGivesIt)
{
    struct Collector : ICombineMessageSignalMaps {
        void AddEntry(const MessageSignalMapEntry& entry) override { words.insert(entry._word); }
        void RemoveEntry(const char*) override {}
        void SetEntryValue(const char*, uintptr_t) override {}
        std::set<std::string> words;
    } collector;
    service->GiveMessageMapToMessageReceiver(&collector);
    EXPECT_EQ(collector.words, (std::set<std::string>{"authenticate", "disco", "goodbye", "identify", "locate",
                                                      "reboot", "senddisco", "setverificationcode", "starttls"}));
    std::set<std::string> owned;
    for (const CommandWord& row : CommandWords::All())
        if (row.owner == WordOwner::Discovery)
            owned.emplace(row.word);
    EXPECT_EQ(collector.words, owned);
}

TEST_F(DiscoveryServiceTest, SettingsAreClamped)
{
    struct Case {
        uint64_t (DiscoveryService::*set)(uint64_t);
        uint64_t value;
        uint64_t stored;
    };
    const Case cases[] = {
        {&DiscoveryService::SetDiscoInterval, 500, 2000},    {&DiscoveryService::SetDiscoInterval, 100000, 60000},
        {&DiscoveryService::SetKeepaliveDiscoInterval, 0, 1000}, {&DiscoveryService::SetReplyTimeout, 0, 0},
        {&DiscoveryService::SetReplyTimeout, 1, 1000},       {&DiscoveryService::SetReplyTimeout, 70000, 60000},
        {&DiscoveryService::SetLockstepTimeout, 1, 5000},    {&DiscoveryService::SetLockstepTimeout, 90000, 60000},
    };
    for (const auto& c : cases) {
        (service.get()->*c.set)(c.value);
        EXPECT_EQ((service.get()->*c.set)(c.value), c.stored) << c.value;
    }
    EXPECT_EQ(service->SetReplyPort("0"), 0u);
    EXPECT_EQ(service->GetReplyPort(), 4197);
    EXPECT_EQ(service->SetReplyPort("65536"), 65536u);
    EXPECT_EQ(service->GetReplyPort(), 4197);
    EXPECT_EQ(service->SetReplyPort("0x1066"), 4198u);
    EXPECT_EQ(service->GetReplyPort(), 4198);
    EXPECT_EQ(service->SetReplyPort("70000"), 70000u);
    EXPECT_EQ(service->GetReplyPort(), 4464);
    EXPECT_TRUE(service->SetSendDiscoAddress("fe80::1%1"));
    EXPECT_FALSE(service->SetSendDiscoAddress("not an address"));
}

TEST_F(DiscoveryServiceTest, DiscoSendOnSendsOneRequestWithoutListTime)
{
    service->SetDiscoSend(true);
    service->SetDiscoSend(true);
    service->SetDiscoSend(false);
    ASSERT_EQ(engine.broadcasts.size(), 1u);
    const Json::Value body = BodyOf(engine.broadcasts[0]);
    EXPECT_EQ(body["params"].size(), 24u);
    EXPECT_FALSE(body.isMember("replyport"));
    service->SetReplyPort("4198");
    service->SetDiscoSend(true);
    EXPECT_EQ(BodyOf(engine.broadcasts.back())["replyport"].asUInt(), 4198u);
}

TEST_F(DiscoveryServiceTest, UdpRepliesArePacedInOrderAndBounded)
{
    std::vector<std::unique_ptr<UdpSource>> sources;
    for (int i = 0; i < 150; ++i) {
        sources.push_back(std::make_unique<UdpSource>(io, "10.99.0.20", static_cast<uint16_t>(5000 + i)));
        Deliver("disco", R"({"params":["guid","name"],"replyport":)" + std::to_string(5000 + i) + "}", false,
                sources.back().get());
    }
    EXPECT_EQ(service->PendingReplyCount(), 150u);
    EXPECT_TRUE(engine.frames.empty()) << "nothing leaves before a responder tick";
    for (int i = 0; i < 150; ++i) {
        service->DiscoResponderTick();
        ASSERT_EQ(engine.frames.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(engine.frames.back().port, 5000 + i);
    }
    EXPECT_EQ(BodyOf(engine.frames[0].line)["guid"].asString(), kOwnGuid);

    UdpSource flood(io, "10.99.0.21", 6000);
    for (size_t i = 0; i < DiscoveryService::MaxPendingReplies + 100; ++i)
        Deliver("disco", R"({"params":["guid"]})", false, &flood);
    EXPECT_EQ(service->PendingReplyCount(), DiscoveryService::MaxPendingReplies);
}

// Identify and locate requests by datagram are answered like disco ones,
// through the paced queue, oldest first.
TEST_F(DiscoveryServiceTest, UdpIdentifyAndLocateRepliesGoThroughThePacedQueue)
{
    UdpSource peer(io, "10.99.0.20", 5123);
    Deliver("identify", "{}", false, &peer);
    Deliver("locate", R"({"name":"self","timeout":3})", false, &peer);
    EXPECT_TRUE(engine.frames.empty()) << "nothing leaves before a responder tick";
    EXPECT_EQ(service->PendingReplyCount(), 2u);
    service->DiscoResponderTick();
    ASSERT_EQ(engine.frames.size(), 1u);
    EXPECT_EQ(engine.frames[0].line.rfind("@identify {", 0), 0u) << engine.frames[0].line;
    EXPECT_EQ(BodyOf(engine.frames[0].line)["name"].asString(), "self");
    EXPECT_EQ(engine.frames[0].port, 5123);
    service->DiscoResponderTick();
    ASSERT_EQ(engine.frames.size(), 2u);
    EXPECT_EQ(engine.frames[1].line.rfind("@locate {", 0), 0u) << engine.frames[1].line;
    // The queue's bound holds for them too.
    for (size_t i = 0; i < DiscoveryService::MaxPendingReplies + 10; ++i)
        Deliver("identify", "{}", false, &peer);
    EXPECT_EQ(service->PendingReplyCount(), DiscoveryService::MaxPendingReplies);
}

TEST_F(DiscoveryServiceTest, UdpRequestPortsAndSwitches)
{
    UdpSource peer(io, "10.99.0.20", 4197);
    Deliver("disco", R"({"params":["guid"],"replyport":70000})", false, &peer);
    service->SendQueuedDiscoReply();
    ASSERT_EQ(engine.frames.size(), 1u);
    EXPECT_EQ(engine.frames[0].port, 4464);

    service->SetDiscoReply(false);
    Deliver("disco", R"({"params":["guid"]})", false, &peer);
    Deliver("disco", R"({"params":["guid"],"replyport":5000})", false, &peer);
    EXPECT_EQ(service->PendingReplyCount(), 0u);

    service->SetDiscoSend(true);
    engine.frames.clear();
    Deliver("disco", R"({"params":["guid"],"replyport":5000})", false, &peer);
    ASSERT_EQ(engine.frames.size(), 1u) << "a controller answers another controller with its own request";
    EXPECT_EQ(engine.frames[0].port, 5000);
    EXPECT_TRUE(BodyOf(engine.frames[0].line).isMember("params"));
}

TEST_F(DiscoveryServiceTest, TcpRequestAnsweredAtOnceEvenWithRepliesOff)
{
    service->SetDiscoReply(false);
    auto c = NewConnection();
    Deliver("disco", R"({"params":["name","mode","replyport","error"]})", false, c.get(), c);
    ASSERT_EQ(engine.lines.size(), 1u);
    const Json::Value body = BodyOf(engine.lines[0].line);
    EXPECT_EQ(body["name"].asString(), "self");
    EXPECT_EQ(body["mode"].asString(), "device");
    EXPECT_FALSE(body.isMember("replyport"));
    EXPECT_FALSE(body.isMember("error"));
}

TEST_F(DiscoveryServiceTest, UdpReplyAddsDeviceReportedNewAndLostAfterThirtySeconds)
{
    service->SetDiscoSend(true);
    UdpSource from(io, "10.99.0.7", 4197);
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, &from);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(std::string("dev"), DeviceNetState::New));
    EXPECT_TRUE(service->FindDeviceByGuid("11111111-2222-3333-4444-555555555555"));
    EXPECT_TRUE(service->FindDeviceByGuid("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(service->FindDeviceByGuid("11111111-22223333-4444-555555555555"));

    now += DiscoveryService::LossSeconds;
    service->OnDeviceLost();
    EXPECT_EQ(service->DeviceCount(), 1u) << "30 s of silence is still within the limit";
    now += 1;
    service->OnDeviceLost();
    EXPECT_EQ(service->DeviceCount(), 0u);
    EXPECT_EQ(reports.back().second, DeviceNetState::Lost);
    EXPECT_EQ(made[0]->shutdowns, 1);
}

TEST_F(DiscoveryServiceTest, OwnReplyAndDeviceModeIgnored)
{
    UdpSource from(io, "10.99.0.7", 4197);
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, &from);
    EXPECT_TRUE(made.empty()) << "a device keeps no records of its peers";
    service->SetDiscoSend(true);
    Deliver("disco", DiscoReply(kOwnGuid, "me"), true, &from);
    Deliver("disco", R"({"guid":")" + std::string(kDeviceGuid) + R"(","ip":"300.1.1.1"})", true, &from);
    EXPECT_TRUE(made.empty());
}

TEST_F(DiscoveryServiceTest, TcpReplyOnOwnConnectionConnectsAndErrorSaysGoodbye)
{
    service->SetDiscoSend(true);
    auto c = NewConnection();
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, c.get(), c);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(reports.back().second, DeviceNetState::Connected);
    EXPECT_TRUE(made[0]->HasConnection(c.get()));

    auto other = NewConnection();
    Deliver("disco", R"({"error":"bad"})", true, other.get(), other);
    ASSERT_FALSE(engine.lines.empty());
    EXPECT_NE(engine.lines.back().line.find("goodbye"), std::string::npos);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["reason"].asString(), "keepaliveerror");
}

TEST_F(DiscoveryServiceTest, PeerListMakesProxiedDevicesAndDropsUnlisted)
{
    service->SetDiscoSend(true);
    auto c = NewConnection();
    // An open peer connection is not needed for the list itself.
    Deliver("disco", DiscoReply("99999999-2222-3333-4444-555555555555", "peer"), true, c.get(), c);
    auto list = [&](const std::string& entries) {
        std::unique_ptr<Message> m(new ListCommandDiscovered);
        m->SetIsReply(true);
        std::string error;
        ASSERT_TRUE(m->FromNetworkFormat(false, R"({"command":"discovered","endpoints":[)" + entries + "]}", error))
            << error;
        MessageSignalData data(c.get(), c, true, m.release());
        service->OnSignal(data);
    };
    const std::string a = R"({"guid":"11111111-2222-3333-4444-555555555555","name":"a","ip":"10.99.0.8"})";
    const std::string b = R"({"guid":"22222222-2222-3333-4444-555555555555","name":"b","ip":"10.99.0.9"})";
    list(a + "," + b);
    ASSERT_EQ(service->DeviceCount(), 3u);
    EXPECT_EQ(made[1]->GetProxyName(), "peer");
    EXPECT_EQ(made[2]->GetProxyName(), "peer");
    list(b);
    EXPECT_FALSE(made[1]->HasProxy()) << "a device the peer no longer lists loses it as proxy";
    EXPECT_TRUE(made[2]->HasProxy());
}

TEST_F(DiscoveryServiceTest, ListDiscoveredAnswersConnectedDevicesOnly)
{
    service->SetDiscoSend(true);
    auto c = NewConnection();
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, c.get(), c);
    UdpSource from(io, "10.99.0.10", 4197);
    Deliver("disco", DiscoReply("22222222-2222-3333-4444-555555555555", "udp"), true, &from);
    auto asker = NewConnection();
    std::unique_ptr<Message> m(new ListCommandDiscovered);
    m->SetParameter("command", "discovered");
    MessageSignalData data(asker.get(), asker, true, m.release());
    engine.lines.clear();
    service->OnSignal(data);
    ASSERT_EQ(engine.lines.size(), 1u);
    const Json::Value body = BodyOf(engine.lines[0].line);
    ASSERT_EQ(body["endpoints"].size(), 1u);
    EXPECT_EQ(body["endpoints"][0]["name"].asString(), "dev");
    EXPECT_TRUE(body["endpoints"][0]["port"].isUInt());
    EXPECT_EQ(body["endpoints"][0]["dhcp"].asString(), "Static");
}

TEST_F(DiscoveryServiceTest, AuthenticateMarksOnlyOnACorrectProof)
{
    service->SetVerificationCode("secret");
    struct Case {
        std::string code;
        bool accepted;
    };
    const std::string nonce(32, 'n');
    const Case cases[] = {
        {AuthenticationCode::BuildWithNonce("secret", nonce), true},
        {AuthenticationCode::BuildWithNonce("wrong", nonce), false},
        {"", false},
        {"not-base64!", false},
        {std::string(4000, 'A'), false},
    };
    for (const auto& c : cases) {
        auto conn = NewConnection();
        engine.lines.clear();
        Deliver("authenticate", "{\"code\":\"" + c.code + "\"}", false, conn.get(), conn);
        EXPECT_EQ(conn->Authenticated(), c.accepted) << c.code.substr(0, 20);
        ASSERT_EQ(engine.lines.size(), 1u);
        const Json::Value body = BodyOf(engine.lines[0].line);
        EXPECT_EQ(body.isMember("error"), !c.accepted);
        EXPECT_FALSE(body.isMember("code")) << "the code is never echoed";
    }
}

// The device's answer to this side's proof opens this side's gate to the
// device, but only on a connection this side opened; the peer proved no
// peer constant either way.
TEST_F(DiscoveryServiceTest, AuthenticateReplyMarksOnlyAConnectionOpenedHere)
{
    service->SetDiscoSend(true);
    const struct {
        bool openedHere;
        const char* reply;
        bool authenticated;
    } cases[] = {
        {true, "{}", true},
        {false, "{}", false},
        {true, R"({"error":"Authentication Failed"})", false},
    };
    int n = 0;
    for (const auto& k : cases) {
        // A device of its own for each case.
        const std::string guid = "11111111-2222-3333-4444-55555555555" + std::to_string(n);
        const std::size_t before = made.size();
        auto c = NewConnection();
        c->SetOpenedHere(k.openedHere);
        Deliver("disco", DiscoReply(guid, "dev" + std::to_string(n++)), true, c.get(), c);
        // The reply answers a proof this side sent on the connection.
        c->SetDeliveringAnswer(true);
        Deliver("authenticate", k.reply, true, c.get(), c);
        EXPECT_EQ(c->Authenticated(), k.authenticated) << k.openedHere << " " << k.reply;
        EXPECT_FALSE(c->Genuine());
        const bool taken = std::string(k.reply) == "{}";
        EXPECT_EQ(c->ProvedToPeer(), taken);
        ASSERT_EQ(made.size(), before + 1);
        EXPECT_EQ(made.back()->IsAuthenticated(), taken) << made.size() << " " << service->DeviceCount();
    }
}

// A peer that answers what was never asked changes nothing: no callback, no
// mark, no TLS client handshake towards it.
TEST_F(DiscoveryServiceTest, UnsolicitedTrustRepliesDoNothing)
{
    ScopedLogCapture log(7);
    service->SetDiscoSend(true);
    int authenticateCalls = 0;
    int startTlsCalls = 0;
    service->SetAuthenticateCallback([&](AuthenticateInfo&) { return ++authenticateCalls > 0; });
    service->SetStartTLSCallback([&](StartTLSInfo&) { return ++startTlsCalls > 0; });
    auto c = NewConnection();
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, c.get(), c);
    ASSERT_EQ(made.size(), 1u);
    struct Case {
        const char* name;
        bool delivering; // the reply answers a request of its word
        bool waiting;    // a "starttls" of this side awaits its reply
    };
    const Case cases[] = {
        {"nothing asked", false, false},
        {"starttls reply while no starttls is out", true, false},
        {"waiting, but the reply answers nothing", false, true},
    };
    for (const auto& k : cases) {
        c->SetDeliveringAnswer(k.delivering);
        c->SetWaitingForTls(k.waiting);
        Deliver("starttls", "{}", true, c.get(), c);
        if (!k.delivering)
            Deliver("authenticate", "{}", true, c.get(), c);
        EXPECT_EQ(startTlsCalls, 0) << k.name;
        EXPECT_FALSE(log.Contains("QN2068W")) << k.name << ": no TLS start was tried";
        EXPECT_EQ(c->WaitingForTls(), k.waiting) << k.name;
        EXPECT_FALSE(c->TlsStarted()) << k.name;
    }
    EXPECT_EQ(authenticateCalls, 0);
    EXPECT_FALSE(c->ProvedToPeer());
    EXPECT_FALSE(made[0]->IsAuthenticated());
    EXPECT_TRUE(log.Contains("QN2083I Unsolicited reply ignored"));

    // The answer to this side's own "starttls" does start the switch.
    c->SetWaitingForTls(true);
    c->SetDeliveringAnswer(true);
    Deliver("starttls", "{}", true, c.get(), c);
    EXPECT_EQ(startTlsCalls, 1);
    EXPECT_TRUE(c->TlsClient());
    EXPECT_TRUE(log.Contains("QN2068W TLS start failed")) << "the unconnected socket cannot switch";
}

TEST_F(DiscoveryServiceTest, ReplayedProofIsRefusedOnANewConnection)
{
    ScopedLogCapture log(7);
    service->SetVerificationCode("secret");
    const std::string proof = AuthenticationCode::BuildWithNonce("secret", std::string(32, 'r'));
    auto first = NewConnection();
    Deliver("authenticate", "{\"code\":\"" + proof + "\"}", false, first.get(), first);
    EXPECT_TRUE(first->Authenticated());
    EXPECT_FALSE(BodyOf(engine.lines.back().line).isMember("error"));
    EXPECT_FALSE(log.Contains("QN2081W"));

    auto second = NewConnection();
    Deliver("authenticate", "{\"code\":\"" + proof + "\"}", false, second.get(), second);
    EXPECT_FALSE(second->Authenticated());
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Authentication Failed");
    EXPECT_TRUE(log.Contains("QN2081W Authentication proof replayed from ("));
    EXPECT_EQ(second->FailedProofs(), 1u);
    // The same proof on the connection that used it is a replay too; a
    // fresh one is taken.
    Deliver("authenticate", "{\"code\":\"" + proof + "\"}", false, first.get(), first);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Authentication Failed");
    const std::string fresh = AuthenticationCode::BuildWithNonce("secret", std::string(32, 's'));
    Deliver("authenticate", "{\"code\":\"" + fresh + "\"}", false, second.get(), second);
    EXPECT_TRUE(second->Authenticated());
    EXPECT_EQ(service->AcceptedNonceCount(), 2u);
}

TEST_F(DiscoveryServiceTest, FailedProofsAreAnsweredLaterThenTheConnectionCloses)
{
    ScopedLogCapture log(7);
    service->SetVerificationCode("secret");
    service->SetProofPenalty(ProofPenalty(2, 5, std::chrono::milliseconds(50)));
    auto c = NewConnection();
    const std::string wrong = AuthenticationCode::BuildWithNonce("guess", std::string(32, 'g'));
    std::vector<std::size_t> answeredAtOnce;
    for (int i = 1; i <= 5; ++i) {
        engine.lines.clear();
        Deliver("authenticate", "{\"code\":\"" + wrong + "\"}", false, c.get(), c);
        answeredAtOnce.push_back(engine.lines.size());
        EXPECT_EQ(c->IsClosed(), i == 5) << i;
    }
    // The first two at once; the next two go to the connection's delayed
    // replies, not through the engine now; the fifth closes.
    EXPECT_EQ(answeredAtOnce, (std::vector<std::size_t>{1, 1, 0, 0, 0}));
    EXPECT_TRUE(log.Contains("QN2082W 5 failed authentication proofs from ("));
    EXPECT_FALSE(c->Authenticated());
}

TEST_F(DiscoveryServiceTest, SecondStartTlsIsRefusedAndTheConnectionStaysAsItIs)
{
    auto c = NewConnection();
    c->SetTlsProvisioned(true);
    c->SetTlsActive(true);
    Deliver("starttls", "{}", false, c.get(), c);
    ASSERT_FALSE(engine.lines.empty());
    EXPECT_EQ(engine.lines.back().line, "@starttls {\"error\":\"TLS already started\"}\n");
    EXPECT_FALSE(c->WaitingForTls());
    EXPECT_FALSE(c->TlsStarted());
}

TEST_F(DiscoveryServiceTest, VerificationCodeNeedsTlsAndTheCurrentCode)
{
    auto plain = NewConnection();
    const std::string first = Base64Text("first");
    Deliver("setverificationcode", "{\"new\":\"" + first + "\"}", false, plain.get(), plain);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "TLS required");
    EXPECT_FALSE(service->HasVerificationCode());

    auto secure = NewConnection();
    secure->SetTlsActive(true);
    Deliver("setverificationcode", "{\"new\":\"" + first + "\"}", false, secure.get(), secure);
    EXPECT_FALSE(BodyOf(engine.lines.back().line).isMember("error"));
    EXPECT_TRUE(service->HasVerificationCode());
    EXPECT_EQ(store.values["/configuration/device/authenticate"], "true");

    Deliver("setverificationcode", "{\"current\":\"" + Base64Text("guess") + "\",\"new\":\"" + Base64Text("x") + "\"}",
            false, secure.get(), secure);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Authentication Failed");
    Deliver("setverificationcode", "{\"current\":\"" + first + "\"}", false, secure.get(), secure);
    EXPECT_FALSE(service->HasVerificationCode()) << engine.lines.back().line;
    EXPECT_EQ(store.values["/configuration/device/authenticate"], "false");
}

TEST_F(DiscoveryServiceTest, RebootRefusedFromUnauthenticatedPeerWhileCodeHeld)
{
    int calls = 0;
    service->SetRebootCallback([&](const std::string&, bool) { return ++calls > 0; });
    auto c = NewConnection();
    Deliver("reboot", "{}", false, c.get(), c);
    EXPECT_EQ(calls, 1);
    service->SetVerificationCode("secret");
    Deliver("reboot", "{}", false, c.get(), c);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Not authenticated");
    c->SetAuthenticated(true);
    Deliver("reboot", "{\"mac\":\"02:00:00:00:00:09\"}", false, c.get(), c);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Unmatched MAC");
    EXPECT_EQ(calls, 1);
}

// Counts "setip" handlers and lets the test emit replies to them.
class FakeStateService : public IServiceBaseImpl<IServiceBase> {
public:
    FakeStateService() { AddWord("setip", signal, &Make); }
    static Message* Make() { return MessageFactoryMap::Create("setip"); }
    ObservableSignal<MessageSignalData> signal;
};

TEST_F(DiscoveryServiceTest, RepeatedSetIPCallbackReplacesTheHandler)
{
    FakeStateService state;
    engine.deviceStateService = &state;
    int first = 0;
    int second = 0;
    service->SetSetIPCallback([&](SETIP_SETTINGS&) { ++first; });
    service->SetSetIPCallback([&](SETIP_SETTINGS& s) {
        ++second;
        EXPECT_EQ(s.ip, "10.0.0.5");
    });
    EXPECT_EQ(state.signal.SlotCount(), 1u);
    std::unique_ptr<Message> m(MessageFactoryMap::Create("setip"));
    m->SetIsReply(true);
    m->SetParameter("ipv4", "10.0.0.5");
    MessageSignalData data(nullptr, nullptr, true, m.release());
    state.signal(data);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(DiscoveryServiceTest, CallbacksSetFromAnotherThreadWhileDelivering)
{
    std::atomic<int> calls{0};
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i)
            service->SetIdentifyCallback([&](IdentifyInfo&) { ++calls; return true; });
    });
    auto c = NewConnection();
    for (int i = 0; i < 200; ++i)
        Deliver("identify", "{}", false, c.get(), c);
    setter.join();
    EXPECT_EQ(engine.lines.size(), 200u) << "every TCP identify is answered";
}

TEST_F(DiscoveryServiceTest, RequestsOnClosedOrMissingConnectionsAreNotHandedOn)
{
    auto c = NewConnection();
    service->SendGoodbye(c.get(), 5, MessageForwardInfo());
    ASSERT_EQ(engine.lines.size(), 1u);
    EXPECT_EQ(BodyOf(engine.lines[0].line)["reason"].asString(), "shutdown");
    c->Close();
    service->SendGoodbye(c.get(), 5, MessageForwardInfo());
    service->SendStartTLS(nullptr, MessageForwardInfo());
    UdpSource udp(io, "10.99.0.20", 4197);
    service->SendSendDisco(&udp, MessageForwardInfo());
    EXPECT_EQ(engine.lines.size(), 1u);
}

TEST_F(DiscoveryServiceTest, StaticRouteMakesOneHandleAndConnectsIt)
{
    store.values["/configuration/network/routes/.size"] = "3";
    store.values["/configuration/network/routes/1/port"] = "4197";
    store.values["/configuration/network/routes/1/ip"] = "127.0.0.1";
    store.values["/configuration/network/routes/2/port"] = "70000";
    store.values["/configuration/network/routes/2/ipaddress"] = "127.0.0.2";
    store.values["/configuration/network/routes/3/port"] = "0";
    store.values["/configuration/network/routes/3/ipaddress"] = "127.0.0.3";
    service->SendKeepAliveDiscos();
    service->SendKeepAliveDiscos();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->IsStaticRoute());
    EXPECT_EQ(made[0]->connects, 2);
    EXPECT_EQ(service->DeviceCount(), 0u) << "route placeholders are not known devices";
}

} // namespace
} // namespace Quintrel
