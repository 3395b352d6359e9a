// The VoIP abstraction against svc-sim, the device's VoIP service on
// loopback TCP, started beside the test program.
#include "Ryn/ZorvaDA/DA_KelZorvaVoip.h"

#include "Ryn/DeviceServices/testsupport/SvcSimChannel.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"
#include "Ryn/ZorvaDA/testsupport/VoipModel.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

namespace {

// Opens every service channel to the simulator.
class SvcSimHost : public ryntest::SimRynHost {
public:
    explicit SvcSimHost(std::uint16_t port) : port_(port) {}
    ryn::ServiceChannel* openServiceChannel(const std::string&) override
    {
        auto* channel = new sditest::SvcSimChannel(port_);
        opened = channel;
        return channel;
    }
    XModel::Variant objectValue(const std::string&, const std::string& key, const XModel::Variant& fallback) override
    {
        return key == "address" ? XModel::Variant(std::string("Voip1:2")) : fallback;
    }
    sditest::SvcSimChannel* opened = nullptr;

private:
    std::uint16_t port_;
};

struct VoipOverSvcSim : ::testing::Test, ryntest::VoipModel {
    ryntest::XtpSimProcess sim{SVC_SIM_PATH};
    SvcSimHost host{sim.port()};
    std::unique_ptr<zorva::DA_KelZorvaVoip> da;

    VoipOverSvcSim()
    {
        da = std::make_unique<zorva::DA_KelZorvaVoip>(&host, 3, "da", nullptr);
        da->setParentPO(po);
        da->setProperty("domainName", XModel::AnyValue(XModel::MString("pbx")));
        da->initialize();
    }
    ~VoipOverSvcSim() override { da.reset(); }

    // Sets the control and hands it on under the device lock, as the model
    // thread does.
    void press(std::int32_t id)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        da->typedParameter<bool>(id).setValue(true, {0, 0});
        da->sendParameter(da->parameter(id), {0, 0}, true);
    }
    void pollUnderLock(std::uint32_t ms)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        da->poll(ms);
    }
};

TEST_F(VoipOverSvcSim, DialsMakesACallAndEndsItsPulseAfterFourPolls)
{
    ASSERT_NE(host.opened, nullptr);
    ASSERT_TRUE(host.opened->connected());
    press(52);
    press(53);
    press(22);
    EXPECT_EQ(poText("Dial String"), "1");
    press(53);
    press(25);
    ASSERT_TRUE(ryntest::eventually([&] { return poBool("Off Hook"); }));
    press(26);
    ASSERT_TRUE(ryntest::eventually([&] { return poBool("Ending"); }));
    EXPECT_FALSE(poBool("Off Hook"));
    EXPECT_EQ(poText("Dial String"), "");
    for (int i = 0; i < 3; ++i) {
        pollUnderLock(500);
        EXPECT_TRUE(poBool("Ending")) << i;
    }
    pollUnderLock(500);
    EXPECT_FALSE(poBool("Ending"));
}

TEST_F(VoipOverSvcSim, AnswersWhileRingingAndSendCommandIsFulfilledByInit)
{
    host.opened->send("Ring", static_cast<std::int32_t>(da->contextId()), "{\"callerid\":\"bob\"}");
    ASSERT_TRUE(ryntest::eventually([&] { return poBool("Ringing"); }));
    EXPECT_EQ(poText("Caller ID"), "bob");
    press(25);
    ASSERT_TRUE(ryntest::eventually([&] { return poBool("Answering"); }));
    EXPECT_FALSE(poBool("Ringing"));
    EXPECT_EQ(da->callDirection(), "rx");

    std::future<sdi::VoipDevice::CommandAnswer> answer;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        answer = da->SendCommand("SendCommand", "{\"TP\":1}");
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get().first, "SendCommandRsp");
}

} // namespace
