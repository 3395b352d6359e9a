/*
 * Checks one trigger against a simulated service host: a send request must go out as a line
 * carrying the context id, and responses must come back to the right callbacks. The rig turns each
 * callback's arguments into a string in answers, so the test can compare which callback ran, in
 * what order and with what values.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaEthernetTrigger.h"

#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/ZorvaDA/testsupport/VoipModel.h"

#include <gtest/gtest.h>

namespace {

struct TriggerRig : ::testing::Test, ryntest::VoipModel {
    sditest::ServiceHost host;
    std::unique_ptr<zorva::DA_KelZorvaEthernetTrigger> da;
    std::vector<std::string> answers;

    TriggerRig()
    {
        host.address = "Trigger1:0";
        da = std::make_unique<zorva::DA_KelZorvaEthernetTrigger>(&host, 5, "da_EthernetTrigger", nullptr);
        da->setParentPO(po);
        da->initialize();
    }
    // The recorder callbacks write into answers, which is declared after da and would be destroyed
    // before it, so da goes first while the vector still exists.
    ~TriggerRig() override { da.reset(); }
    zorva::DA_KelZorvaEthernetTrigger::Callback recorder(const std::string& tag)
    {
        return [this, tag](std::int32_t id, std::int32_t status, const std::string& text) {
            answers.push_back(tag + " " + std::to_string(id) + " " + std::to_string(status) + " " + text);
        };
    }
};

TEST_F(TriggerRig, RequestsGoOutAndAnswersReachTheLastStoredCallback)
{
    ASSERT_NE(host.last, nullptr);
    EXPECT_EQ(host.askedFor(), std::vector<std::string>{"Trigger/1"});
    da->connect("tcp", "192.0.2.1", 5000, recorder("first"));
    // Both connects store their callback in the same place, so the single ConnectRsp below reaches
    // this one only.
    da->connect("tcp", "192.0.2.1", 5001, recorder("second"));
    da->send(7, "go", recorder("send"));
    const std::string c = "/" + std::to_string(da->contextId()) + "/";
    EXPECT_EQ(host.last->sent().back(), "Send" + c + "{\"connectId\":7,\"message\":\"go\"}\n");
    const auto ctx = static_cast<std::int32_t>(da->contextId());
    host.last->respond("ConnectRsp", ctx, "{\"connectId\":7,\"status\":0,\"error\":\"\"}");
    host.last->respond("SendRsp", ctx, "{\"connectId\":7,\"status\":3,\"error\":\"refused\"}");
    host.last->respond("DisconnectRsp", ctx, "{\"connectId\":7,\"status\":0,\"error\":\"\"}");
    // No callback was given for the disconnect, so three deliveries leave two entries; waiting for
    // the third shows that it added none.
    ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == 3; }));
    std::lock_guard<std::recursive_mutex> lock(deviceLock);
    EXPECT_EQ(answers, (std::vector<std::string>{"second 7 0 ", "send 7 3 refused"}));
}

} // namespace
