#include "Ryn/DeviceServices/VoipDevice.h"

#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using ryntest::eventually;

// A VoIP binding that counts what its callbacks receive.
struct ObservedVoip : sdi::VoipDevice {
    ~ObservedVoip() override { retire(); }
    void OnGetCallStatusRsp(std::uint16_t status) override
    {
        statuses.push_back(status);
        ++calls;
    }
    void OnSetCodecRsp(const sdi::VoipErrorRecord&) override { ++calls; }
    void OnGetLineStatusRsp(const sdi::VoipErrorRecord& r) override
    {
        lineError = r.error;
        ++calls;
    }
    void OnGetLastDialNumberRsp(const sdi::VoipTextRecord& r) override
    {
        lastDialled = r.value;
        ++calls;
    }
    std::vector<std::uint16_t> statuses;
    std::string lineError;
    std::string lastDialled;
    std::atomic<int> calls{0};
};

struct VoipFixture : ::testing::Test {
    sditest::ServiceHost host;
    sditest::ChannelOwner owner{&host};
    std::shared_ptr<XModel::testsupport::RecordingLog> log = std::make_shared<XModel::testsupport::RecordingLog>();
    std::recursive_mutex deviceLock;

    void prepare(sdi::VoipDevice& voip, const std::string& path = "Voip1")
    {
        sditest::prepareClient(voip, log, deviceLock, path, owner.da);
    }
    bool logged(const std::string& line) const
    {
        const auto lines = log->described();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool loggedPart(const std::string& part) const
    {
        for (const std::string& l : log->described())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(VoipFixture, ContextIdsCountFromOneAndWrapToOne)
{
    sdi::VoipDevice::setLastContextId(0);
    sdi::VoipDevice first;
    sdi::VoipDevice second;
    EXPECT_EQ(first.contextId(), 1u);
    EXPECT_EQ(second.contextId(), 2u);
    sdi::VoipDevice::setLastContextId(128);
    sdi::VoipDevice sameBucket;
    EXPECT_EQ(sameBucket.contextId(), 129u);
    EXPECT_EQ(sdi::VoipDevice::bucketOf(129), sdi::VoipDevice::bucketOf(1));
    EXPECT_EQ(sdi::VoipDevice::find(1).get(), &first);
    EXPECT_EQ(sdi::VoipDevice::find(129).get(), &sameBucket);
    EXPECT_FALSE(sdi::VoipDevice::find(257));
    sdi::VoipDevice::setLastContextId(std::numeric_limits<std::uint32_t>::max());
    {
        sdi::VoipDevice wrapped;
        EXPECT_EQ(wrapped.contextId(), 1u);
    }
    EXPECT_EQ(sdi::VoipDevice::find(1).get(), &first);
}

struct PathCase {
    const char* path;
    const char* name;
};

TEST_F(VoipFixture, APathGivesLettersAndTheNumberAfterThem)
{
    const std::vector<PathCase> cases = {
        {"Voip12", "Voip/12"}, {"Voip007x", "Voip/7"}, {"Media-0", "Media"}, {"Voip", "Voip"},
        {"12Voip", ""},        {"", ""},
    };
    for (const PathCase& c : cases) {
        sdi::VoipDevice voip;
        voip.setLogWriter(log);
        voip.SetPath(c.path);
        EXPECT_EQ(voip.serviceName(), c.name) << c.path;
    }
    const auto lines = log->described();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "500 Voip: Path format error"), 2);
}

TEST_F(VoipFixture, RequestsCarryTheirRecordsAndTheLogMasksThePassword)
{
    sdi::VoipDevice voip;
    prepare(voip);
    ASSERT_NE(host.last, nullptr);
    const std::string ctx = std::to_string(voip.contextId());
    voip.SetGain("RxGain", 0.5f);
    voip.SetGain("rxgain", 0.5f);
    voip.AnswerCall();
    voip.SetDtmfTones(1, 1, 250, 250);
    voip.SetDtmfTones(1, 0, 250, 300);
    voip.SetAccountInfo("sip:u@d", "sip:a@d", "u", "s3cret", 5060);
    voip.SetVoipUserAccount();
    voip.SetKeyPress(-1);
    const std::vector<std::string> expected = {
        "SetRxGain/" + ctx + "/{\"rxgain\":0.5}\n",
        "AnswerCall/" + ctx + "/{}\n",
        "SetDtmfTones/" + ctx + "/{\"DtmfMode\":1,\"DtmfOffTime\":160,\"DtmfOnTime\":160}\n",
        "SetDtmfTones/" + ctx + "/{\"DtmfMode\":1,\"DtmfOffTime\":300,\"DtmfOnTime\":250}\n",
        "SetVoipUserAccount/" + ctx +
            "/{\"localuri\":\"sip:u@d\",\"password\":\"s3cret\",\"realm\":\"*\",\"registeruri\":\"sip:a@d\","
            "\"signallingport\":5060,\"username\":\"u\"}\n",
        "SetKeyPress/" + ctx + "/{\"key\":4294967295}\n",
    };
    EXPECT_EQ(host.last->sent(), expected);
    EXPECT_TRUE(logged("300 sdi: action: SetRxGain, context: " + ctx + ", payload: {\"rxgain\":0.5}\n\n"));
    EXPECT_TRUE(loggedPart("\"password\":\"\""));
    EXPECT_FALSE(loggedPart("s3cret"));
}

TEST_F(VoipFixture, ASignallingPortBeyondSixteenBitsIsRefused)
{
    sdi::VoipDevice voip;
    prepare(voip);
    voip.SetAccountInfo("l", "r", "u", "p", 70000);
    voip.SetVoipUserAccount();
    EXPECT_TRUE(host.last->sent().empty());
    EXPECT_TRUE(loggedPart("500 Voip: SetVoipUserAccount: signalling port 70000 is outside 0 to 65535"));
}

TEST_F(VoipFixture, ChannelsAreSharedByNameAndClosedWithTheLastBinding)
{
    const std::size_t before = sdi::Device::channelTableSize();
    sdi::VoipDevice a;
    sdi::VoipDevice b;
    prepare(a, "Media-0");
    prepare(b, "Media-0");
    EXPECT_EQ(host.askedFor(), std::vector<std::string>{"Media"});
    EXPECT_EQ(a.channel(), b.channel());
    EXPECT_EQ(sdi::Device::channelTableSize(), before + 1);
    a.disconnect();
    EXPECT_TRUE(a.isReleased());
    EXPECT_EQ(sdi::Device::channelTableSize(), before + 1);
    b.disconnect();
    EXPECT_EQ(sdi::Device::channelTableSize(), before);
    // A new connect is served again: the released mark goes.
    a.Connect(&owner.da);
    EXPECT_FALSE(a.isReleased());
    EXPECT_NE(a.channel(), nullptr);
    // Already connected: the same channel, nothing asked.
    a.Connect(&owner.da);
    EXPECT_EQ(host.askedFor().size(), 2u);
}

TEST_F(VoipFixture, AMissingChannelIsLoggedAndAskedForAgain)
{
    host.offerChannels = false;
    sdi::VoipDevice voip;
    prepare(voip, "Voip3");
    EXPECT_EQ(voip.channel(), nullptr);
    EXPECT_TRUE(logged("500 sdi: connect: the host has no service channel for Voip/3"));
    voip.AnswerCall();
    EXPECT_TRUE(loggedPart("action: AnswerCall"));
    EXPECT_FALSE(voip.SendCommand("SendCommand", "{}").valid());
    host.offerChannels = true;
    voip.Connect(&owner.da);
    EXPECT_NE(voip.channel(), nullptr);
    EXPECT_EQ(host.askedFor().size(), 2u);
}

struct ResponseCase {
    const char* name;
    const char* payload;
    const char* line; // a line the delivery must log
    int calls;        // callbacks it must reach
};

TEST_F(VoipFixture, ResponsesReachTheirCallbacksOrTheirLogLines)
{
    const std::vector<ResponseCase> cases = {
        {"GetCallStatusRsp", "{\"status\":65541}", "300 Voip: OnResponse: GetCallStatusRsp", 1},
        {"GetCallStatusRsp", "{}", "500 Voip: OnResponse: parse error: GetCallStatusRsp", 0},
        {"SetCodecRsp", "{\"error\":\"\"}", "300 Voip: OnResponse: SetCodecRsp", 1},
        {"SetCodecRsp", "{\"error\":\"busy\"}", "500 Voip: SetCodecRsp: busy", 0},
        {"GetLineStatusRsp", "{\"error\":\"down\"}", "300 Voip: OnResponse: GetLineStatusRsp", 1},
        {"GetLastDialNumberRsp", "{\"lastdail\":\"123\",\"error\":\"\"}", "300 Voip: OnResponse: GetLastDialNumberRsp", 1},
        {"GetLastDialNumberRsp", "{\"lastdial\":\"123\",\"error\":\"\"}", "500 Voip: OnResponse: parse error: GetLastDialNumberRsp", 0},
        {"GetTxMeterRsp", "{\"error\":\"\",\"gain\":1}", "500 Voip: OnResponse: parse error: GetTxMeterRsp", 0},
        {"SetCodecRsp", "[1]", "500 Voip: OnResponse: parse error: SetCodecRsp", 0},
        {"SetCodecRsp", "{", "500 Voip: OnResponse: parse error: SetCodecRsp", 0},
        {"setcodecrsp", "{\"error\":\"\"}", "300 Voip: OnResponse: setcodecrsp", 0},
    };
    for (const ResponseCase& c : cases) {
        ObservedVoip voip;
        prepare(voip);
        host.last->respond(c.name, static_cast<std::int32_t>(voip.contextId()), c.payload);
        ASSERT_TRUE(eventually([&] { return host.last->delivered() == 1; })) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name << " " << c.payload;
        EXPECT_EQ(voip.calls.load(), c.calls) << c.name << " " << c.payload;
        voip.retire();
        log = std::make_shared<XModel::testsupport::RecordingLog>();
    }
}

TEST_F(VoipFixture, CallStatusLowBitsAndTheParsedLineAreDelivered)
{
    ObservedVoip voip;
    prepare(voip);
    const auto ctx = static_cast<std::int32_t>(voip.contextId());
    host.last->respond("GetCallStatusRsp", ctx, "{\"status\":65541}");
    host.last->respond("GetLastDialNumberRsp", ctx, "{\"lastdail\":\"555\",\"error\":\"\"}");
    host.last->respond("GetCallStatusRsp", ctx + 1000, "{\"status\":1}");
    ASSERT_TRUE(eventually([&] { return host.last->delivered() == 3; }));
    EXPECT_EQ(voip.statuses, std::vector<std::uint16_t>{5});
    EXPECT_EQ(voip.lastDialled, "555");
    EXPECT_TRUE(logged("300 sdi: action: GetCallStatusRsp, context: " + std::to_string(ctx) +
                       ", payload: {\"status\":65541}\n"));
}

TEST_F(VoipFixture, WithoutALockProviderEveryResponseIsDropped)
{
    ObservedVoip voip;
    prepare(voip);
    voip.setLockProvider({});
    host.last->respond("GetCallStatusRsp", static_cast<std::int32_t>(voip.contextId()), "{\"status\":5}");
    ASSERT_TRUE(eventually([&] { return host.last->delivered() == 1; }));
    EXPECT_TRUE(logged("500 Voip: OnResponse: no device lock to handle: GetCallStatusRsp"));
    EXPECT_EQ(voip.calls.load(), 0);
}

TEST_F(VoipFixture, AResponseWaitsForAHeldLockAndIsHandledOnceItIsFree)
{
    ObservedVoip voip;
    prepare(voip);
    std::unique_lock<std::recursive_mutex> held(deviceLock);
    host.last->respond("GetCallStatusRsp", static_cast<std::int32_t>(voip.contextId()), "{\"status\":4}");
    ASSERT_TRUE(eventually([&] { return voip.busyLockTries() >= 2; }));
    EXPECT_EQ(voip.calls.load(), 0);
    held.unlock();
    ASSERT_TRUE(eventually([&] { return voip.calls.load() == 1; }));
    EXPECT_EQ(voip.statuses, std::vector<std::uint16_t>{4});
}

TEST_F(VoipFixture, AReleaseEndsTheWaitOfAResponse)
{
    auto voip = std::make_unique<ObservedVoip>();
    prepare(*voip);
    // A second binding keeps the channel alive while the first is released.
    sdi::VoipDevice second;
    second.setLogWriter(log);
    second.SetPath("Voip1");
    second.Connect(&owner.da);
    auto* channel = host.last;
    std::unique_lock<std::recursive_mutex> held(deviceLock);
    channel->respond("GetCallStatusRsp", static_cast<std::int32_t>(voip->contextId()), "{\"status\":4}");
    ASSERT_TRUE(eventually([&] { return voip->busyLockTries() >= 1; }));
    voip->disconnect();
    ASSERT_TRUE(eventually([&] { return channel->delivered() == 1; }));
    EXPECT_TRUE(logged("300 Voip: OnResponse: device released: GetCallStatusRsp"));
    EXPECT_EQ(voip->calls.load(), 0);
    // Destroyed while the lock is still held: nothing waits for it.
    voip.reset();
}

TEST_F(VoipFixture, SendCommandIsFulfilledByInitAndOtherCommandsBreakAtOnce)
{
    sdi::VoipDevice voip;
    prepare(voip);
    std::future<sdi::VoipDevice::CommandAnswer> other = voip.SendCommand("EnableTestPoint", "{\"TP\":1}");
    ASSERT_TRUE(other.valid());
    EXPECT_THROW(other.get(), std::future_error);
    std::future<sdi::VoipDevice::CommandAnswer> first = voip.SendCommand("SendCommand", "{}");
    std::future<sdi::VoipDevice::CommandAnswer> answer = voip.SendCommand("SendCommand", "{\"a\":1}");
    EXPECT_THROW(first.get(), std::future_error);
    const auto ctx = static_cast<std::int32_t>(voip.contextId());
    host.last->respond("SendCommandRsp", ctx, "{\"command\":\"other\",\"error\":\"\"}");
    host.last->respond("SendCommandRsp", ctx, "{\"command\":\"init\",\"error\":\"\"}");
    ASSERT_TRUE(eventually([&] { return host.last->delivered() == 2; }));
    const auto got = answer.get();
    EXPECT_EQ(got.first, "SendCommandRsp");
    EXPECT_EQ(got.second, "{\"command\":\"init\",\"error\":\"\"}");
    EXPECT_EQ(host.last->sent().back(), "SendCommand/" + std::to_string(ctx) + "/{\"a\":1}");
}

TEST_F(VoipFixture, AnErrorIsLoggedOnItsBindingWithThePayloadMasked)
{
    sdi::VoipDevice voip;
    prepare(voip);
    const auto ctx = static_cast<std::int32_t>(voip.contextId());
    host.last->reportError("refused", ctx, "{\"password\":\"pw\",\"x\":1}");
    host.last->reportError("refused", ctx + 7, "{}");
    ASSERT_TRUE(eventually([&] { return host.last->delivered() == 2; }));
    EXPECT_TRUE(logged("500 Voip: OnError: refused, context: " + std::to_string(ctx) +
                       ", payload: {\"password\":\"\",\"x\":1}\n\n"));
    EXPECT_EQ(log->described().size(), 1u);
}

// Bindings come and go on this thread while the channel's thread delivers
// responses for their ids: a response reaches a live binding or nobody.
TEST_F(VoipFixture, ResponsesWhileBindingsAreCreatedAndDestroyed)
{
    ObservedVoip stable;
    prepare(stable);
    sditest::ThreadedChannel* channel = host.last;
    const auto stableCtx = static_cast<std::int32_t>(stable.contextId());
    int posted = 0;
    for (int round = 0; round < 200; ++round) {
        auto passing = std::make_unique<ObservedVoip>();
        prepare(*passing);
        const auto ctx = static_cast<std::int32_t>(passing->contextId());
        channel->respond("GetCallStatusRsp", ctx, "{\"status\":3}");
        channel->respond("GetCallStatusRsp", stableCtx, "{\"status\":1}");
        posted += 2;
        if (round % 2 == 0)
            passing.reset();
        else {
            std::lock_guard<std::recursive_mutex> lock(deviceLock);
            passing.reset();
        }
    }
    ASSERT_TRUE(eventually([&] { return channel->delivered() == static_cast<std::size_t>(posted); }));
    EXPECT_EQ(stable.calls.load(), 200);
}

} // namespace
