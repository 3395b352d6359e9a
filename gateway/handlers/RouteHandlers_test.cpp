#include "handlers/RouteHandlers.h"

#include "core/testsupport/LogCapture.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "core/testsupport/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A model whose route array has `slots` slots, the first ones filled.
std::string RoutesModel(int slots, const std::string& addressName = "ipaddress")
{
    return R"({"configuration": {".kind": "obj", "network": {".kind": "obj", "routes": {
        ".kind": "array", ".size": )" +
           std::to_string(slots) + R"(, ".prototype": {".kind": "obj",
            ")" + addressName +
           R"(": {".kind": "param", ".type": "string", ".value": ""},
            "port": {".kind": "param", ".type": "string", ".value": ""}}}}}})";
}

const std::string kSlot = "/configuration/network/routes/";

class Routes : public ::testing::Test {
protected:
    void TearDown() override { GatewayConnectionEndPoint::ReleaseInstance(); }

    void Fill(SettingsStore& model, int slot, const std::string& ip, const std::string& port)
    {
        ASSERT_TRUE(ConfigManager::GetInstance()->SetValueToStorage(kSlot + std::to_string(slot) + "/ipaddress", ip, false));
        ASSERT_TRUE(ConfigManager::GetInstance()->SetValueToStorage(kSlot + std::to_string(slot) + "/port", port, false));
        (void)model;
    }

    LogCapture log;
    CommandClient client;
};

TEST_F(Routes, SetThenGetGivesTheRoutesBack)
{
    SettingsStore model(SettingsStore::DocumentText{RoutesModel(4)});
    Fill(model, 3, "10.9.9.9", "99");
    Fill(model, 4, "10.8.8.8", "88");
    const Json::Value set = client.Ask(R"({"command":"setroutes","context":"c1","data":{"routes":[
        {"ip":"192.168.1.20","port":4197},{"ip":"10.0.0.1","port":65535}]}})");
    EXPECT_EQ(set, CommandClient::Parse(R"({"status":0,"command":"setroutes","message":"Success",
        "data":{"message":"routes registered: 2"},"context":"c1"})"));
    EXPECT_EQ(model.Read(kSlot + "1/ipaddress"), "192.168.1.20");
    EXPECT_EQ(model.Read(kSlot + "2/port"), "65535");
    EXPECT_EQ(model.Read(kSlot + "3/ipaddress"), "") << "slots after the last route are emptied";
    EXPECT_EQ(model.Read(kSlot + "4/port"), "");

    const Json::Value get = client.Ask(R"({"type":"getroutes"})");
    EXPECT_EQ(get, CommandClient::Parse(R"({"status":0,"command":"getroutes","message":"Success",
        "data":{"routes":[{"ip":"192.168.1.20","port":"4197"},{"ip":"10.0.0.1","port":"65535"}],
                "message":"2 routes currently registered"}})"));
}

TEST_F(Routes, RoutesBeyondTheLastSlotAreNotWritten)
{
    SettingsStore model(SettingsStore::DocumentText{RoutesModel(2)});
    const Json::Value set = client.Ask(R"({"command":"setroutes","data":{"routes":[
        {"ip":"1.1.1.1","port":1},{"ip":"2.2.2.2","port":2},{"ip":"3.3.3.3","port":3}]}})");
    EXPECT_EQ(set["data"]["message"], "routes registered: 2");
    EXPECT_EQ(model.Read(kSlot + "2/ipaddress"), "2.2.2.2");
}

TEST_F(Routes, EmptyListEmptiesEverySlot)
{
    SettingsStore model(SettingsStore::DocumentText{RoutesModel(2)});
    Fill(model, 1, "10.9.9.9", "99");
    const Json::Value set = client.Ask(R"({"command":"setroutes","data":{"routes":[]}})");
    EXPECT_EQ(set["data"]["message"], "routes registered: 0");
    EXPECT_EQ(model.Read(kSlot + "1/ipaddress"), "");
    EXPECT_EQ(model.Read(kSlot + "1/port"), "");
}

TEST_F(Routes, OlderAddressNameIsReadAndWritten)
{
    SettingsStore model(SettingsStore::DocumentText{RoutesModel(1, "ip")});
    const Json::Value set = client.Ask(R"({"command":"setroutes","data":{"routes":[{"ip":"10.1.2.3","port":80}]}})");
    EXPECT_EQ(set["status"], 0);
    EXPECT_EQ(model.Read(kSlot + "1/ip"), "10.1.2.3");
    const Json::Value get = client.Ask(R"({"command":"getroutes"})");
    EXPECT_EQ(get["data"]["routes"][0]["ip"], "10.1.2.3");
}

// Each refused request leaves every slot as it was, including the routes
// before the bad one.
TEST_F(Routes, RefusedRequestsWriteNothing)
{
    struct Case {
        const char* request;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"command":"setroutes"})", "Data parameter is missing"},
        {R"({"command":"setroutes","data":[1]})", "Data parameter is missing"},
        {R"({"command":"setroutes","data":{}})", "Routes parameter is missing"},
        {R"({"command":"setroutes","data":{"routes":"1.2.3.4"}})", "Routes parameter is missing"},
        {R"({"command":"setroutes","data":{"routes":{"a":{"ip":"1.2.3.4","port":1}}}})", "Routes parameter is missing"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"ip":"1.2.3.5"}]}})",
         "Invalid route IP or port"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"port":1,"ip":null}]}})",
         "Invalid route IP or port"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},7]}})", "Invalid route IP or port"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"ip":"01.2.3.4","port":1}]}})",
         "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"256.2.3.4","port":1}]}})", "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3","port":1}]}})", "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4.","port":1}]}})", "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":" 1.2.3.4","port":1}]}})", "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"::1","port":1}]}})", "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":1234,"port":1}]}})", "Invalid IP address"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"ip":"1.2.3.4","port":0}]}})",
         "Invalid port"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":65536}]}})", "Invalid port"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":true}]}})", "Invalid port"},
        {R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":80.5}]}})", "Invalid port"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.request);
        SettingsStore model(SettingsStore::DocumentText{RoutesModel(2)});
        Fill(model, 1, "10.9.9.9", "99");
        Fill(model, 2, "10.8.8.8", "88");
        const Json::Value reply = client.Ask(test.request);
        EXPECT_EQ(reply["status"], 26);
        EXPECT_EQ(reply["message"], "Invalid Data");
        EXPECT_EQ(reply["data"]["message"], test.reason);
        EXPECT_EQ(model.Read(kSlot + "1/ipaddress"), "10.9.9.9");
        EXPECT_EQ(model.Read(kSlot + "1/port"), "99");
        EXPECT_EQ(model.Read(kSlot + "2/ipaddress"), "10.8.8.8");
    }
}

// Values the JSON library cannot turn into text or a number end the request
// with the generic "Invalid Data", before anything is written.
TEST_F(Routes, UnconvertibleMembersAreInvalidDataAndWriteNothing)
{
    for (const char* request : {
             R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"ip":{"a":1},"port":1}]}})",
             R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"ip":"1.2.3.5","port":"80"}]}})",
             R"({"command":"setroutes","data":{"routes":[{"ip":"1.2.3.4","port":1},{"ip":"1.2.3.5","port":-1}]}})",
         }) {
        SCOPED_TRACE(request);
        SettingsStore model(SettingsStore::DocumentText{RoutesModel(2)});
        Fill(model, 1, "10.9.9.9", "99");
        const Json::Value reply = client.Ask(request);
        EXPECT_EQ(reply, CommandClient::Parse(R"({"status":5,"command":"setroutes","message":"Invalid Data"})"));
        EXPECT_EQ(model.Read(kSlot + "1/ipaddress"), "10.9.9.9");
        // The handler serves the next request.
        EXPECT_EQ(client.Ask(R"({"command":"setroutes","data":{"routes":[]}})")["status"], 0);
    }
}

TEST_F(Routes, MissingSizeGivesNoRoutesAndRefusesSetting)
{
    SettingsStore model(SettingsStore::DocumentText{R"({"configuration": {".kind": "obj"}})"});
    const Json::Value get = client.Ask(R"({"command":"getroutes"})");
    EXPECT_EQ(get["status"], 0);
    EXPECT_EQ(get["data"]["routes"], Json::Value(Json::arrayValue));
    EXPECT_EQ(get["data"]["message"], "0 routes currently registered");
    const Json::Value set = client.Ask(R"({"command":"setroutes","data":{"routes":[]}})");
    EXPECT_EQ(set["status"], 26);
    EXPECT_EQ(set["data"]["message"], "Descriptor routes array size is invalid");
}

TEST_F(Routes, UnreadableSlotsAreLoggedAndLeftOut)
{
    // ".size" says three slots, the model holds one.
    SettingsStore model(SettingsStore::DocumentText{R"({"configuration": {".kind": "obj", "network": {".kind": "obj", "routes": {
        ".kind": "obj", ".size": {".kind":"param",".type":"string",".value":"3"},
        "1": {".kind": "obj", "ipaddress": {".kind": "param", ".type": "string", ".value": "1.2.3.4"},
                              "port": {".kind": "param", ".type": "string", ".value": "5"}}}}}})"});
    const Json::Value get = client.Ask(R"({"command":"getroutes"})");
    EXPECT_EQ(get["data"]["routes"].size(), 1u);
    EXPECT_EQ(get["data"]["message"], "1 routes currently registered");
    EXPECT_EQ(log.Count("Unable to read static route address for object /configuration/network/routes/2"), 1u);
    EXPECT_EQ(log.Count("Unable to read static route port for object /configuration/network/routes/3"), 1u);
}

} // namespace
