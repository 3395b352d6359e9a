#include "deploy/UpgradeRequest.h"

#include "core/testsupport/LogCapture.h"
#include "deploy/DeployHandlers.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The end point with an engine that knows no device: every refusal comes
// at once, on the caller's thread.
class UpgradeRequests : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeployHandlers(); }
    void TearDown() override { GatewayConnectionEndPoint::ReleaseInstance(); }

    TestEngine engine;
    LogCapture log;
    CommandClient client;
};

TEST_F(UpgradeRequests, MalformedRequestsAreRefusedWithTheirReason)
{
    const struct {
        const char* request;
        const char* reason;
        const char* correlation;
    } cases[] = {
        {R"({"type":"firmwareupgrade","data":{}})", "Correlationid is expected as string", ""},
        {R"({"type":"firmwareupgrade","correlationid":7,"data":{}})", "Correlationid is expected as string", ""},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":[]})", "Data is not a valid object", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":[]}})",
         "Upgradedetails is not valid array", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":{}}})",
         "Upgradedetails is not valid array", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":[{"deviceid":[],"firmwareurl":"u"}]}})",
         "Invalid device list or url", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":[{"deviceid":["a"],"firmwareurl":3}]}})",
         "Invalid device list or url", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":[7]}})",
         "Invalid device list or url", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":[{"deviceid":[5],"firmwareurl":"u"}]}})",
         "Invalid device list", "c1"},
        {R"({"type":"firmwareupgrade","correlationid":"c1","data":{"upgradedetails":[{"deviceid":["{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77}"],"firmwareurl":"u"}]}})",
         "Some or all devices are not online", "c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const Json::Value reply = client.Ask(c.request);
        EXPECT_EQ(reply["status"], 5);
        EXPECT_EQ(reply["command"], "firmwareupgrade");
        EXPECT_EQ(reply["message"], std::string("Invalid Request : ") + c.reason);
        EXPECT_EQ(reply["correlationid"], c.correlation);
        EXPECT_TRUE(log.Has(ABS_CRITICAL, std::string("FWUPGRADE: Invalid request: ") + c.reason));
    }
}

TEST_F(UpgradeRequests, JobsReadAsTheirJsonForm)
{
    FirmwareUpgradeRequest request{{"{a}", "{b}"}, "https://host/fw.zip", "req-4_0", "corr", false};
    EXPECT_EQ(UpgradeRequest::ToJson(request),
              CommandClient::Parse(R"({"devices":["{a}","{b}"],"url":"https://host/fw.zip","request_id":"req-4_0",)"
                                   R"("correlation_id":"corr"})"));
}

} // namespace
