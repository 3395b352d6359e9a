#include "handlers/GetSet.h"

#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kData = R"("data" must be an object or an array of objects)";
const char* const kDeviceIds = R"("deviceid" must be an array of device id texts)";
const char* const kRequests = R"("request" must be an array of objects, each with a "path" text)";

const std::string kGuid = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77";

// The end point with an engine that knows no device: every request is
// answered on the caller's thread, at once.
class GetSetRequests : public ::testing::Test {
protected:
    void TearDown() override { GatewayConnectionEndPoint::ReleaseInstance(); }

    // A gateway loop for the tests that run one: it outlives the end point,
    // whose handlers keep their answer timer on it.
    boost::asio::io_context loop;
    TestEngine engine;
    LogCapture log;
    CommandClient client;
};

TEST_F(GetSetRequests, MalformedRequestsAreRefusedWithTheCheckThatFailed)
{
    const struct {
        const char* request;
        const char* logged;
        // The member at fault and what it must be, in the data's "message".
        const char* member;
    } cases[] = {
        {R"({"command":"get","data":"x"})", "get: Invalid data object ", kData},
        {R"({"command":"get","data":42})", "get: Invalid data object ", kData},
        {R"({"command":"get"})", "get: Invalid data object ", kData},
        {R"({"command":"get","data":{"deviceid":"a","request":[]}})", "get: Device id or request is not valid array",
         kDeviceIds},
        {R"({"command":"get","data":{"deviceid":[],"request":{}}})", "get: Device id or request is not valid array",
         kRequests},
        {R"({"command":"get","data":[{"deviceid":[],"request":[]},7]})", "get: Device id or request is not valid array",
         R"(each entry of "data" must be an object)"},
        {R"({"command":"get","data":{"deviceid":["a",1],"request":[]}})", "get: Invalid device id", kDeviceIds},
        {R"({"command":"get","data":{"deviceid":[],"request":[{"format":"variant"}]}})",
         "get: Path is missing or not valid", kRequests},
        {R"({"command":"get","data":{"deviceid":[],"request":[{"path":3}]}})", "get: Path is missing or not valid",
         kRequests},
        {R"({"command":"get","data":{"deviceid":[],"request":["/a"]}})", "get: Path is missing or not valid", kRequests},
        {R"({"command":"set","data":{"deviceid":[],"request":[{"path":"/a"}]}})", "set: Value is mising",
         R"(each "request" of "set" must have a "value")"},
        {R"({"type":"set","data":{"deviceid":[],"request":[{"path":"/a"}]}})", "set: Value is mising",
         R"(each "request" of "set" must have a "value")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::size_t before = log.Count(c.logged);
        const Json::Value reply = client.Ask(c.request);
        EXPECT_EQ(reply["status"], 5);
        EXPECT_EQ(reply["message"], "Invalid Data");
        EXPECT_EQ(reply["data"]["message"], c.member);
        EXPECT_EQ(reply["command"], std::string(c.logged).substr(0, 3));
        EXPECT_EQ(log.Count(c.logged), before + 1);
    }
}

TEST_F(GetSetRequests, RequestsWithNoDeviceToAskAreAnsweredAtOnce)
{
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"command":"get","data":[]})", R"({"status":0,"command":"get","message":"Success","data":{"response":[]}})"},
        {R"({"command":"get","data":{"deviceid":[],"request":[{"path":"/a"}]}})",
         R"({"status":0,"command":"get","message":"Success","data":{"response":[]}})"},
        {R"({"command":"get","context":"c","data":{"deviceid":[")" "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77" R"(","nodevice"],
            "request":[{"path":"/a"}]}})",
         R"({"status":0,"command":"get","message":"Success","context":"c","data":{"response":[
            {"deviceid":"6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77","error":"Device Not Found"},
            {"deviceid":"nodevice","error":"Device Not Found"}]}})"},
        // Named by "type" alone, a set answers as "set".
        {R"({"type":"set","data":[{"deviceid":["x"],"request":[{"path":"/a","value":1}]},
            {"deviceid":["y"],"request":[]}]})",
         R"({"status":0,"command":"set","message":"Success","data":{"response":[
            {"deviceid":"x","error":"Device Not Found"},{"deviceid":"y","error":"Device Not Found"}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(client.Ask(c.request), CommandClient::Parse(c.reply));
    }
    EXPECT_EQ(log.Count("get: device not found: " + kGuid), 1u);
    EXPECT_EQ(log.Count("set: device not found: x"), 1u);
    EXPECT_EQ(log.Count("no event loop for the answer timer"), 0u) << "no answer timer is started";
}

// A request of many devices: every device id of `devices` from 0, and
// `paths` paths for each.
std::string ManyDevices(const char* command, int devices, int paths)
{
    std::string text = std::string(R"({"command":")") + command + R"(","data":{"deviceid":[)";
    for (int i = 0; i < devices; ++i)
        text += std::string(i > 0 ? "," : "") + "\"d" + std::to_string(i) + "\"";
    text += R"(],"request":[)";
    for (int i = 0; i < paths; ++i)
        text += std::string(i > 0 ? "," : "") + R"({"path":"/p)" + std::to_string(i) + R"(","value":1})";
    return text + "]}}";
}

// A get of a thousand devices times a thousand paths (80 KB, within every
// bound of a message) asked for a million values and held the gateway for
// seconds: the devices times the paths count against webendpointmaxvalues.
TEST_F(GetSetRequests, DevicesTimesPathsBeyondTheBoundOfValuesAreRefusedByName)
{
    for (const char* command : {"get", "set"}) {
        SCOPED_TRACE(command);
        const Json::Value reply = client.Ask(ManyDevices(command, 400, 300));
        EXPECT_EQ(reply["status"], 5);
        EXPECT_EQ(reply["message"], "Too many values: more than webendpointmaxvalues (100000)");
        EXPECT_EQ(reply["command"], command);
        EXPECT_TRUE(log.Contains(std::string(command) + ": the request asks for 120000 device values (devices times "
                                                        "paths), more than webendpointmaxvalues (100000)"));
        EXPECT_EQ(log.Count(std::string(command) + ": device not found: "), 0u) << "a device was asked";
    }
    EXPECT_EQ(client.Ask(ManyDevices("get", 100, 1000))["status"], 0) << "at the bound";
}

// The devices of a large request are asked a slice at a time, each behind
// what the gateway's loop holds by then: another client's request is
// answered while the large one is still being sent.
TEST_F(GetSetRequests, ALargeRequestGoesInSlicesThatLetOtherRequestsThrough)
{
    SetGatewayIoContext(&loop);
    CommandClient other;
    client.Send(CommandClient::Parse(ManyDevices("get", 3 * static_cast<int>(GetSet::SliceValues) / 2, 2)));
    EXPECT_TRUE(client.connection->Sent().empty()) << "the whole request was sent at once";
    EXPECT_FALSE(other.Ask(R"({"command":"get","data":{"deviceid":["x"],"request":[{"path":"/a"}]}})").isNull());
    for (int turn = 0; turn < 100 && client.connection->Sent().empty(); ++turn)
        loop.poll();
    SetGatewayIoContext(nullptr);
    ASSERT_EQ(client.connection->Sent().size(), 1u);
    EXPECT_EQ(client.connection->Sent()[0]["data"]["response"].size(), 3 * GetSet::SliceValues / 2);
}

} // namespace
