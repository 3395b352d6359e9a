/*
 * Drives the VoIP abstraction against a test service host and checks the requests it sends and the
 * state it shows on its processing object. The rig sets up a complete account; tests then set
 * controls or inject responses and compare the recorded request lines. Responses arrive on the
 * channel's own thread, so the rig waits for the delivery count to rise before a test looks at the
 * outcome. Polling takes the device lock, as response handling does. The DTMF time parsing is
 * tested without a rig.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaVoip.h"

#include "Log/testsupport/LogCapture.h"
#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/ZorvaDA/testsupport/VoipModel.h"

#include <gtest/gtest.h>

namespace {

using namespace XModel;

// The VoIP abstraction over the model, on a host whose channel answers from
// its own thread.
struct VoipRig : ::testing::Test, ryntest::VoipModel {
    sditest::ServiceHost host;
    std::unique_ptr<zorva::DA_KelZorvaVoip> da;

    VoipRig()
    {
        host.address = "Voip1:5";
        da = std::make_unique<zorva::DA_KelZorvaVoip>(&host, 3, "da", nullptr);
        da->setParentPO(po);
        da->setProperty("domainName", AnyValue(MString("pbx")));
        da->setProperty("userName", AnyValue(MString("alice")));
        da->setProperty("authenticationName", AnyValue(MString("alice")));
        da->setProperty("password", AnyValue(MString("s3cret")));
        da->setProperty("signallingPort", AnyValue(5060u));
    }
    // The abstraction goes first, while the host and the model it refers to still exist.
    ~VoipRig() override { da.reset(); }

    // Sets the DA's control and hands the change on, as a binding does.
    void set(std::int32_t id, bool value)
    {
        // The value must be stored before the hand-over, because sendParameter reads it back by
        // id.
        da->typedParameter<bool>(id).setValue(value, {0, 0});
        da->sendParameter(da->parameter(id), {0, 0}, true);
    }
    std::vector<std::string> sentSince(std::size_t from)
    {
        const auto all = host.last->sent();
        // The minimum keeps the start iterator inside the list, so an index past the end gives an
        // empty result.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    void status(int s)
    {
        // Read before responding; taken later, the count might already include this response and
        // the wait would never succeed. A failed assertion here leaves only this helper, not the
        // calling test.
        const std::size_t before = host.last->delivered();
        host.last->respond("GetCallStatusRsp", static_cast<std::int32_t>(da->contextId()),
                           "{\"status\":" + std::to_string(s) + "}");
        ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == before + 1; }));
    }
    std::string ctx() const { return "/" + std::to_string(da->contextId()) + "/"; }
};

TEST_F(VoipRig, InitializeSendsTheAccountWithItsPasswordAndLogsItMasked)
{
    // The capture has to exist before initialize, or the account's log line would be missed.
    testsupport::LogCapture capture;
    da->initialize();
    ASSERT_TRUE(da->isInitialized());
    ASSERT_NE(host.last, nullptr);
    EXPECT_EQ(host.askedFor(), std::vector<std::string>{"Voip/1"});
    EXPECT_EQ(da->localUri(), "sip:alice@pbx:5060");
    // The whole traffic is compared, so the order counts and an extra request fails the test. The
    // register URI is empty because registerWithDomain defaults to 0 and no proxy address is set.
    const std::vector<std::string> expected = {
        "SetObjectUniqueId" + ctx() + "{\"objectuniqueid\":0}\n",
        "SetVoipUserAccount" + ctx() +
            "{\"localuri\":\"sip:alice@pbx:5060\",\"password\":\"s3cret\",\"realm\":\"*\",\"registeruri\":\"\","
            "\"signallingport\":5060,\"username\":\"alice\"}\n",
        // The declaration's empty DTMF times fall back to 250.
        "SetDtmfTones" + ctx() + "{\"DtmfMode\":0,\"DtmfOffTime\":250,\"DtmfOnTime\":250}\n",
        "SetCodec" + ctx() + "{\"codec\":0}\n",
    };
    EXPECT_EQ(host.last->sent(), expected);
    // The password must reach the service, as the expected lines show, while the log has the field
    // with an empty value.
    EXPECT_FALSE(capture.contains("s3cret"));
    EXPECT_TRUE(capture.contains("\"password\":\"\""));
}

struct DtmfCase {
    const char* text;
    std::uint16_t time;
};

TEST(VoipDtmfTimes, EmptyOrBadTimesFallBackAndLargeOnesAreClamped)
{
    // The cases cover no digits, leading space with trailing text, a value just past 16 bits, one
    // that would overflow 32 bits if read in full, and a genuine 0 that must not turn into the
    // fallback.
    const std::vector<DtmfCase> cases = {{"", 250}, {"x", 250}, {" 120ms", 120}, {"70000", 65535},
                                         {"99999999999999", 65535}, {"0", 0}};
    for (const DtmfCase& c : cases)
        EXPECT_EQ(zorva::DA_KelZorvaVoip::dtmfTime(c.text), c.time) << c.text;
}

TEST_F(VoipRig, AWrongPropertyTypeLeavesTheDAUninitialized)
{
    // A text where a uint32 is expected; the exception has to leave initialize before the flag is
    // set.
    da->setProperty("dtmfMode", AnyValue(MString("loud")));
    EXPECT_THROW(da->initialize(), AnyValueTypeException);
    EXPECT_FALSE(da->isInitialized());
}

TEST_F(VoipRig, KeysAndBackSpaceOnHookBuildTheDialString)
{
    da->initialize();
    const std::size_t from = host.last->sent().size();
    set(52, true);
    EXPECT_EQ(poText("Dial String"), "1");
    set(53, true);
    EXPECT_EQ(poText("Dial String"), "12");
    set(22, true);
    EXPECT_EQ(poText("Dial String"), "1");
    EXPECT_EQ(da->dialString(), "1");
    set(53, false);
    // Back space edits the text without a request, and the release of key 53 neither appends nor
    // sends, so two lines remain.
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{"SetKeyPress" + ctx() + "{\"key\":1}\n",
                                                         "SetKeyPress" + ctx() + "{\"key\":2}\n"}));
}

TEST_F(VoipRig, MakeCallThenStatusesFiveAndZeroAndTheEndingPulse)
{
    da->initialize();
    const std::size_t from = host.last->sent().size();
    for (std::int32_t key : {52, 53, 54})
        set(key, true);
    set(25, true);
    EXPECT_EQ(da->callDirection(), "tx");
    // The three key presses were sent as well, so only the last line is the call.
    EXPECT_EQ(sentSince(from).back(), "MakeCall" + ctx() + "{\"dsturi\":\"sip:123@pbx\"}\n");
    status(5);
    EXPECT_TRUE(poBool("Off Hook"));
    status(0);
    EXPECT_FALSE(poBool("Off Hook"));
    EXPECT_TRUE(poBool("Ending"));
    // Cleared because the call was outgoing; an incoming one would clear the caller id instead.
    EXPECT_EQ(poText("Dial String"), "");
    EXPECT_EQ(da->callDirection(), "none");
    const auto pollUnderLock = [this] {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        da->poll(500);
    };
    // Three polls add up to 1500 ms, below the limit, so the pulse must still be on; the fourth
    // reaches exactly 2000 and ends it.
    for (int i = 0; i < 3; ++i) {
        pollUnderLock();
        EXPECT_TRUE(poBool("Ending")) << i;
    }
    pollUnderLock();
    EXPECT_FALSE(poBool("Ending"));
}

TEST_F(VoipRig, CallStartWhileRingingAnswersAndShowsTheCallerId)
{
    da->initialize();
    // Sent before status 3, which displays the stored caller id. As the first response in this
    // test it brings the delivery count to 1.
    host.last->respond("GetCallerIDRsp", static_cast<std::int32_t>(da->contextId()), "{\"callerid\":\"bob\"}");
    ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == 1; }));
    status(3);
    EXPECT_TRUE(poBool("Ringing"));
    EXPECT_EQ(poText("Caller ID"), "bob");
    set(25, true);
    EXPECT_EQ(da->callDirection(), "rx");
    EXPECT_EQ(host.last->sent().back(), "AnswerCall" + ctx() + "{}\n");
    status(4);
    EXPECT_TRUE(poBool("Answering"));
    EXPECT_FALSE(poBool("Ringing"));
}

TEST_F(VoipRig, ASignallingPortBeyondSixteenBitsIsNotSent)
{
    // The value fits the property's type and an int32, so it passes the abstraction unchanged and
    // the refusal shows only in the log and the absent account request.
    da->setProperty("signallingPort", AnyValue(70000u));
    testsupport::LogCapture capture;
    da->initialize();
    for (const std::string& line : host.last->sent())
        EXPECT_NE(line.rfind("SetVoipUserAccount", 0), 0u) << line;
    EXPECT_TRUE(capture.contains("signalling port 70000 is outside 0 to 65535"));
}

TEST_F(VoipRig, ConfigureGivesOneInputAndOneOutputBuffer)
{
    // Needs no initialize: the buffer layout is fixed and does not depend on a connection.
    const DspObjectConfig config = da->configure("voip1", DspSettings{});
    EXPECT_EQ(config.TypeId, "5001");
    EXPECT_EQ(config.InputBuffers, std::vector<std::int32_t>{0});
    EXPECT_EQ(config.OutputBuffers, std::vector<std::int32_t>{0});
}

} // namespace
