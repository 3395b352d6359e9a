// "deploy" end to end: a WebSocket client asks the gateway, the gateway
// fetches a signed package from a file server on loopback and runs its
// script, whose child scripts work on two real qntldev devices.
#include "cloud/testsupport/HttpsTestServer.h"
#include "deploy/testsupport/SignedPackage.h"
#include "core/ConfigManager.h"
#include "core/DeviceManager.h"
#include "core/GatewayUtils.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/ZipBuilder.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/PackageGatewayTest.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "messages/ObjectParamContainer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Builds signed zip packages, offers them through an in-process file server and asks the gateway
// over the WebSocket to deploy them, then judges the outcome by the "deploy" messages that come
// back, the gateway's log and the values the devices hold. Publish writes and serves a package,
// Deploy sends its URL, ReadUntil collects messages up to an expected one, and JobEnded waits for
// the log line that closes the job. The served content sits in a map that Serve and the server's
// handler share under one lock. A package has to be served before its URL is sent, or the server
// answers 404.
const std::string kLocation = "/configuration/device/location";

class GatewayDeploy : public PackageGatewayTest {
protected:
    GatewayDeploy() : PackageGatewayTest("DeployDev", 84, 60) {}

    // The name goes in without a slash: "deploy.zip" becomes the path /deploy.zip, the same key
    // under which Serve stores the content.
    std::string Url(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + name;
    }
    void Serve(const std::string& name, const std::string& content)
    {
        std::lock_guard<std::mutex> guard(lock);
        served["/" + name] = content;
    }
    // Signs and serves a package; the first file is its script.
    void Publish(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                 const SignedPackage& by)
    {
        by.Write(packages.File(name), files, "1.0.0");
        // The archive's bytes are copied into the map, so a later change to the file on disk does
        // not alter what the gateway downloads.
        Serve(name, ReadFileText(packages.File(name)));
    }
    // Returns without waiting for any answer; `command` is the name of the member that carries
    // "deploy".
    void Deploy(const std::string& url, const std::string& command = "type")
    {
        Json::Value request;
        request[command] = "deploy";
        request["data"]["url"] = url;
        client->Send(Compact(request));
    }
    // The "deploy" messages until one matches `last` (or none comes).
    std::vector<Json::Value> ReadUntil(const std::function<bool(const Json::Value&)>& last)
    {
        std::vector<Json::Value> seen;
        for (;;) {
            const Json::Value m = client->ReadJson();
            if (m.isNull())
                return seen;
            if (m["command"] != "deploy")
                continue;
            // The gateway's id is taken out of the copy so that tests can compare a whole message
            // as text, while the predicate sees the message as it came. The matching message is
            // part of the result, as its last element.
            Json::Value own = m;
            own.removeMember("gatewayid");
            seen.push_back(own);
            if (last(m))
                return seen;
        }
    }
    // The log is counted from the gateway's start, so a test with several deployments asks for 1
    // after the first and 2 after the second; asking for 1 again would be satisfied by the first
    // job. The text must match the log's spelling.
    bool JobEnded(std::size_t count = 1)
    {
        return WaitUntil([&] { return host->log.Count("Deployement for req ID:") >= count; }, 60);
    }
    // The value of a parameter, read from the device through the gateway's
    // own reply routing.
    std::string DeviceValue(int i, const std::string& path)
    {
        auto device = host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid(i));
        // An empty result stands for an unknown device as well as for an answer that did not come
        // in time.
        if (!device)
            return "";
        Json::Value ask;
        ask["path"] = path;
        ask["format"] = "string";
        Quintrel::ObjectParamContainer values;
        values.FromJson(ask);
        // The promise is shared with the callback because the answer may arrive after the ten
        // seconds are over and this function has returned; a promise on the stack would be gone by
        // then.
        auto answer = std::make_shared<std::promise<std::string>>();
        DeviceManager::GetInstance()->SendGet(device, values, [answer](const Quintrel::ObjectParamContainer& reply) {
            answer->set_value(reply.ToJson()[0]["value"].asString());
        });
        auto future = answer->get_future();
        return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? future.get() : "";
    }

    std::mutex lock;
    std::map<std::string, std::string> served;
    // Declared after the lock and the map, which the handler uses through `this`: they exist
    // before the server does and are destroyed after it.
    HttpsTestServer server{nullptr, "", [this](const HttpsTestServer::Request& request) {
                               std::lock_guard<std::mutex> guard(lock);
                               const auto found = served.find(std::string(request.target()));
                               if (found != served.end())
                                   return HttpsTestServer::Respond(200, found->second);
                               return HttpsTestServer::Respond(404, "no such file", "Not Found");
                           }};
};

TEST_F(GatewayDeploy, ChildScriptsSetAndGetOnBothDevicesThenSucceed)
{
    // Version parts count as numbers: 2 is less than 10, so '1.2.3' comes before '1.10.0' and the
    // result is -1. Compared as text, '1.10.0' would come first.
    const std::string top = "SendResponse('compare:' + CompareVersions('1.2.3', '1.10.0'), 1);\n"
                            "ExecuteChild('children/child.js', '" + Guid(0) + "', '{\"location\": \"Rack A\"}');\n"
                            "ExecuteChild('children/child.js', '" + Guid(1) + "', '{\"location\": \"Rack B\"}');\n"
                            "WaitForCompletion();\n"
                            "ProgressEnd(true, 'Deployment complete');\n";
    // The third argument of ExecuteChild reaches the child as `device`, so device.location is
    // "Rack A" in one run and "Rack B" in the other. Each failed step throws, which keeps 'child
    // done' from being sent for that device.
    const std::string child = R"(
        CreateProgressStep(10, 'Setting');
        CheckProgress();
        if (!SetValue(')" + kLocation + R"(', device.location, 10)) throw new Error('set failed');
        if (GetValue(')" + kLocation + R"(', 10) != device.location) throw new Error('read back differs');
        if (!WaitForAll(30)) throw new Error('rendezvous failed');
        SendResponse('child done', 3);
    )";
    Publish("deploy.zip", {{"deploy.js", top}, {"children/child.js", child}}, signer);
    Deploy(Url("deploy.zip"));
    const auto seen = ReadUntil([](const Json::Value& m) { return m["message"] == "Deployment complete"; });
    ASSERT_FALSE(seen.empty());
    // Counted per device and not by position, since the messages of the two children may
    // interleave.
    std::map<std::string, int> done;
    bool compared = false;
    for (const Json::Value& m : seen) {
        EXPECT_EQ(m["status"], 0) << Compact(m);
        if (m["message"] == "compare:-1") {
            compared = true;
            // A message from the top script belongs to no device, which shows as a list with one
            // empty id.
            EXPECT_EQ(Compact(m["deviceid"]), "[\"\"]");
        }
        if (m["message"] == "child done")
            ++done[m["deviceid"][0].asString()];
    }
    EXPECT_TRUE(compared);
    // Comparing the whole map catches a missing device, a doubled message and an id that is
    // neither of the two.
    EXPECT_EQ(done, (std::map<std::string, int>{{Guid(0), 1}, {Guid(1), 1}}));
    EXPECT_EQ(seen.back()["progress"], 100);
    EXPECT_EQ(Compact(seen.back()["deviceid"]), "[\"\"]");
    // The script's own read-back is not relied on alone: the values are fetched again from the
    // devices, outside the deployment.
    EXPECT_EQ(DeviceValue(0, kLocation), "Rack A");
    EXPECT_EQ(DeviceValue(1, kLocation), "Rack B");
    EXPECT_TRUE(JobEnded());
}

TEST_F(GatewayDeploy, BadRequestsAreAnsweredAndLocalFilesRefused)
{
    for (const char* request : {R"({"type":"deploy","data":{}})", R"({"type":"deploy","data":"x"})",
                                R"({"type":"deploy"})"}) {
        Json::Value reply = client->Ask(request);
        reply.removeMember("gatewayid");
        EXPECT_EQ(Compact(reply), R"({"command":"deploy","message":"Invalid Data","status":5})") << request;
    }
    EXPECT_GE(host->log.Count(": Invalid data object "), 3u);

    // A client may not make the gateway read its own files.
    Publish("local.zip", {{"deploy.js", "SendResponse('ran', 1);"}}, signer);
    Deploy("file://" + packages.File("local.zip"));
    // Messages without a status are passed over first, because a missing member reads as null,
    // which also differs from 0. A single collected message then means that the refusal came with
    // no progress or script output before it.
    const auto seen = ReadUntil([](const Json::Value& m) { return m.isMember("status") && m["status"] != 0; });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["status"], 6) << Compact(seen[0]);
    EXPECT_FALSE(seen[0].isMember("deviceid"));
    EXPECT_TRUE(JobEnded());
}

TEST_F(GatewayDeploy, UncheckedPackagesRunNoScript)
{
    // Signed by another key, then with a file changed after signing.
    SignedPackage stranger;
    Publish("stranger.zip", {{"deploy.js", "SendResponse('ran', 1);"}}, stranger);
    signer.Write(packages.File("good.zip"), {{"deploy.js", "SendResponse('ran', 1);"}, {"data.txt", "original"}},
                 "1.0.0");
    // Rebuilds the good package with its manifest, signature and script unchanged and only
    // data.txt altered. The signature still fits the manifest, so the refusal has to come from
    // checking the files against it.
    ZipBuilder tampered;
    {
        TempFolder unpacked;
        ASSERT_TRUE(ExtractZipArchive(packages.File("good.zip"), unpacked.Path().string()));
        for (const char* name : {"Manifest.json", "Manifest.json.sig", "deploy.js"})
            tampered.File(name, ReadFileText(unpacked.Path() / name));
        tampered.File("data.txt", "changed");
        tampered.Write(packages.File("tampered.zip"));
    }
    Serve("tampered.zip", ReadFileText(packages.File("tampered.zip")));
    // Counts the jobs of both rounds, since JobEnded looks at the whole log: the first round waits
    // for 1, the second for 2.
    std::size_t jobs = 0;
    for (const char* name : {"stranger.zip", "tampered.zip"}) {
        Deploy(Url(name));
        const auto seen = ReadUntil([](const Json::Value& m) { return m.isMember("status") && m["status"] != 0; });
        ASSERT_FALSE(seen.empty()) << name;
        EXPECT_EQ(Compact(seen.back()), R"({"command":"deploy","message":"Validation Error","status":2})") << name;
        for (const Json::Value& m : seen)
            EXPECT_NE(m["message"], "ran") << name;
        EXPECT_TRUE(JobEnded(++jobs));
    }
}

TEST_F(GatewayDeploy, ScriptFailuresAreReportedAndTheJobEnds)
{
    // An error on the first line, then a child script that is not there.
    Publish("error.zip", {{"deploy.js", "missing();\nSendResponse('after', 1);"}}, signer);
    Deploy(Url("error.zip"));
    auto seen = ReadUntil([](const Json::Value& m) { return m["status"] != 0; });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back()["status"], 2) << Compact(seen.back());
    EXPECT_NE(seen.back()["message"].asString().find("at Line:1"), std::string::npos) << Compact(seen.back());
    EXPECT_TRUE(JobEnded(1));

    Publish("nochild.zip",
            {{"deploy.js", "ExecuteChild('none.js', '" + Guid(0) + "', '{}'); WaitForCompletion();"
                           "SendResponse('parent done', 4);"}},
            signer);
    Deploy(Url("nochild.zip"));
    // A child that cannot be read does not stop its parent: WaitForCompletion returns and the
    // parent's own message still follows.
    seen = ReadUntil([](const Json::Value& m) { return m["message"] == "parent done"; });
    ASSERT_GE(seen.size(), 2u);
    // The failure is looked for among all the messages, with the whole text compared, so its place
    // before the parent's message is not fixed.
    bool reported = false;
    for (const Json::Value& m : seen)
        reported |= Compact(m) == R"({"command":"deploy","deviceid":[")" + Guid(0) +
                                      R"("],"message":"Failed to Read File","status":2})";
    EXPECT_TRUE(reported);
    EXPECT_TRUE(JobEnded(2));
}

} // namespace
