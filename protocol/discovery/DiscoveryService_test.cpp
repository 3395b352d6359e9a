/*
 * Drives a DiscoveryService through a fake engine and an in-memory store, and checks what it
 * sends, records and reports. Input goes in through Deliver, which parses a body into its word's
 * message class and signals the service. Output is read back from the engine: broadcasts, frames
 * for datagrams and lines for connections. Devices the service creates are fakes kept in made, and
 * their state changes land in reports. Time moves by hand through now, a proof clock that a test
 * installs, or direct tick calls. The tests after OpenConnection mostly call through the
 * IDiscoveryService and IDeviceList interfaces that programs use.
 */
#include "discovery/DiscoveryService.h"

#include "discovery/GuidText.h"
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

#include <cstring>
#include <json/json.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

namespace Quintrel {
namespace {

using Testing::FakeDiscoveredDevice;
using Testing::FakeDiscoveryEngine;
using Testing::MapStorage;

// The GUID of a peer in the tests; it must differ from kOwnGuid, because a disco reply that
// carries the service's own GUID makes no device.
const char* kDeviceGuid = "11111111-2222-3333-4444-555555555555";
const char* kOwnGuid = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// A datagram's source: where a UDP line came from.
class UdpSource : public Socket {
public:
    // The default network name is the one SetUp gives to the engine's network, so a datagram from
    // this source appears to arrive on a network the engine knows. The address must be valid text,
    // since make_address throws otherwise.
    UdpSource(boost::asio::io_context& io, const std::string& address, uint16_t port, std::string network = "eth0")
        : Socket(io, 4197, "TEST"), _address(boost::asio::ip::make_address(address)), _port(port)
    {
        SetNetworkName(network);
    }
    void Close() override {}
    bool IsOpen() const override { return true; }
    // Marks the source as a datagram. The tests rely on the difference: a request from here is
    // answered through the paced queue, while one on a TcpSocket is answered at once.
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

// The "current" and "new" values of a setverificationcode body travel as Base64 text, so the tests
// encode plain codes with this before they build the JSON.
std::string Base64Text(const std::string& bytes)
{
    std::string out;
    Base64::Encode(bytes, out);
    return out;
}

// Cuts a sent line at its first brace and parses the rest, which skips the word and any routing in
// front. A line without a brace gives a null value, on which isMember is false and asString is
// empty; a check that a member is absent therefore passes for such a line too, so tests pair it
// with a check that something was sent or is present.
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

// Gives each test a started service in device mode with its own store, engine and clock. Tests
// that need the controller's side, which keeps records of peers, call SetDiscoSend(true) first.
class DiscoveryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The identity goes into the store before the service starts. Tests later expect this GUID
        // and the name "self" in replies, and bind their proofs to the same GUID.
        store.values["/configuration/device/guid"] = kOwnGuid;
        store.values["/configuration/device/name"] = "self";
        engine.AddNetwork("10.99.0.1", "eth0", 4197);
        service = std::make_shared<DiscoveryService>(&engine, &store);
        service->SetClock([this] { return now; });
        // Every device the service asks for becomes a fake that is also kept here, so made[0] is
        // the first one created. Keeping the pointer lets a test look at a device after the
        // service has dropped it, for instance to count its shutdowns.
        service->SetDeviceFactory([this](const DeviceRecord& r, uint64_t, bool staticRoute) {
            auto d = std::make_shared<FakeDiscoveredDevice>(r, staticRoute);
            made.push_back(d);
            return d;
        });
        service->Start();
        // Registered without a GUID filter, so it hears of every device. The third argument, the
        // earlier state, is not recorded.
        service->AddDeviceNetStateCallback(
            [this](std::shared_ptr<IDevice> d, DeviceNetState s, DeviceNetState) {
                reports.emplace_back(d->GetDeviceInfo().name, s);
            });
        // Drops whatever Start may have broadcast, so that a test counts only the broadcasts it
        // caused itself.
        engine.broadcasts.clear();
    }

    // Delivers a line as the engine would, through the word's message class.
    void Deliver(const std::string& word, const std::string& body, bool isReply, Socket* source,
                 std::shared_ptr<TcpSocket> connection = nullptr)
    {
        // Ownership stays with the unique_ptr until the signal data is built, so a failed ASSERT
        // on the way frees the message. Such a failure leaves only this helper; the calling test
        // goes on.
        std::unique_ptr<Message> m(MessageFactoryMap::Create(word));
        ASSERT_TRUE(m) << word;
        m->SetIsReply(isReply);
        std::string error;
        // The first argument says whether the body is a request, the opposite of isReply, and has
        // to agree with SetIsReply above.
        ASSERT_TRUE(m->FromNetworkFormat(!isReply, body, error)) << error;
        // The connection argument decides whether this counts as TCP traffic: a test for TCP
        // passes the same socket as source and as connection, a test for datagrams leaves the
        // connection null.
        MessageSignalData data(source, connection, connection != nullptr, m.release());
        service->OnSignal(data);
    }

    std::shared_ptr<TcpSocket> NewConnection()
    {
        // The socket is neither opened nor connected. That is enough for incoming messages and
        // their answers, as those are recorded by the fake engine; OpenConnection gives one that
        // reports itself open.
        auto c = std::make_shared<TcpSocket>(io, tls, false, 4197);
        return c;
    }

    std::string DiscoReply(const std::string& guid, const std::string& name) const
    {
        return R"({"guid":")" + guid + R"(","name":")" + name + R"(","ip":"10.99.0.7","port":4197,"mode":"device"})";
    }

    static std::string OwnGuidText()
    {
        // Goes through the binary form so that the result has the spelling GuidToText produces.
        // The binding in a nonce is computed over text, so a differently written form of the same
        // GUID would give another nonce.
        DeviceRecord::Guid g{};
        EXPECT_TRUE(ParseGuidText(kOwnGuid, g));
        return GuidToText(g);
    }
    // A nonce bound to this device on a plain connection, as a controller
    // makes them.
    static std::string Nonce(char fill, const std::string& sessionKey = {})
    {
        // The fill character is the whole random part, so two calls with the same fill and key
        // give the same nonce. Since an accepted nonce is not taken twice, tests use a new letter
        // for each proof that should count as fresh.
        return AuthenticationCode::BoundNonce(OwnGuidText(), sessionKey,
                                              std::string(AuthenticationCode::BoundRandomSize, fill));
    }

    // Whether a fresh proof of the code is taken (on a connection of its own).
    bool CodeIs(const std::string& code)
    {
        // A fresh connection and address for each probe keep earlier failures of the test's own
        // peers from holding it back. The probe is a real authenticate request, so it also adds
        // its answer to engine.lines and, when the code is right, uses up a nonce.
        auto c = NewConnection();
        c->SetRemoteEndpoint({boost::asio::ip::address_v4(0x0A630000u + ++_prober), 40001});
        std::string random(AuthenticationCode::BoundRandomSize, '\0');
        // The counter fills the first four bytes of the random part, which makes each probe's
        // nonce unique. It was already raised for the address above, so both steps use the same
        // value.
        std::memcpy(random.data(), &_prober, sizeof _prober);
        const std::string nonce = AuthenticationCode::BoundNonce(OwnGuidText(), c->SessionKey(), random);
        Deliver("authenticate", "{\"code\":\"" + AuthenticationCode::BuildWithNonce(code, nonce) + "\"}", false,
                c.get(), c);
        return c->Authenticated();
    }

    uint32_t _prober = 1000;
    // The service's clock in seconds, read through the lambda given to SetClock. Raising it is how
    // a test lets a device fall silent; the proof penalties use a separate steady clock.
    int64_t now = 1000000;
    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls};
    MapStorage store;
    // Declared before service, as is the store: members are destroyed in reverse order, so the
    // service goes while the engine and store it was given pointers to still exist.
    FakeDiscoveryEngine engine;
    std::shared_ptr<DiscoveryService> service;
    std::vector<std::shared_ptr<FakeDiscoveredDevice>> made;
    // Pairs of device name and new state, in the order they were reported.
    std::vector<std::pair<std::string, DeviceNetState>> reports;
};

// A null store makes Start do nothing useful: the message signals stay unconnected, and
// ConnectMessageHandler returns a connection that is not connected. Plain settings such as the
// reply port still answer with their defaults.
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
    // Stands in for the message receiver and notes only the words. A set forgets duplicates and
    // order, so the check is about which words are mapped, not how often.
    struct Collector : ICombineMessageSignalMaps {
        void AddEntry(const MessageSignalMapEntry& entry) override { words.insert(entry._word); }
        void RemoveEntry(const char*) override {}
        void SetEntryValue(const char*, uintptr_t) override {}
        std::set<std::string> words;
    } collector;
    service->GiveMessageMapToMessageReceiver(&collector);
    // Written out by hand on purpose next to the table check below. A word added to the table for
    // Discovery has to be added here and to the service's map as well, or one of the two
    // comparisons fails.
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
    // A setter, the value given to it and the value that should be kept. For example 500 for the
    // disco interval is raised to 2000 and 100000 is cut to 60000. The reply timeout also has 0 as
    // a value of its own that is kept, while 1 is raised to 1000.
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
        // The setter is called a second time and its result compared, so a setter that hands back
        // the earlier value returns what the first call stored.
        EXPECT_EQ((service.get()->*c.set)(c.value), c.stored) << c.value;
    }
    // SetReplyPort returns the number it parsed, while the port kept is its low 16 bits, and a
    // result of 0 leaves the old port in place. So 65536, whose low bits are 0, keeps 4197, and
    // 70000 becomes 70000 - 65536 = 4464. Hexadecimal text is read too: 0x1066 is 4198.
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

// Only the change from off to on broadcasts a request: the second true finds sending already on
// and the false sends nothing, which leaves one broadcast. At the default port 4197 the request
// names no reply port; once 4198 is set, the next one carries it.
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
    // All 150 requests share an address and differ in port, 5000 to 5149. The port works as a
    // serial number, so the order in which the replies leave can be read from the frames.
    for (int i = 0; i < 150; ++i) {
        sources.push_back(std::make_unique<UdpSource>(io, "10.99.0.20", static_cast<uint16_t>(5000 + i)));
        Deliver("disco", R"({"params":["guid","name"],"replyport":)" + std::to_string(5000 + i) + "}", false,
                sources.back().get());
    }
    EXPECT_EQ(service->PendingReplyCount(), 150u);
    EXPECT_TRUE(engine.frames.empty()) << "nothing leaves before a responder tick";
    // One tick sends exactly one reply, the oldest. After i + 1 ticks there are i + 1 frames, and
    // the last one goes to port 5000 + i.
    for (int i = 0; i < 150; ++i) {
        service->DiscoResponderTick();
        ASSERT_EQ(engine.frames.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(engine.frames.back().port, 5000 + i);
    }
    EXPECT_EQ(BodyOf(engine.frames[0].line)["guid"].asString(), kOwnGuid);

    UdpSource flood(io, "10.99.0.21", 6000);
    // The queue was emptied by the ticks above, so the count that follows comes from this flood
    // alone: it sends 100 more than fit, and the queue stops at its limit.
    for (size_t i = 0; i < DiscoveryService::MaxPendingReplies + 100; ++i)
        Deliver("disco", R"({"params":["guid"]})", false, &flood);
    EXPECT_EQ(service->PendingReplyCount(), DiscoveryService::MaxPendingReplies);
}

// Forged senders that filled the paced queue do not keep a peer's reply
// out, nor send it to the back of their replies: it goes in its sender's
// turn.
TEST_F(DiscoveryServiceTest, ForgedSendersThatFillTheReplyQueueLeaveAPeerItsTurn)
{
    // Three addresses each send enough requests to fill the queue alone. The total still ends at
    // the limit, so later senders get room in a full queue at the expense of replies already
    // waiting.
    std::vector<std::unique_ptr<UdpSource>> forged;
    for (const char* address : {"10.99.0.41", "10.99.0.42", "10.99.0.43"}) {
        forged.push_back(std::make_unique<UdpSource>(io, address, 6000));
        for (size_t i = 0; i < DiscoveryService::MaxPendingReplies; ++i)
            Deliver("disco", R"({"params":["guid"]})", false, forged.back().get());
    }
    ASSERT_EQ(service->PendingReplyCount(), DiscoveryService::MaxPendingReplies);
    UdpSource peer(io, "10.99.0.30", 5200);
    Deliver("disco", R"({"params":["guid","name"],"replyport":5200})", false, &peer);
    // The count does not move although the peer's request was taken: a waiting reply of another
    // sender made way for it.
    EXPECT_EQ(service->PendingReplyCount(), DiscoveryService::MaxPendingReplies);
    // The replies go out in turns by sender, one each, whatever number a sender has waiting. The
    // four calls serve .41, .42, .43 and then the peer at .30, although the first three have long
    // backlogs.
    for (int tick = 0; tick < 4; ++tick)
        service->SendQueuedDiscoReply();
    ASSERT_EQ(engine.frames.size(), 4u);
    EXPECT_EQ(engine.frames[3].destination.to_string(), "10.99.0.30");
    EXPECT_EQ(engine.frames[3].port, 5200);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.frames[i].destination.to_string(), forged[i]->RemoteAddress().to_string());
}

// Identify and locate requests by datagram are answered like disco ones,
// through the paced queue, oldest first.
TEST_F(DiscoveryServiceTest, UdpIdentifyAndLocateRepliesGoThroughThePacedQueue)
{
    UdpSource peer(io, "10.99.0.20", 5123);
    Deliver("identify", "{}", false, &peer);
    // The name is the one SetUp stored for this device, so the locate request matches and gets an
    // answer.
    Deliver("locate", R"({"name":"self","timeout":3})", false, &peer);
    EXPECT_TRUE(engine.frames.empty()) << "nothing leaves before a responder tick";
    EXPECT_EQ(service->PendingReplyCount(), 2u);
    service->DiscoResponderTick();
    ASSERT_EQ(engine.frames.size(), 1u);
    // rfind with position 0 can match only at the start, which makes it a test for a prefix. The
    // "@" in front of the word marks a reply.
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
    // The requested reply port goes through the same 16-bit cut as the setting: 70000 is answered
    // on port 4464, not on the sender's own 4197.
    Deliver("disco", R"({"params":["guid"],"replyport":70000})", false, &peer);
    service->SendQueuedDiscoReply();
    ASSERT_EQ(engine.frames.size(), 1u);
    EXPECT_EQ(engine.frames[0].port, 4464);

    // With replies switched off a datagram request leaves nothing in the queue, whether or not it
    // names a reply port.
    service->SetDiscoReply(false);
    Deliver("disco", R"({"params":["guid"]})", false, &peer);
    Deliver("disco", R"({"params":["guid"],"replyport":5000})", false, &peer);
    EXPECT_EQ(service->PendingReplyCount(), 0u);

    // Replies are still off here. Sending makes this side a controller, and then a request that
    // names a reply port is met by a request of its own, sent straight away as a frame without a
    // tick; the "params" member tells it apart from a reply.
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
    // "replyport" and "error" are accepted as field names in a request but have no value in this
    // reply, so they are left out instead of being sent empty. The reply switch concerns
    // datagrams; a request on a connection gets its answer regardless.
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
    // Without this the service is in device mode and would ignore the reply.
    service->SetDiscoSend(true);
    UdpSource from(io, "10.99.0.7", 4197);
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, &from);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(std::string("dev"), DeviceNetState::New));
    // GUID text is accepted bare or in braces and compared by value. The third form lacks one
    // hyphen and is refused rather than repaired.
    EXPECT_TRUE(service->FindDeviceByGuid("11111111-2222-3333-4444-555555555555"));
    EXPECT_TRUE(service->FindDeviceByGuid("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(service->FindDeviceByGuid("11111111-22223333-4444-555555555555"));

    // The limit is exclusive. A device last heard at 1000000 is still kept at exactly LossSeconds
    // later and is dropped at the next second, with a Lost report and one shutdown.
    now += DiscoveryService::LossSeconds;
    service->OnDeviceLost();
    EXPECT_EQ(service->DeviceCount(), 1u) << "30 s of silence is still within the limit";
    now += 1;
    service->OnDeviceLost();
    EXPECT_EQ(service->DeviceCount(), 0u);
    EXPECT_EQ(reports.back().second, DeviceNetState::Lost);
    EXPECT_EQ(made[0]->shutdowns, 1);
}

// A stop that comes on the loop's own thread closes the devices at once: a
// job posted from there could run only after the stop had returned.
TEST_F(DiscoveryServiceTest, AStopOnTheLoopThreadClosesTheDevicesItself)
{
    service->SetDiscoSend(true);
    UdpSource from(io, "10.99.0.7", 4197);
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, &from);
    ASSERT_EQ(made.size(), 1u);
    // With posts held back, a job handed to the loop would stay in engine.posted and not run. A
    // shutdown count of 1 can then only come from Stop itself, and the empty list shows that no
    // second close was queued.
    engine.holdPosts = true;
    engine.onLoopThread = true;
    service->Stop();
    EXPECT_EQ(made[0]->shutdowns, 1);
    EXPECT_TRUE(engine.posted.empty()) << "nothing is left for the loop to do";
}

TEST_F(DiscoveryServiceTest, OwnReplyAndDeviceModeIgnored)
{
    UdpSource from(io, "10.99.0.7", 4197);
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, &from);
    EXPECT_TRUE(made.empty()) << "a device keeps no records of its peers";
    service->SetDiscoSend(true);
    // Two replies a controller refuses: one with its own GUID, which is its own answer coming
    // back, and one whose address has an octet above 255 and so cannot be parsed.
    Deliver("disco", DiscoReply(kOwnGuid, "me"), true, &from);
    Deliver("disco", R"({"guid":")" + std::string(kDeviceGuid) + R"(","ip":"300.1.1.1"})", true, &from);
    EXPECT_TRUE(made.empty());
}

TEST_F(DiscoveryServiceTest, TcpReplyOnOwnConnectionConnectsAndErrorSaysGoodbye)
{
    service->SetDiscoSend(true);
    auto c = NewConnection();
    // A disco reply over a connection attaches that connection to the new device and reports
    // Connected, where the same reply by datagram only reports New.
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, c.get(), c);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(reports.back().second, DeviceNetState::Connected);
    EXPECT_TRUE(made[0]->HasConnection(c.get()));

    // A connection that belongs to no device yet. An error in the disco reply makes the service
    // say goodbye on it, with a reason a peer can tell from an ordinary shutdown.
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
    // Delivers a "discovered" list as a reply from the peer that owns the connection. It is built
    // directly because Deliver creates messages by word, and this one is a particular list
    // command. An ASSERT that fails in here leaves only the lambda.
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
    // The peer itself plus the two it listed. In made the peer is entry 0, so a and b are entries
    // 1 and 2, and both name the peer as their proxy.
    ASSERT_EQ(service->DeviceCount(), 3u);
    EXPECT_EQ(made[1]->GetProxyName(), "peer");
    EXPECT_EQ(made[2]->GetProxyName(), "peer");
    // Each list is taken as complete: what it leaves out is no longer reachable through this peer.
    // Entry b is listed again and keeps its proxy.
    list(b);
    EXPECT_FALSE(made[1]->HasProxy()) << "a device the peer no longer lists loses it as proxy";
    EXPECT_TRUE(made[2]->HasProxy());
}

TEST_F(DiscoveryServiceTest, ListDiscoveredAnswersConnectedDevicesOnly)
{
    service->SetDiscoSend(true);
    auto c = NewConnection();
    Deliver("disco", DiscoReply(kDeviceGuid, "dev"), true, c.get(), c);
    // A device known only from a datagram. It is on record but has no connection, so it must not
    // show up in the answer below.
    UdpSource from(io, "10.99.0.10", 4197);
    Deliver("disco", DiscoReply("22222222-2222-3333-4444-555555555555", "udp"), true, &from);
    auto asker = NewConnection();
    std::unique_ptr<Message> m(new ListCommandDiscovered);
    // Left as a request, so the service answers with its own list instead of reading one.
    m->SetParameter("command", "discovered");
    MessageSignalData data(asker.get(), asker, true, m.release());
    engine.lines.clear();
    service->OnSignal(data);
    ASSERT_EQ(engine.lines.size(), 1u);
    const Json::Value body = BodyOf(engine.lines[0].line);
    ASSERT_EQ(body["endpoints"].size(), 1u);
    EXPECT_EQ(body["endpoints"][0]["name"].asString(), "dev");
    // The port is a JSON number, not text. The disco reply said nothing about dhcp, and the list
    // fills that in as "Static".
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
    const std::string nonce = Nonce('n');
    const Case cases[] = {
        {AuthenticationCode::BuildWithNonce("secret", nonce), true},
        {AuthenticationCode::BuildWithNonce("wrong", nonce), false},
        {"", false},
        {"not-base64!", false},
        {std::string(4000, 'A'), false},
    };
    for (const auto& c : cases) {
        // A connection for each case, so that neither the mark from the accepted proof nor the
        // count of failed ones carries over to the next.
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
    // The middle row is the one to watch: the peer accepted this side's proof, but on a connection
    // the peer opened. That must not mark the connection as authenticated, or a peer could gain
    // access merely by answering.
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
        // Having proved itself to the peer, and the device's own authenticated flag, depend only
        // on an answer without an error. They hold even in the case where the connection itself
        // stays unauthenticated.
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
    // Both callbacks count their calls and return true, so a wrongly accepted reply would be
    // carried on with and show up in the checks.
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
    // A starttls reply counts only if it answers a request and this side is waiting for TLS. The
    // rows cover the three combinations in which at least one of the two is missing.
    const Case cases[] = {
        {"nothing asked", false, false},
        {"starttls reply while no starttls is out", true, false},
        {"waiting, but the reply answers nothing", false, true},
    };
    for (const auto& k : cases) {
        c->SetDeliveringAnswer(k.delivering);
        c->SetWaitingForTls(k.waiting);
        Deliver("starttls", "{}", true, c.get(), c);
        // Skipped when the connection claims to be delivering an answer: the authenticate reply
        // would then count as asked for and would be taken.
        if (!k.delivering)
            Deliver("authenticate", "{}", true, c.get(), c);
        EXPECT_EQ(startTlsCalls, 0) << k.name;
        EXPECT_FALSE(log.Contains("QN2068W")) << k.name << ": no TLS start was tried";
        // An ignored reply must not clear the wait either, or a stray message could cancel a TLS
        // start that is still under way.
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
    // One proof used three times. The service remembers accepted nonces for the whole device, not
    // per connection, so only the first use counts.
    const std::string proof = AuthenticationCode::BuildWithNonce("secret", Nonce('r'));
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
    // A replay counts as a failed proof of the connection that sent it, and the answer is the same
    // as for a wrong code.
    EXPECT_EQ(second->FailedProofs(), 1u);
    // The same proof on the connection that used it is a replay too; a
    // fresh one is taken.
    Deliver("authenticate", "{\"code\":\"" + proof + "\"}", false, first.get(), first);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Authentication Failed");
    const std::string fresh = AuthenticationCode::BuildWithNonce("secret", Nonce('s'));
    Deliver("authenticate", "{\"code\":\"" + fresh + "\"}", false, second.get(), second);
    EXPECT_TRUE(second->Authenticated());
    // The nonces made with 'r' and 's'. The two replays add no entry.
    EXPECT_EQ(service->AcceptedNonceCount(), 2u);
}

TEST_F(DiscoveryServiceTest, FailedProofsAreAnsweredLaterThenTheConnectionCloses)
{
    ScopedLogCapture log(7);
    service->SetVerificationCode("secret");
    // From the results below: two failures are answered at once, later ones are delayed, and the
    // fifth closes the connection. The delayed answers do not appear in engine.lines, because they
    // belong to the connection and io is not run here.
    service->SetProofPenalty(ProofPenalty(2, 5, std::chrono::milliseconds(50)));
    auto c = NewConnection();
    const std::string wrong = AuthenticationCode::BuildWithNonce("guess", Nonce('g'));
    std::vector<std::size_t> answeredAtOnce;
    for (int i = 1; i <= 5; ++i) {
        engine.lines.clear();
        // The same wrong proof is sent each time, and each one counts as a further failure.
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

// Past the device-wide budget of failed proofs, proofs from any address wait
// their turn instead of being checked at once or refused: each turn checks
// the next, an address that never failed before those that did; every proof
// is answered in the end.
TEST_F(DiscoveryServiceTest, PastTheBudgetProofsWaitTheirTurnThoseOfAddressesThatNeverFailedFirst)
{
    ScopedLogCapture log(7);
    service->SetVerificationCode("secret");
    // The service reads this variable through the lambda, so time stands still for the proof
    // limits until the test moves it.
    auto clock = std::chrono::steady_clock::now();
    service->SetProofClock([&clock] { return clock; });
    PeerProofFailures::Limits limits;
    // High enough that no single address is made to wait for its own failures. Only the limit
    // across all peers, two failures a second, takes effect.
    limits.freeFailures = 100;
    limits.failuresPerSecond = 2;
    service->SetPeerProofLimits(limits);
    char nonce = 'a';
    // Sends one proof on a new connection from the given address. The nonce letter moves on with
    // every call, so no proof is refused as a replay and only the code decides.
    const auto propose = [&](const char* from, const std::string& code) {
        auto c = NewConnection();
        c->SetRemoteEndpoint({boost::asio::ip::make_address(from), 40000});
        Deliver("authenticate", "{\"code\":\"" + AuthenticationCode::BuildWithNonce(code, Nonce(nonce++)) + "\"}",
                false, c.get(), c);
        return c;
    };
    const auto answersTo = [&](const std::shared_ptr<TcpSocket>& c) {
        std::vector<std::string> answers;
        // The engine keeps the lines of all connections in one list, so they are sorted out by
        // socket.
        for (const auto& line : engine.lines)
            if (line.socket == c.get())
                answers.push_back(line.line);
        return answers;
    };
    const std::string refused = "@authenticate {\"error\":\"Authentication Failed\"}\n";
    // The budget's second: checked at once.
    const auto first = propose("10.99.0.60", "guess");
    const auto second = propose("10.99.0.60", "guess");
    EXPECT_EQ(answersTo(first), std::vector<std::string>{refused});
    EXPECT_EQ(answersTo(second), std::vector<std::string>{refused});
    EXPECT_FALSE(log.Contains("QN2088W"));
    // Spent: the guesser's next tries wait, and so does a controller's
    // right proof that comes after them.
    const auto third = propose("10.99.0.60", "guess");
    const auto honest = propose("10.99.0.61", "secret");
    // The waiting order is now third, honest, fourth by arrival. The turns below serve honest,
    // third, fourth, because .61 has no failure on record and .60 has two.
    const auto fourth = propose("10.99.0.60", "guess");
    EXPECT_TRUE(answersTo(third).empty());
    EXPECT_TRUE(answersTo(honest).empty());
    EXPECT_FALSE(honest->Authenticated());
    EXPECT_TRUE(log.Contains("QN2088W Failed authentication proofs past 2 a second across all peers; further proofs "
                             "wait their turn, the first from (10.99.0.60:40000)"));
    // One turn: the controller first, and its right proof gives the turn
    // back, so the guesser's third try is checked in the same turn.
    engine.lines.clear();
    // At two failures a second a turn comes every 500 ms. The clock is moved before the handler
    // runs, since the handler asks it whether the turn has come.
    clock += std::chrono::milliseconds(500);
    // run_one_for waits in real time for one handler, at most 30 seconds; a result of 0 would mean
    // that no turn was scheduled.
    ASSERT_EQ(io.run_one_for(std::chrono::seconds(30)), 1u);
    EXPECT_TRUE(honest->Authenticated());
    ASSERT_EQ(engine.lines.size(), 2u);
    EXPECT_EQ(engine.lines[0].socket, honest.get());
    EXPECT_EQ(engine.lines[0].line, "@authenticate {}\n");
    EXPECT_EQ(answersTo(third), std::vector<std::string>{refused});
    // The third try was wrong and used up the turn, so the fourth has to wait for the next one.
    EXPECT_TRUE(answersTo(fourth).empty());
    // The next turn: the last one.
    clock += std::chrono::milliseconds(500);
    ASSERT_EQ(io.run_one_for(std::chrono::seconds(30)), 1u);
    EXPECT_EQ(answersTo(fourth), std::vector<std::string>{refused});
}

TEST_F(DiscoveryServiceTest, SecondStartTlsIsRefusedAndTheConnectionStaysAsItIs)
{
    auto c = NewConnection();
    // Sets the flags only, no handshake takes place. That is enough to make the service see a
    // connection that already runs over TLS.
    c->SetTlsProvisioned(true);
    c->SetTlsActive(true);
    Deliver("starttls", "{}", false, c.get(), c);
    ASSERT_FALSE(engine.lines.empty());
    // The refusal goes out in the ordinary way and the flags stay as they were: the connection
    // neither waits for TLS nor starts it a second time.
    EXPECT_EQ(engine.lines.back().line, "@starttls {\"error\":\"TLS already started\"}\n");
    EXPECT_FALSE(c->WaitingForTls());
    EXPECT_FALSE(c->TlsStarted());
}

TEST_F(DiscoveryServiceTest, VerificationCodeNeedsTlsAndTheCurrentCode)
{
    // The refusal comes before anything is stored, so a code sent in the clear is not adopted.
    auto plain = NewConnection();
    const std::string first = Base64Text("first");
    Deliver("setverificationcode", "{\"new\":\"" + first + "\"}", false, plain.get(), plain);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "TLS required");
    EXPECT_FALSE(service->HasVerificationCode());

    auto secure = NewConnection();
    secure->SetTlsActive(true);
    // With no code held yet, the first one can be set without a current code and without
    // authentication; TLS is the only condition. Setting it also turns on the stored
    // "authenticate" setting.
    Deliver("setverificationcode", "{\"new\":\"" + first + "\"}", false, secure.get(), secure);
    EXPECT_FALSE(BodyOf(engine.lines.back().line).isMember("error"));
    EXPECT_TRUE(service->HasVerificationCode());
    EXPECT_EQ(store.values["/configuration/device/authenticate"], "true");

    // A change needs the current code on a connection whose peer proved it.
    secure->SetAuthenticated(true);
    Deliver("setverificationcode", "{\"current\":\"" + Base64Text("guess") + "\",\"new\":\"" + Base64Text("x") + "\"}",
            false, secure.get(), secure);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Authentication Failed");
    // A request with the right current code and no "new" value clears the code, and the stored
    // setting goes back to "false".
    Deliver("setverificationcode", "{\"current\":\"" + first + "\"}", false, secure.get(), secure);
    EXPECT_FALSE(service->HasVerificationCode()) << engine.lines.back().line;
    EXPECT_EQ(store.values["/configuration/device/authenticate"], "false");
}

// A stranger on a TLS connection that never proved the code neither
// changes nor clears it, even with the right current code, and gets no
// answer that would tell a right guess from a wrong one.
TEST_F(DiscoveryServiceTest, VerificationCodeChangeNeedsAnAuthenticatedConnection)
{
    service->SetVerificationCode("first");
    struct Case {
        std::string body;
    };
    // A change with the right code, a clearing with the right code and a change with a wrong one.
    // All three must get the same error, because a different answer would tell the sender whether
    // its guess was right.
    const Case cases[] = {
        {"{\"current\":\"" + Base64Text("first") + "\",\"new\":\"" + Base64Text("mine") + "\"}"},
        {"{\"current\":\"" + Base64Text("first") + "\"}"},
        {"{\"current\":\"" + Base64Text("guess") + "\",\"new\":\"" + Base64Text("mine") + "\"}"},
    };
    for (const auto& c : cases) {
        auto stranger = NewConnection();
        stranger->SetTlsActive(true);
        Deliver("setverificationcode", c.body, false, stranger.get(), stranger);
        EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Not authenticated") << c.body;
        // Checks by a real proof, on a connection of its own, that the old code is still in force.
        EXPECT_TRUE(CodeIs("first")) << c.body;
    }
}

// Wrong current codes on an authenticated connection cost what wrong proofs
// cost: after the free ones the answers slow down and the connection closes.
TEST_F(DiscoveryServiceTest, WrongCurrentCodesArePenalisedLikeWrongProofs)
{
    service->SetVerificationCode("first");
    // Two free failures and closing at the fourth, which gives the pattern 1, 1, 0, 0: two answers
    // at once, one delayed, and the connection closed on the last.
    service->SetProofPenalty(ProofPenalty(2, 4, std::chrono::milliseconds(50)));
    auto c = NewConnection();
    c->SetTlsActive(true);
    c->SetAuthenticated(true);
    std::vector<std::size_t> answeredAtOnce;
    for (int i = 1; i <= 4; ++i) {
        engine.lines.clear();
        Deliver("setverificationcode",
                "{\"current\":\"" + Base64Text("guess" + std::to_string(i)) + "\",\"new\":\"" + Base64Text("x") + "\"}",
                false, c.get(), c);
        answeredAtOnce.push_back(engine.lines.size());
    }
    EXPECT_EQ(answeredAtOnce, (std::vector<std::size_t>{1, 1, 0, 0}));
    EXPECT_TRUE(c->IsClosed());
    // The probe comes from another address over a new connection, so the penalties earned above do
    // not affect it.
    EXPECT_TRUE(CodeIs("first"));
}

// Guessing from one address on a fresh connection for every try: past the
// peer's free failures its proofs are refused unseen, on any connection,
// until its wait is over; another address is not held up. The first
// failure of the peer is logged, and then tallies.
TEST_F(DiscoveryServiceTest, FailedProofsCountPerPeerAcrossConnections)
{
    ScopedLogCapture log(7);
    service->SetVerificationCode("secret");
    // A fixed start one hour after the clock's zero point. The test moves it by hand, so the waits
    // take no real time.
    auto clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    service->SetProofClock([&clock] { return clock; });
    PeerProofFailures::Limits limits;
    // Three failures are free; the fourth starts a wait of one step, 1000 ms. That is why the loop
    // below sends exactly four wrong proofs.
    limits.freeFailures = 3;
    limits.delayStep = std::chrono::milliseconds(1000);
    service->SetPeerProofLimits(limits);
    const auto guesser = boost::asio::ip::make_address("10.99.0.50");
    auto connectionFrom = [this](const boost::asio::ip::address& a) {
        auto c = NewConnection();
        c->SetRemoteEndpoint({a, 40000});
        return c;
    };
    char nonce = 'a';
    auto proofLine = [&nonce](const std::string& code) {
        return "{\"code\":\"" + AuthenticationCode::BuildWithNonce(code, Nonce(nonce++)) + "\"}";
    };
    for (int i = 0; i < 4; ++i) {
        auto c = connectionFrom(guesser);
        Deliver("authenticate", proofLine("guess"), false, c.get(), c);
        EXPECT_FALSE(c->Authenticated());
    }
    EXPECT_TRUE(log.Contains("QN2084W Authentication failed from (10.99.0.50:40000)"));
    // Waiting: even the right proof, on a new connection, is not looked at.
    auto held = connectionFrom(guesser);
    // The code is right and the connection new, yet the proof is refused because the address is
    // waiting. The answer is the usual failure text, so the sender cannot tell that the proof was
    // not checked.
    Deliver("authenticate", proofLine("secret"), false, held.get(), held);
    EXPECT_FALSE(held->Authenticated());
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Authentication Failed");
    auto other = connectionFrom(boost::asio::ip::make_address("10.99.0.51"));
    Deliver("authenticate", proofLine("secret"), false, other.get(), other);
    EXPECT_TRUE(other->Authenticated());
    // After the wait the peer's proof is checked again.
    clock += std::chrono::milliseconds(1000);
    auto later = connectionFrom(guesser);
    Deliver("authenticate", proofLine("secret"), false, later.get(), later);
    EXPECT_TRUE(later->Authenticated());
    // Ten failures logged as one first line and one tally.
    clock += std::chrono::hours(1);
    for (int i = 0; i < 10; ++i) {
        clock += std::chrono::minutes(1);
        auto c = connectionFrom(guesser);
        Deliver("authenticate", proofLine("guess"), false, c.get(), c);
    }
    // Counts from the start of the test, so the four failures at the beginning are included: the
    // first-failure line appears once for this address, not once per series or connection.
    EXPECT_EQ(log.Count("QN2084W"), 1u);
    EXPECT_TRUE(log.Contains("QN2085W 10 failed authentication proofs from 10.99.0.50"));
}

// A right proof that was made for another device, or for another TLS
// session, is refused: whoever it was handed to passed it on. A proof
// without the binding (a random nonce) is refused the same way.
TEST_F(DiscoveryServiceTest, ProofIsGoodOnlyForTheDeviceAndSessionItWasMadeFor)
{
    ScopedLogCapture log(7);
    service->SetVerificationCode("secret");
    const std::string random(AuthenticationCode::BoundRandomSize, 'b');
    const std::string ownKey(32, 'k');
    struct Case {
        const char* what;
        std::string nonce;
        bool accepted;
    };
    // Every bound case uses the same random part and the right code, so only the GUID and session
    // key mixed into the nonce decide. The connection has ownKey as its session key; a proof bound
    // to an empty key was made for a plain connection and is refused here.
    const Case cases[] = {
        {"this device, this session", AuthenticationCode::BoundNonce(OwnGuidText(), ownKey, random), true},
        {"another device", AuthenticationCode::BoundNonce("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}", ownKey, random),
         false},
        {"another session", AuthenticationCode::BoundNonce(OwnGuidText(), std::string(32, 'x'), random), false},
        {"a plain connection", AuthenticationCode::BoundNonce(OwnGuidText(), std::string(), random), false},
        {"no binding", std::string(AuthenticationCode::NonceSize, 'b'), false},
    };
    for (const auto& c : cases) {
        auto conn = NewConnection();
        conn->SetTlsActive(true);
        conn->SetSessionKey(ownKey);
        Deliver("authenticate", "{\"code\":\"" + AuthenticationCode::BuildWithNonce("secret", c.nonce) + "\"}", false,
                conn.get(), conn);
        EXPECT_EQ(conn->Authenticated(), c.accepted) << c.what;
    }
    // The four refused cases are logged under a message of their own rather than as wrong codes,
    // since each of these proofs was built with the right code.
    EXPECT_EQ(log.Count("QN2086W Authentication proof made for another device or connection"), 4u);
    EXPECT_FALSE(log.Contains("QN2084W")) << "a passed-on proof is no guess of the code";
}

TEST_F(DiscoveryServiceTest, RebootRefusedFromUnauthenticatedPeerWhileCodeHeld)
{
    int calls = 0;
    service->SetRebootCallback([&](const std::string&, bool) { return ++calls > 0; });
    auto c = NewConnection();
    // While no verification code is held, an unauthenticated peer may reboot the device. Once a
    // code is set, the same request on the same connection is refused and the callback is not
    // reached.
    Deliver("reboot", "{}", false, c.get(), c);
    EXPECT_EQ(calls, 1);
    service->SetVerificationCode("secret");
    Deliver("reboot", "{}", false, c.get(), c);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Not authenticated");
    c->SetAuthenticated(true);
    // Authentication is no longer the obstacle, as the different error shows: the request names a
    // MAC that is not this device's, so the callback still is not called.
    Deliver("reboot", "{\"mac\":\"02:00:00:00:00:09\"}", false, c.get(), c);
    EXPECT_EQ(BodyOf(engine.lines.back().line)["error"].asString(), "Unmatched MAC");
    EXPECT_EQ(calls, 1);
}

// Counts "setip" handlers and lets the test emit replies to them.
class FakeStateService : public IServiceBaseImpl<IServiceBase> {
public:
    // The signal is a member and therefore already built when this body runs, so the word can be
    // tied to it here.
    FakeStateService() { AddWord("setip", signal, &Make); }
    static Message* Make() { return MessageFactoryMap::Create("setip"); }
    ObservableSignal<MessageSignalData> signal;
};

TEST_F(DiscoveryServiceTest, RepeatedSetIPCallbackReplacesTheHandler)
{
    FakeStateService state;
    // Has to be set before the callbacks, because the handler is attached to this service's
    // "setip" signal.
    engine.deviceStateService = &state;
    int first = 0;
    int second = 0;
    service->SetSetIPCallback([&](SETIP_SETTINGS&) { ++first; });
    service->SetSetIPCallback([&](SETIP_SETTINGS& s) {
        ++second;
        EXPECT_EQ(s.ip, "10.0.0.5");
    });
    // Setting a callback again replaces the slot instead of adding one, so a reply is handled once
    // and by the latest callback.
    EXPECT_EQ(state.signal.SlotCount(), 1u);
    std::unique_ptr<Message> m(MessageFactoryMap::Create("setip"));
    m->SetIsReply(true);
    m->SetParameter("ipv4", "10.0.0.5");
    // There is no source socket and no connection; the handler gets all it needs from the message,
    // with "ipv4" arriving as the ip of the settings.
    MessageSignalData data(nullptr, nullptr, true, m.release());
    state.signal(data);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(DiscoveryServiceTest, CallbacksSetFromAnotherThreadWhileDelivering)
{
    std::atomic<int> calls{0};
    // Replaces the callback 200 times while the main thread delivers 200 requests. How many calls
    // reach a callback depends on timing, so the count is not checked; what must hold is that each
    // request gets its answer.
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
    // The reason code 5 is sent as the text "shutdown".
    service->SendGoodbye(c.get(), 5, MessageForwardInfo());
    ASSERT_EQ(engine.lines.size(), 1u);
    EXPECT_EQ(BodyOf(engine.lines[0].line)["reason"].asString(), "shutdown");
    // From here on each send must be dropped: on a closed connection, on a null one, and on a
    // datagram source where a connection is needed. The count stays at the one line sent before.
    c->Close();
    service->SendGoodbye(c.get(), 5, MessageForwardInfo());
    service->SendStartTLS(nullptr, MessageForwardInfo());
    UdpSource udp(io, "10.99.0.20", 4197);
    service->SendSendDisco(&udp, MessageForwardInfo());
    EXPECT_EQ(engine.lines.size(), 1u);
}

TEST_F(DiscoveryServiceTest, StaticRouteMakesOneHandleAndConnectsIt)
{
    // Routes are numbered from 1, with their number stored under ".size". Only the first makes a
    // handle; routes 2 and 3, with ports 70000 and 0, make none.
    store.values["/configuration/network/routes/.size"] = "3";
    store.values["/configuration/network/routes/1/port"] = "4197";
    store.values["/configuration/network/routes/1/ip"] = "127.0.0.1";
    store.values["/configuration/network/routes/2/port"] = "70000";
    store.values["/configuration/network/routes/2/ipaddress"] = "127.0.0.2";
    store.values["/configuration/network/routes/3/port"] = "0";
    store.values["/configuration/network/routes/3/ipaddress"] = "127.0.0.3";
    // Two rounds of keep-alives: the second finds the handle made by the first and asks it to
    // connect again, hence one device made and two connects.
    service->SendKeepAliveDiscos();
    service->SendKeepAliveDiscos();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->IsStaticRoute());
    EXPECT_EQ(made[0]->connects, 2);
    EXPECT_EQ(service->DeviceCount(), 0u) << "route placeholders are not known devices";
}


// ---------------------------------------------------------------- the interfaces programs call

// A connection that reports itself open, so that the sends go out on it.
std::shared_ptr<TcpSocket> OpenConnection(boost::asio::io_context& io, boost::asio::ssl::context& tls)
{
    auto c = std::make_shared<TcpSocket>(io, tls, false, 4197);
    // Opens the descriptor without connecting it. The socket then reports itself open although no
    // peer exists, which is what the sends through the interface look at.
    c->LowestLayer().open(boost::asio::ip::tcp::v4());
    return c;
}

// Every request a program sends through IDiscoveryService on a connection
// goes out on that connection with its word, its routing and its values.
TEST_F(DiscoveryServiceTest, RequestsOnAConnectionThroughTheInterface)
{
    IDiscoveryService& api = *service;
    auto c = OpenConnection(io, tls);
    // The target "dev-b" shows up in the line when routing is applied, and the checks below search
    // for that text.
    const MessageForwardInfo via("dev-b", "ctl", "ctl");
    LocateInfo locate;
    locate.guid = kDeviceGuid;
    locate.timeout = 7;
    IdentifyInfo identify;
    identify.name = "dev";
    identify.address = boost::asio::ip::make_address("10.99.0.7");
    identify.port = 4197;
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* word;
        std::map<std::string, std::string> values; // "" for a parameter that must be absent
        bool routed;
    };
    // Each row names the call, the expected word, the expected values and whether routing applies.
    // Codes and proofs are passed as finished text and must arrive unchanged. The two reboot calls
    // take no forwarding argument, so their lines must not mention the target.
    const Case cases[] = {
        {"setverificationcode", [&] { api.SendSetVerificationCode(c.get(), via, "b2xk", "bmV3"); },
         "setverificationcode", {{"current", "b2xk"}, {"new", "bmV3"}}, true},
        {"setverificationcode without a current code",
         [&] { api.SendSetVerificationCode(c.get(), via, "", "bmV3"); }, "setverificationcode",
         {{"current", ""}, {"new", "bmV3"}}, true},
        {"authenticate", [&] { api.SendAuthenticate(c.get(), via, "cHJvb2Y="); }, "authenticate",
         {{"code", "cHJvb2Y="}}, true},
        {"starttls", [&] { api.SendStartTLS(c.get(), via); }, "starttls", {}, true},
        {"goodbye", [&] { api.SendGoodbye(c.get(), 3, via); }, "goodbye", {{"reason", "rebooting"}}, true},
        {"senddisco", [&] { api.SendSendDisco(c.get(), via); }, "senddisco", {}, true},
        {"locate", [&] { api.SendLocate(c.get(), via, locate); }, "locate",
         {{"guid", kDeviceGuid}, {"timeout", "7"}}, true},
        {"identify", [&] { api.SendIdentify(c.get(), via, identify); }, "identify",
         {{"name", "dev"}, {"ip", "10.99.0.7"}, {"port", "4197"}}, true},
        {"reboot", [&] { api.SendReboot(c.get(), "02:00:00:00:00:07"); }, "reboot",
         {{"mac", "02:00:00:00:00:07"}}, false},
        {"reboot, the gateway's form", [&] { api.SendRebootOnConnection(c.get(), "02:00:00:00:00:08"); },
         "reboot", {{"mac", "02:00:00:00:00:08"}}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        engine.lines.clear();
        k.send();
        ASSERT_EQ(engine.lines.size(), 1u);
        const auto& sent = engine.lines[0];
        EXPECT_EQ(sent.socket, c.get());
        EXPECT_TRUE(sent.isRequest);
        // Searched anywhere in the line rather than at its start, because routing text stands in
        // front of the word.
        EXPECT_NE(sent.line.find(std::string(k.word) + " {"), std::string::npos) << sent.line;
        EXPECT_EQ(sent.line.find("dev-b") != std::string::npos, k.routed) << sent.line;
        const Json::Value body = BodyOf(sent.line);
        for (const auto& [key, value] : k.values) {
            if (value.empty())
                EXPECT_FALSE(body.isMember(key)) << key << " in " << sent.line;
            else
                EXPECT_EQ(body[key].asString(), value) << key << " in " << sent.line;
        }
    }
}

TEST_F(DiscoveryServiceTest, DiscoRequestsThroughTheInterface)
{
    IDiscoveryService& api = *service;
    auto c = OpenConnection(io, tls);
    // The list holds field numbers, so two numbers give two entries in "params". All requests on a
    // connection land in engine.lines; the one without a connection, further down, is broadcast.
    api.SendDisco(c, {0, 1}, MessageForwardInfo());
    api.SendDiscoAllFields(c, MessageForwardInfo());
    ASSERT_EQ(engine.lines.size(), 2u);
    EXPECT_EQ(BodyOf(engine.lines[0].line)["params"].size(), 2u) << engine.lines[0].line;
    EXPECT_GT(BodyOf(engine.lines[1].line)["params"].size(), 20u) << engine.lines[1].line;
    api.SendDiscoRequest(4197);
    ASSERT_EQ(engine.broadcasts.size(), 1u);
    EXPECT_NE(engine.broadcasts[0].find("disco {"), std::string::npos);
}

// The keep-alive's line, built once, is the one the chosen-field request
// makes of every field, with each device's own routing in front.
TEST_F(DiscoveryServiceTest, AllFieldsDiscoMatchesTheChosenFieldLine)
{
    IDiscoveryService& api = *service;
    auto c = OpenConnection(io, tls);
    std::vector<int> every;
    // Field numbers 0 to 25, the full range that the line with all fields has to match.
    for (int f = 0; f <= 25; ++f)
        every.push_back(f);
    const MessageForwardInfo routes[] = {MessageForwardInfo(), MessageForwardInfo("dev-b", "ctl", "ctl"),
                                         MessageForwardInfo("dev-c&dev-d", "ctl", "ctl")};
    // The plain route comes first and the routed ones after it. If the prebuilt line kept the
    // routing of an earlier call, a later round would show the wrong target.
    for (const auto& info : routes) {
        SCOPED_TRACE(info.GetTargetPaths());
        engine.lines.clear();
        api.SendDisco(c, every, info);
        api.SendDiscoAllFields(c, info);
        // Called twice so that both the first use of the line and its reuse are compared.
        api.SendDiscoAllFields(c, info);
        ASSERT_EQ(engine.lines.size(), 3u);
        EXPECT_EQ(engine.lines[1].line, engine.lines[0].line);
        EXPECT_EQ(engine.lines[2].line, engine.lines[0].line);
        EXPECT_TRUE(engine.lines[1].isRequest);
        EXPECT_EQ(engine.lines[1].line.find("dev-") != std::string::npos, !info.IsEmpty()) << engine.lines[1].line;
    }
}

// "setip" goes through the device state service, to every listener or on
// one connection; without that service nothing is sent.
TEST_F(DiscoveryServiceTest, SetIPGoesThroughTheDeviceStateService)
{
    IDiscoveryService& api = *service;
    IDeviceList& list = *service->GetDeviceList();
    SETIP_SETTINGS settings;
    settings.mac = "02:00:00:00:00:07";
    settings.ip = "10.99.0.50";
    // No device state service is set yet, so the request is dropped without an error.
    api.SendSetIPToAll(settings);
    EXPECT_TRUE(engine.setIPs.empty());

    FakeStateService state;
    engine.deviceStateService = &state;
    auto c = OpenConnection(io, tls);
    api.SendSetIPToAll(settings);
    api.SendSetIP(c.get(), settings);
    list.SendSetIPToAll(settings);
    list.SendSetIP(settings); // the gateway's form
    ASSERT_EQ(engine.setIPs.size(), 4u);
    // A null socket stands for every listener. Only the second call names a connection; the list's
    // SendSetIP without a socket argument behaves like the call to all.
    const Socket* expected[] = {nullptr, c.get(), nullptr, nullptr};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(engine.setIPs[i].first, expected[i]) << i;
        EXPECT_EQ(engine.setIPs[i].second.ip, "10.99.0.50") << i;
        EXPECT_EQ(engine.setIPs[i].second.mac, "02:00:00:00:00:07") << i;
    }
}

// ls and rls list the device's own store into the log; nothing goes to a peer.
TEST_F(DiscoveryServiceTest, LsAndRlsLogTheOwnStore)
{
    IDiscoveryService& api = *service;
    ScopedLogCapture log;
    api.SendLs("/Main");
    EXPECT_EQ(log.Count("QN2031I"), 0u) << "no folder navigator, no listing";
    // The fake engine answers from this table, keyed by command and path, so the log lines show
    // which command was passed on.
    engine.hasNavigator = true;
    engine.listings["ls /Main"] = "gain level";
    engine.listings["rls /Main"] = "gain level /Main/eq band";
    api.SendLs("/Main");
    api.SendRls("/Main");
    EXPECT_EQ(log.Count("QN2031I [ls] (gain level)"), 1u);
    EXPECT_EQ(log.Count("QN2031I [rls] (gain level /Main/eq band)"), 1u);
    EXPECT_TRUE(engine.lines.empty());
    EXPECT_TRUE(engine.frames.empty());
    EXPECT_TRUE(engine.broadcasts.empty());
}

TEST_F(DiscoveryServiceTest, DisconnectDevicesOnNetworkTakesTheClassfulNetwork)
{
    service->SetDiscoSend(true);
    struct Known {
        const char* guid;
        const char* ip;
        std::shared_ptr<TcpSocket> connection;
    };
    // One address from each classful range. The matching range is worked out from the address text
    // given to the call, without any netmask.
    Known known[] = {{"11111111-2222-3333-4444-000000000001", "10.200.0.5", nullptr},
                     {"11111111-2222-3333-4444-000000000002", "192.168.0.5", nullptr},
                     {"11111111-2222-3333-4444-000000000003", "172.16.9.9", nullptr}};
    for (auto& k : known) {
        k.connection = OpenConnection(io, tls);
        // The devices need an open connection, because closing it is the effect being checked. The
        // address also serves as the name.
        Deliver("disco",
                R"({"guid":")" + std::string(k.guid) + R"(","name":")" + k.ip + R"(","ip":")" + k.ip +
                    R"(","port":4197,"mode":"device"})",
                true, k.connection.get(), k.connection);
    }
    ASSERT_EQ(service->DeviceCount(), 3u);
    IDiscoveryService& api = *service;
    EXPECT_TRUE(api.DisconnectDevicesOnNetwork("10.1.2.3"));
    EXPECT_FALSE(known[0].connection->IsOpen()) << "class A: 10.0.0.0 holds both";
    EXPECT_TRUE(known[1].connection->IsOpen());
    EXPECT_TRUE(known[2].connection->IsOpen());
    EXPECT_TRUE(api.DisconnectDevicesOnNetwork("172.16.200.1"));
    EXPECT_FALSE(known[2].connection->IsOpen()) << "class B: 172.16.0.0";
    EXPECT_TRUE(known[1].connection->IsOpen());
    // The result is true although nothing was closed: it tells that the address and the devices
    // could be evaluated, not that a device matched. Only text that is no address gives false
    // here.
    EXPECT_TRUE(api.DisconnectDevicesOnNetwork("192.168.1.5"));
    EXPECT_TRUE(known[1].connection->IsOpen()) << "class C: 192.168.1.0 is another network";
    EXPECT_FALSE(api.DisconnectDevicesOnNetwork("not an address"));
}

TEST_F(DiscoveryServiceTest, DisconnectDevicesOnNetworkRefusesADeviceWithoutAnIpv4Address)
{
    service->SetDiscoSend(true);
    // The device's only address is IPv6, which has no classful network to compare. The call then
    // returns false even though its own argument is a valid IPv4 address.
    UdpSource from(io, "fe80::7", 4197);
    Deliver("disco", R"({"guid":")" + std::string(kDeviceGuid) + R"(","name":"v6","ip":"fe80::7","port":4197})", true,
            &from);
    ASSERT_EQ(service->DeviceCount(), 1u);
    EXPECT_FALSE(static_cast<IDiscoveryService&>(*service).DisconnectDevicesOnNetwork("10.1.2.3"));
}

// The state callbacks of the device list: filters match byte for byte,
// entries add up, and removal by filter keeps the others.
TEST_F(DiscoveryServiceTest, StateCallbacksByFilterAddUpAndAreRemovedByFilter)
{
    const std::string guid = "11111111-2222-3333-4444-5555555555ab";
    IDeviceList& list = *service->GetDeviceList();
    std::vector<std::string> seen;
    // Makes a callback that notes its label and the new state as a number; in the expected texts 1
    // is New and 2 is InfoUpdated.
    auto note = [&seen](const char* who) {
        return [&seen, who](std::shared_ptr<IDevice>, DeviceNetState s) {
            seen.push_back(std::string(who) + ":" + std::to_string(static_cast<int>(s)));
        };
    };
    list.AddDeviceNetStateCallback(note("all"));
    // The same callback is added twice on purpose: entries are not merged, so a single change is
    // reported twice.
    list.AddDeviceNetStateCallback(note("all"));
    list.AddDeviceNetStateCallback(guid, note("exact"));
    // The same GUID in capital letters. Filters are compared as text, so this one does not match
    // and "upper" is missing from what was seen.
    list.AddDeviceNetStateCallback("11111111-2222-3333-4444-5555555555AB", note("upper"));
    std::vector<std::string> three;
    list.AddDeviceStateCallback([&three](std::shared_ptr<IDevice> d, DeviceNetState n, DeviceNetState o) {
        three.push_back(d->GetDeviceInfo().name + ":" + std::to_string(static_cast<int>(n)) + "<-" +
                        std::to_string(static_cast<int>(o)));
    });
    service->SetDiscoSend(true);
    UdpSource from(io, "10.99.0.7", 4197);
    Deliver("disco", DiscoReply(guid, "dev"), true, &from);
    EXPECT_EQ(seen, (std::vector<std::string>{"all:1", "all:1", "exact:1"}));
    EXPECT_EQ(three, (std::vector<std::string>{"dev:1<-0"}));

    // An empty filter removes just the entries added without one, in the two-state and the
    // three-argument form alike. Those with a GUID stay, so "exact" still hears the next change.
    list.RemoveDeviceNetStateCallbacks("");
    seen.clear();
    three.clear();
    made[0]->SetState(DeviceNetState::InfoUpdated);
    EXPECT_EQ(seen, (std::vector<std::string>{"exact:2"}));
    EXPECT_TRUE(three.empty()) << "the unfiltered entries went, of both forms";
    EXPECT_EQ(reports.size(), 1u) << "the fixture's own unfiltered callback went too";
    list.RemoveDeviceNetStateCallbacks(guid);
    made[0]->SetState(DeviceNetState::InfoUpdated);
    // With its filter removed the last matching entry is gone, so the second change adds nothing
    // to the one already noted.
    EXPECT_EQ(seen.size(), 1u);
}

// The connected devices come as a map from IP text; a new call starts empty.
TEST_F(DiscoveryServiceTest, ConnectedDevicesAsAMapByAddress)
{
    service->SetDiscoSend(true);
    auto a = OpenConnection(io, tls);
    auto b = OpenConnection(io, tls);
    // Belongs to a third device that reports the same address as the first. The map has room for
    // only one of them.
    auto sameIp = OpenConnection(io, tls);
    Deliver("disco", R"({"guid":"11111111-2222-3333-4444-000000000001","name":"a","ip":"10.99.0.7","port":4197})",
            true, a.get(), a);
    Deliver("disco", R"({"guid":"11111111-2222-3333-4444-000000000002","name":"b","ip":"10.99.0.8","port":4198})",
            true, b.get(), b);
    Deliver("disco", R"({"guid":"11111111-2222-3333-4444-000000000003","name":"c","ip":"10.99.0.7","port":4199})",
            true, sameIp.get(), sameIp);
    UdpSource from(io, "10.99.0.9", 4197);
    Deliver("disco", R"({"guid":"11111111-2222-3333-4444-000000000004","name":"d","ip":"10.99.0.9","port":4197})",
            true, &from);
    ASSERT_EQ(service->DeviceCount(), 4u);

    IDeviceList& list = *service->GetDeviceList();
    // Filled beforehand to show that the call clears the map instead of adding to it.
    ConnectedDeviceMap connected{{"stale", {"x", 1}}};
    list.GetConnectedDevices(connected);
    // Four devices are known, three have a connection, and two of those share an address, which
    // leaves two entries.
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected["10.99.0.7"].guid, "11111111-2222-3333-4444-000000000001") << "the first device stays";
    EXPECT_EQ(connected["10.99.0.7"].port, 4197);
    EXPECT_EQ(connected["10.99.0.8"].port, 4198);

    a->Close();
    list.GetConnectedDevices(connected);
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected["10.99.0.7"].guid, "11111111-2222-3333-4444-000000000003");
    EXPECT_EQ(connected.count("10.99.0.9"), 0u) << "a device heard by datagram has no connection";
}

// The finders and the walk of the device list, as a program reaches them.
TEST_F(DiscoveryServiceTest, FindersOfTheDeviceList)
{
    service->SetDiscoSend(true);
    auto c = OpenConnection(io, tls);
    Deliver("disco",
            R"({"guid":")" + std::string(kDeviceGuid) +
                R"(","name":"dev","ip":"10.99.0.7","mac":"02:00:00:00:00:07","port":4197})",
            true, c.get(), c);
    IDeviceList& list = *service->GetDeviceList();
    // Its result is the reference for the other finders: each of them must return the same object,
    // not just an equal one. Names are compared with case, so "Dev" finds nothing.
    auto byName = list.FindDeviceByName("dev");
    ASSERT_TRUE(byName);
    EXPECT_EQ(list.FindDeviceByGuid("11111111-2222-3333-4444-555555555555"), byName);
    EXPECT_EQ(list.FindDeviceByAddress(boost::asio::ip::make_address("10.99.0.7")), byName);
    EXPECT_EQ(list.FindDeviceByMac("02:00:00:00:00:07"), byName);
    EXPECT_EQ(list.FindDeviceBySocket(c.get()), byName);
    EXPECT_FALSE(list.FindDeviceByName("Dev"));
    EXPECT_FALSE(list.FindDeviceByAddress(boost::asio::ip::make_address("10.99.0.8")));
    int visits = 0;
    // The comparison adds 1 only for the expected device. The empty function in the next call must
    // be tolerated and not invoked.
    list.VisitDevices([&](std::shared_ptr<IDevice> d) { visits += d == byName; });
    list.VisitDevices({});
    EXPECT_EQ(visits, 1);
}

// A connection found once is found quickly again; the answer follows the
// connection when it moves to another device or is dropped.
TEST_F(DiscoveryServiceTest, TheDeviceOfAConnectionFollowsTheConnection)
{
    service->SetDiscoSend(true);
    auto c1 = OpenConnection(io, tls);
    auto c2 = OpenConnection(io, tls);
    Deliver("disco",
            R"({"guid":"11111111-2222-3333-4444-000000000001","name":"one","ip":"10.99.0.7","port":4197})", true,
            c1.get(), c1);
    Deliver("disco",
            R"({"guid":"11111111-2222-3333-4444-000000000002","name":"two","ip":"10.99.0.8","port":4198})", true,
            c2.get(), c2);
    IDeviceList& list = *service->GetDeviceList();
    // Adding and removing connections belongs to IDiscoveredDevice, not to the IDevice the finders
    // return, hence the cast.
    auto one = std::dynamic_pointer_cast<IDiscoveredDevice>(list.FindDeviceByName("one"));
    auto two = std::dynamic_pointer_cast<IDiscoveredDevice>(list.FindDeviceByName("two"));
    ASSERT_TRUE(one && two);
    // The second round asks for the same connections again, so a remembered answer is checked as
    // well as the first search.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(list.FindDeviceBySocket(c1.get()), one);
        EXPECT_EQ(list.FindDeviceBySocket(c2.get()), two);
    }
    // From here the same socket pointer changes hands: to no device, to the second and back to the
    // first. A remembered answer that was not dropped on each change would return the former
    // owner.
    one->RemoveConnection(c1);
    EXPECT_EQ(list.FindDeviceBySocket(c1.get()), nullptr);
    two->AddConnection(c1);
    EXPECT_EQ(list.FindDeviceBySocket(c1.get()), two);
    two->RemoveConnection(c1);
    one->AddConnection(c1);
    EXPECT_EQ(list.FindDeviceBySocket(c1.get()), one);
    EXPECT_EQ(list.FindDeviceBySocket(nullptr), nullptr);
}

// The reboot answers reach both callbacks, the gateway's form included.
TEST_F(DiscoveryServiceTest, RebootRepliesReachTheResultCallback)
{
    IDeviceList& list = *service->GetDeviceList();
    std::vector<std::string> results;
    list.SetRebootCallback([&](RebootInfo& info) {
        results.push_back(info.mac + "|" + info.error + "|" + (info.isReply ? "reply" : "request"));
        return true;
    });
    std::vector<std::string> plain;
    // Chosen by its parameter types, this form is kept beside the first and does not replace it.
    // It gets no error text, so only the form with RebootInfo can tell a refused reboot from an
    // accepted one.
    list.SetRebootCallback([&](const std::string& mac, bool isReply) {
        plain.push_back(mac + (isReply ? " reply" : " request"));
        return true;
    });
    auto c = OpenConnection(io, tls);
    Deliver("reboot", R"({"mac":"02:00:00:00:00:07","error":"Refused"})", true, c.get(), c);
    EXPECT_EQ(results, (std::vector<std::string>{"02:00:00:00:00:07|Refused|reply"}));
    EXPECT_EQ(plain, (std::vector<std::string>{"02:00:00:00:00:07 reply"}));
}

} // namespace
} // namespace Quintrel
