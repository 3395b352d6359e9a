// "get" and "set" end to end: a WebSocket client on loopback asks the
// gateway, the gateway asks real qntldev devices.
#include "core/ConfigManager.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"
#include "handlers/GetSet.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kName = "/configuration/device/name";
const std::string kModel = "/configuration/device/model";
const std::string kLabel = "/configuration/device/label";
const std::string kLocationPath = "/configuration/device/location";

class GatewayGetSet : public ::testing::Test {
protected:
    void StartGateway(const std::vector<const Node*>& devices)
    {
        port = GatewayTestHost::FreePort();
        host = std::make_unique<GatewayTestHost>(GatewayDocument(data.Path(), devices, port));
        ASSERT_TRUE(host->Start([this] {
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            cloud = std::make_unique<CloudRecorder>();
        }));
    }
    void TearDown() override
    {
        if (HasFailure() && host)
            for (const auto& entry : host->log.Entries())
                std::cout << "log " << entry.level << " " << entry.text.substr(0, 300) << "\n";
        host.reset();
        cloud.reset();
        GetSet::SetResponseTimeout(GetSet::DefaultResponseTimeout);
    }

    // Starts the devices, each with its number, and the gateway over them,
    // and waits until each is ready.
    void StartReady(const std::vector<std::pair<DeviceNode*, int>>& devices)
    {
        std::vector<const Node*> nodes;
        for (const auto& [node, n] : devices) {
            ASSERT_TRUE(node->StartWithStoredDescriptor());
            nodes.push_back(node);
        }
        StartGateway(nodes);
        for (const auto& [node, n] : devices)
            ASSERT_TRUE(Ready(*node, n));
    }

    // True once the device is connected and the device manager has taken
    // its exclusions (just before it asks for the descriptor's location).
    bool Ready(const DeviceNode& node, int n)
    {
        const std::string guid = node.Guid(n);
        return WaitUntil([&] {
            auto device = host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(guid);
            return device && device->IsConnected() && host->log.Contains("GetDescriptorLocation for " + node.name);
        });
    }

    static std::string Get(const std::vector<std::string>& guids, const std::vector<std::string>& paths)
    {
        Json::Value command;
        command["command"] = "get";
        Json::Value& entry = command["data"];
        entry["deviceid"] = Json::Value(Json::arrayValue);
        for (const std::string& guid : guids)
            entry["deviceid"].append(guid);
        entry["request"] = Json::Value(Json::arrayValue);
        for (const std::string& path : paths) {
            Json::Value request;
            request["path"] = path;
            entry["request"].append(request);
        }
        return Compact(command);
    }

    // The values of one device's "params", by path.
    static std::map<std::string, std::string> Values(const Json::Value& entry)
    {
        std::map<std::string, std::string> out;
        for (const Json::Value& param : entry["params"])
            out[param["path"].asString()] = param["value"].asString();
        return out;
    }

    // A traffic dump of the device as "IN|OUT <word> <path>..." per line,
    // one path for each path the line holds.
    static std::vector<std::string> Exchange(const std::string& dump)
    {
        std::vector<std::string> out;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t tag = line.find("QDUMP");
            // The device manager's own ask for the descriptor's location may
            // still be on its way when a test starts: not the handler's.
            if (tag == std::string::npos || line.find("/configuration/device/descriptorlocation") != std::string::npos)
                continue;
            std::istringstream fields(line.substr(tag + 5));
            std::string direction, transport, peer, word;
            fields >> direction >> transport >> peer >> word;
            std::string item = direction + " " + word;
            for (std::size_t at = line.find("\"path\":\""); at != std::string::npos;
                 at = line.find("\"path\":\"", at + 1)) {
                const std::size_t from = at + 8;
                item += " " + line.substr(from, line.find('"', from) - from);
            }
            out.push_back(item);
        }
        return out;
    }

    TempFolder data;
    unsigned short port = 0;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<CloudRecorder> cloud;
};

TEST_F(GatewayGetSet, EveryDeviceOfEveryEntryAnswersInOneReply)
{
    DeviceNode a("GsDevA", 21), b("GsDevB", 22);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 21}, {&b, 22}}));
    const std::string guidA = a.Guid(21), guidB = b.Guid(22);
    WsTestClient client(port);

    Json::Value reply = client.Ask(Get({guidA, guidB}, {kName}));
    EXPECT_EQ(reply["status"], 0);
    EXPECT_EQ(reply["command"], "get");
    EXPECT_EQ(reply["message"], "Success");
    const Json::Value& both = reply["data"]["response"];
    ASSERT_EQ(both.size(), 2u) << Compact(reply);
    std::map<std::string, std::string> names;
    for (const Json::Value& entry : both) {
        ASSERT_EQ(entry["params"].size(), 1u) << Compact(entry);
        EXPECT_EQ(entry["params"][0]["format"], "variant");
        names[entry["deviceid"].asString()] = Values(entry)[kName];
    }
    EXPECT_EQ(names, (std::map<std::string, std::string>{{guidA, "GsDevA"}, {guidB, "GsDevB"}}));

    // Several entries, a device listed twice, one nobody knows, and the
    // context: one reply holds them all.
    const std::string unknown = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1aff";
    reply = client.Ask(R"({"command":"get","context":{"tab":7},"data":[
        {"deviceid":[")" + guidA + R"(",")" + unknown + R"("],"request":[{"path":")" + kName + R"("}]},
        {"deviceid":[")" + guidB + R"(",")" + guidA + R"("],"request":[{"path":")" + kModel + R"("}]}]})");
    EXPECT_EQ(reply["context"]["tab"], 7);
    const Json::Value& all = reply["data"]["response"];
    ASSERT_EQ(all.size(), 4u) << Compact(reply);
    std::multiset<std::string> seen;
    for (const Json::Value& entry : all) {
        const std::string guid = entry["deviceid"].asString();
        if (guid == unknown) {
            EXPECT_EQ(entry["error"], "Device Not Found");
            seen.insert("unknown");
        } else {
            for (const auto& [path, value] : Values(entry))
                seen.insert(guid + " " + path + "=" + value);
        }
    }
    EXPECT_EQ(seen, (std::multiset<std::string>{"unknown", guidA + " " + kName + "=GsDevA",
                                                 guidA + " " + kModel + "=unit740",
                                                 guidB + " " + kModel + "=unit740"}));
    // Nothing more came for that request: the next reply is the next one's.
    EXPECT_EQ(client.Ask(R"({"type":"version"})")["command"], "version");

    // Nothing to ask: answered at once, and the handler serves on.
    reply = client.Ask(R"({"command":"get","data":[]})");
    EXPECT_EQ(reply["status"], 0);
    EXPECT_EQ(reply["data"]["response"], Json::Value(Json::arrayValue));
    reply = client.Ask(Get({unknown}, {kName}));
    ASSERT_EQ(reply["data"]["response"].size(), 1u);
    EXPECT_EQ(reply["data"]["response"][0]["error"], "Device Not Found");
    EXPECT_EQ(client.Ask(Get({guidB}, {kName}))["data"]["response"][0]["deviceid"], guidB);

    // A GUID in another of its written forms names the same device; its
    // answer comes under the text the client asked with.
    std::string written = "{" + guidB + "}";
    for (char& c : written)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    reply = client.Ask(Get({written}, {kName}));
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(reply["data"]["response"][0]["deviceid"], written);
    EXPECT_EQ(Values(reply["data"]["response"][0])[kName], "GsDevB") << Compact(reply);
}

TEST_F(GatewayGetSet, ASetNamedByTypeAloneWritesAndAnswersAsSet)
{
    DeviceNode a("GsDevSet", 23);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 23}}));
    const std::string guid = a.Guid(23);
    WsTestClient client(port);

    // A set must carry a value.
    Json::Value reply = client.Ask(R"({"type":"set","data":{"deviceid":[")" + guid + R"("],
        "request":[{"path":")" + kLocationPath + R"("}]}})");
    EXPECT_EQ(reply["status"], 5);
    EXPECT_EQ(reply["command"], "set");
    EXPECT_EQ(reply["message"], "Invalid Data");

    reply = client.Ask(R"({"type":"set","data":{"deviceid":[")" + guid + R"("],
        "request":[{"path":")" + kLocationPath + R"(","value":"Rack 9"}]}})");
    EXPECT_EQ(reply["status"], 0) << Compact(reply);
    EXPECT_EQ(reply["command"], "set");
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(reply["data"]["response"][0]["deviceid"], guid);
    EXPECT_TRUE(reply["data"]["response"][0]["params"].isArray()) << Compact(reply);
    reply = client.Ask(Get({guid}, {kLocationPath}));
    EXPECT_EQ(Values(reply["data"]["response"][0])[kLocationPath], "Rack 9") << Compact(reply);
}

// The lines of a get's and a set's replies as the client reads them, byte
// for byte, with each kind of "context" a request carries and a refusal.
TEST_F(GatewayGetSet, RepliesReachTheClientAsTheseLines)
{
    DeviceNode a("GsDevLine", 28);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 28}}));
    const std::string guid = a.Guid(28);
    const std::string stamp = "\"gatewayid\":\"" + ConfigManager::GetInstance()->GetGatewayGuid() + "\"";
    WsTestClient client(port);

    const std::string ask = R"("data":{"deviceid":[")" + guid + R"("],"request":[{"path":")" + kName + R"("}]})";
    const std::string answer = R"("data":{"response":[{"deviceid":")" + guid +
                               R"(","params":[{"format":"variant","path":")" + kName +
                               R"(","value":"GsDevLine"}]}]},)" + stamp + R"(,"message":"Success","status":0})";
    struct Case {
        const char* name;
        std::string context; // as sent, "" for none
        std::string written; // as the reply writes it
    };
    const Case cases[] = {
        {"no context", "", ""},
        {"an object", R"({"tab" : 7, "rows": [1, 2.5, "x\u00e9\n"], "open":true})",
         R"({"open":true,"rows":[1,2.5,"x\u00e9\n"],"tab":7})"},
        {"a text", R"("quoted \"tab\"\t")", R"("quoted \"tab\"\t")"},
        {"a number", "42", "42"},
        {"a fraction", "-0.25", "-0.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.Send(R"({"command":"get",)" + (c.context.empty() ? "" : R"("context":)" + c.context + ",") + ask +
                    "}");
        EXPECT_EQ(client.Read(), R"({"command":"get",)" + (c.written.empty() ? "" : R"("context":)" + c.written + ",") +
                                     answer + "\n");
    }

    client.Send(R"({"command":"set","context":"c1","data":{"deviceid":[")" + guid + R"("],"request":[{"path":")" +
                kLocationPath + R"(","value":"Rack 9"}]}})");
    EXPECT_EQ(client.Read(), R"({"command":"set","context":"c1","data":{"response":[{"deviceid":")" + guid +
                                 R"(","params":[{"format":"variant","path":")" + kLocationPath +
                                 R"(","value":"Rack 9"}]}]},)" + stamp + R"(,"message":"Success","status":0})" "\n");
    // A refused request, with the check that failed.
    client.Send(R"({"command":"set","context":{"k":1},"data":{"deviceid":[")" + guid + R"("],"request":[{"path":")" +
                kLocationPath + R"("}]}})");
    EXPECT_EQ(client.Read(), R"({"command":"set","context":{"k":1},)"
                             R"("data":{"message":"each \"request\" of \"set\" must have a \"value\""},)" +
                                 stamp + R"(,"message":"Invalid Data","status":5})" "\n");
}

// A path the device refuses is reported with the format it was asked in,
// as every other entry of "params" is.
TEST_F(GatewayGetSet, ARefusedPathKeepsItsPathAndFormatBesideTheError)
{
    DeviceNode a("GsDevRefuse", 24);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 24}}));
    const std::string guid = a.Guid(24);
    WsTestClient client(port);

    struct Case {
        const char* command;
        const char* format; // null: the request names none
        std::string formatSeen;
    };
    const Case cases[] = {
        {"set", nullptr, "variant"},
        {"set", "string", "string"},
        {"get", nullptr, "variant"},
        {"get", "string", "string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.format ? c.format : "(no format)"));
        Json::Value command;
        command["command"] = c.command;
        command["data"]["deviceid"].append(guid);
        Json::Value element;
        // Read-only for a set, and for a get a path the device has not.
        element["path"] = std::string(c.command) == "set" ? "/serialnumber" : "/configuration/device/nosuchparam";
        if (c.format)
            element["format"] = c.format;
        if (std::string(c.command) == "set")
            element["value"] = "SP2-999";
        command["data"]["request"].append(element);
        const Json::Value reply = client.Ask(Compact(command));
        ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
        const Json::Value& params = reply["data"]["response"][0]["params"];
        ASSERT_EQ(params.size(), 1u) << Compact(reply);
        EXPECT_EQ(params[0]["path"], element["path"]) << Compact(reply);
        EXPECT_EQ(params[0]["format"].asString(), c.formatSeen) << Compact(reply);
        EXPECT_TRUE(params[0]["error"].isString()) << Compact(reply);
        EXPECT_FALSE(params[0].isMember("value")) << Compact(reply);
    }

    // Every entry's formats count, not the first one's alone: the second
    // entry asks its own path in its own format.
    const std::string first = "/configuration/device/nosuchparam", second = "/configuration/device/nosuchother";
    const Json::Value reply = client.Ask(R"({"command":"get","data":[
        {"deviceid":[")" + guid + R"("],"request":[{"path":")" + first + R"("}]},
        {"deviceid":[")" + guid + R"("],"request":[{"path":")" + second + R"(","format":"string"}]}]})");
    std::map<std::string, std::string> formats;
    for (const Json::Value& entry : reply["data"]["response"])
        for (const Json::Value& param : entry["params"])
            formats[param["path"].asString()] = param["format"].asString();
    EXPECT_EQ(formats, (std::map<std::string, std::string>{{first, "variant"}, {second, "string"}})) << Compact(reply);
}

// Answers of several devices, entries and objects, with formats asked and
// not, and paths the devices refuse beside those they answer: every value
// carries the device's format, else the one its own entry asked, else
// "variant".
TEST_F(GatewayGetSet, EachValueOfEveryAnswerCarriesTheFormatItsEntryAsked)
{
    DeviceNode a("GsDevFmtA", 29), b("GsDevFmtB", 30);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 29}, {&b, 30}}));
    const std::string guidA = a.Guid(29), guidB = b.Guid(30);
    WsTestClient client(port);

    const std::string missing = "/configuration/device/nosuchparam", elsewhere = "/configuration/nosuchobject/x";
    const std::string missingToo = "/configuration/device/nosuchother", elsewhereToo = "/configuration/otherobject/y";
    const Json::Value reply = client.Ask(R"({"command":"get","data":[
        {"deviceid":[")" + guidA + R"(",")" + guidB + R"("],"request":[{"path":")" + kName +
                                         R"(","format":"string"},{"path":")" + kModel + R"("},{"path":")" + missing +
                                         R"(","format":"float"},{"path":")" + elsewhere + R"("}]},
        {"deviceid":[")" + guidB + R"("],"request":[{"path":")" + missingToo + R"(","format":"int"},{"path":")" +
                                         elsewhereToo + R"(","format":"bool"}]}]})");
    const Json::Value& all = reply["data"]["response"];
    ASSERT_EQ(all.size(), 3u) << Compact(reply);
    // Per answer, in the order they came: each path's format, and whether
    // it is refused.
    std::multiset<std::string> seen;
    for (const Json::Value& entry : all) {
        const Json::Value& params = entry["params"];
        for (const Json::Value& param : params)
            seen.insert(entry["deviceid"].asString() + " " + param["path"].asString() + " " +
                        param["format"].asString() + (param.isMember("error") ? " refused" : " answered"));
    }
    std::multiset<std::string> expected;
    for (const std::string& guid : {guidA, guidB}) {
        expected.insert(guid + " " + kName + " string answered");
        expected.insert(guid + " " + kModel + " variant answered");
        expected.insert(guid + " " + missing + " float refused");
        expected.insert(guid + " " + elsewhere + " variant refused");
    }
    // The second entry's paths in its own formats.
    expected.insert(guidB + " " + missingToo + " int refused");
    expected.insert(guidB + " " + elsewhereToo + " bool refused");
    EXPECT_EQ(seen, expected) << Compact(reply);
}

TEST_F(GatewayGetSet, AStoppedDeviceTimesOutAfterTheOthersAnswered)
{
    DeviceNode a("GsDevLive", 24), b("GsDevStop", 25);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 24}, {&b, 25}}));
    const std::string guidA = a.Guid(24), guidB = b.Guid(25);
    // Short for the stopped device, and still ample for the live one to
    // answer in when the machine is loaded.
    GetSet::SetResponseTimeout(4000ms);
    WsTestClient client(port);

    ASSERT_TRUE(b.process.Pause());
    Json::Value reply = client.Ask(Get({guidB, guidA}, {kLabel}));
    EXPECT_EQ(reply["status"], 0);
    const Json::Value& response = reply["data"]["response"];
    ASSERT_EQ(response.size(), 2u) << Compact(reply);
    EXPECT_EQ(response[0]["deviceid"], guidA);
    EXPECT_EQ(Values(response[0])[kLabel], "Example stereo processor");
    EXPECT_EQ(response[1]["deviceid"], guidB);
    EXPECT_EQ(response[1]["error"], "request time out");

    // The device wakes and answers the old request late; that answer ends
    // nothing, and a new request gets its own answer.
    b.process.Resume();
    reply = client.Ask(Get({guidB}, {kName}));
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(Values(reply["data"]["response"][0]), (std::map<std::string, std::string>{{kName, "GsDevStop"}}))
        << Compact(reply);
    EXPECT_EQ(client.Ask(R"({"type":"version"})")["command"], "version") << "no stray reply came in between";
}

// A device that stopped answering once held every client's "get" for the
// whole answer time: the handler served one request at a time.
TEST_F(GatewayGetSet, ASilentDeviceDelaysOnlyTheRequestsThatNameItAndEachClientKeepsItsOrder)
{
    DeviceNode a("GsDevAhead", 30), b("GsDevHeld", 31);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 30}, {&b, 31}}));
    const std::string guidA = a.Guid(30), guidB = b.Guid(31);
    // Longer than the clients wait: no request here may be answered by it.
    GetSet::SetResponseTimeout(60000ms);
    WsTestClient held(port, 40);
    WsTestClient other(port, 40);

    ASSERT_TRUE(b.process.Pause());
    held.Send(Get({guidB}, {kName}));
    held.Send(Get({guidA}, {kName}));
    // Another client's request for the other device goes ahead.
    Json::Value reply = other.Ask(Get({guidA}, {kLabel}));
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(Values(reply["data"]["response"][0])[kLabel], "Example stereo processor") << Compact(reply);
    // The first client's second request has been answered by its device
    // too, but its reply waits behind the one for the silent device.
    ASSERT_TRUE(WaitUntil([&] { return host->log.Count("get: Value Response: ") >= 2; }));

    b.process.Resume();
    reply = held.ReadJson();
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(reply["data"]["response"][0]["deviceid"], guidB);
    EXPECT_EQ(Values(reply["data"]["response"][0])[kName], "GsDevHeld") << Compact(reply);
    reply = held.ReadJson();
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(reply["data"]["response"][0]["deviceid"], guidA);
    EXPECT_EQ(Values(reply["data"]["response"][0])[kName], "GsDevAhead") << Compact(reply);
}

TEST_F(GatewayGetSet, AnUnansweredRequestWaitsTheWholeAnswerTime)
{
    DeviceNode a("GsDevSlow", 26);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 26}}));
    WsTestClient client(port, 40);

    ASSERT_TRUE(a.process.Pause());
    const auto start = std::chrono::steady_clock::now();
    const Json::Value reply = client.Ask(Get({a.Guid(26)}, {kName}));
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(reply["data"]["response"][0]["error"], "request time out");
    EXPECT_GE(waited, 12500ms);
    a.process.Resume();
}

TEST_F(GatewayGetSet, EachRequestHasItsWholeAnswerTimeFromItsOwnStart)
{
    DeviceNode a("GsDevTimer", 28);
    ASSERT_NO_FATAL_FAILURE(StartReady({{&a, 28}}));
    const std::string guid = a.Guid(28);
    WsTestClient client(port, 40);
    const auto timedOutAfter = [&](std::chrono::milliseconds timeout) {
        GetSet::SetResponseTimeout(timeout);
        EXPECT_TRUE(a.process.Pause());
        const auto start = std::chrono::steady_clock::now();
        const Json::Value reply = client.Ask(Get({guid}, {kName}));
        const auto waited = std::chrono::steady_clock::now() - start;
        a.process.Resume();
        EXPECT_EQ(reply["data"]["response"][0]["error"], "request time out") << Compact(reply);
        return waited;
    };
    const auto answered = [&](std::chrono::milliseconds timeout) {
        GetSet::SetResponseTimeout(timeout);
        return Values(client.Ask(Get({guid}, {kName}))["data"]["response"][0])[kName] == "GsDevTimer";
    };

    // An answered request leaves its time-out behind; the next request,
    // started 1.5 s later, still waits its own 3 s.
    ASSERT_TRUE(answered(3000ms));
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(timedOutAfter(3000ms), 3000ms);

    // A shorter answer time holds at once, though the time-out of the
    // request before still lies 10 s ahead. The device's late answer to the
    // request that timed out is dropped on the way.
    ASSERT_TRUE(answered(10000ms));
    const auto waited = timedOutAfter(1000ms);
    EXPECT_GE(waited, 1000ms);
    EXPECT_LT(waited, 8000ms);
    EXPECT_TRUE(answered(1000ms)) << "the device answers again";
}

TEST_F(GatewayGetSet, AnMgetExcludingDeviceIsAskedPieceByPieceAndGivesOneEntry)
{
    DeviceNode node("GsDevNoMget", 27);
    node.Edit([](Json::Value& root) { root["configuration"]["device"]["exclusions"][".value"] = "mget"; });
    node.conf += "dump-traffic = true\n";
    ASSERT_NO_FATAL_FAILURE(StartReady({{&node, 27}}));
    ASSERT_TRUE(host->log.Contains("Exclusions updated for " + node.Guid(27) + " to mget"));
    const std::string guid = node.Guid(27);
    // The descriptor's download comes after its location: its blocks must
    // not fall among the exchanges counted below.
    ASSERT_TRUE(WaitUntil([&] { return host->log.Contains("Descriptor Download Success: " + guid); }));
    WsTestClient client(port);

    const std::size_t mark = node.Mark();
    Json::Value reply = client.Ask(Get({guid}, {kName, kModel, kLabel}));
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(Values(reply["data"]["response"][0]),
              (std::map<std::string, std::string>{
                  {kName, "GsDevNoMget"}, {kModel, "unit740"}, {kLabel, "Example stereo processor"}}))
        << Compact(reply);
    // One path per request, each sent after the answer to the one before.
    EXPECT_EQ(Exchange(node.Since(mark)), (std::vector<std::string>{"IN get " + kName, "OUT @get " + kName,
                                                                     "IN get " + kModel, "OUT @get " + kModel,
                                                                     "IN get " + kLabel, "OUT @get " + kLabel}));

    // A set's pieces carry their values.
    const std::size_t setMark = node.Mark();
    reply = client.Ask(R"({"command":"set","data":{"deviceid":[")" + guid + R"("],"request":[
        {"path":")" + kLocationPath + R"(","value":"Rack 4"},{"path":"/configuration/device/fingerprint","value":"fp"}]}})");
    ASSERT_EQ(reply["data"]["response"].size(), 1u) << Compact(reply);
    EXPECT_EQ(reply["data"]["response"][0]["params"].size(), 2u) << Compact(reply);
    EXPECT_EQ(Exchange(node.Since(setMark)).size(), 4u) << testing::PrintToString(Exchange(node.Since(setMark)));
    reply = client.Ask(Get({guid}, {kLocationPath, "/configuration/device/fingerprint"}));
    EXPECT_EQ(Values(reply["data"]["response"][0]),
              (std::map<std::string, std::string>{{kLocationPath, "Rack 4"}, {"/configuration/device/fingerprint", "fp"}}))
        << Compact(reply);
}

} // namespace
