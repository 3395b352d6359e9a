#include "deploy/DeployScript.h"

#include "deploy/testsupport/ScriptEvents.h"
#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"
#include "discovery/DeviceInfo.h"
#include "messages/ObjectParamContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a runtime reported, in order: "p:<text>:<value>:<ids>" for progress,
// "e:..." for errors, "complete".
class DeployRun : public ScriptEvents {
public:
    DeployRun()
        : script(DeployScript::Create([this] { Add("complete"); }, Record("e"), Record("p")))
    {
    }

    DeployScript::Report Record(const std::string& kind)
    {
        return [this, kind](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            std::string list;
            for (const std::string& id : ids)
                list += "[" + id + "]";
            Add(kind + ":" + text + ":" + std::to_string(value) + ":" + list);
        };
    }

    // Writes the script (and more files) into the package and starts it.
    bool Start(const std::string& text, const std::string& prefix = "",
               const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        std::ofstream(package.Path() / "deploy.js") << text;
        for (const auto& [name, content] : files) {
            std::filesystem::create_directories((package.Path() / name).parent_path());
            std::ofstream(package.Path() / name) << content;
        }
        return script->Execute(package.Path() / "deploy.js", prefix);
    }

    TempFolder package;
    std::shared_ptr<DeployScript> script;
};

// Forwarded reports and the rendezvous timer need the gateway's loop.
class DeployScriptTest : public ::testing::Test {
protected:
    TempFolder data;
    DeviceNetwork net{{}, {{"/gateway/datapath", data.Path().string()}}};
    void SetUp() override { ASSERT_TRUE(net.Start()); }
};

TEST_F(DeployScriptTest, ScriptNativesReportWithTheRuntimesDevice)
{
    LogCapture log;
    DeployRun run;
    ASSERT_TRUE(run.Start(R"(
        SendResponse('cmp:' + CompareVersions('1.2.3', '1.10.0') + CompareVersions('2.0.0', '1.9.9') +
                     CompareVersions('1.2.3', '1.2.3-beta'), 7);
        SendProgressToClient(55, 'state');
        SendResponse('top:' + WaitForAll(10) + Resuming() + VersionCheck(), 1);
        WriteToLog('abc');
        CreateProgressStep(10, 'one'); CheckProgress(); CheckProgress();
        ProgressEnd(true, 'done');
        ProgressEnd(0, 'failed');
    )"));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"p:cmp:-110:7:[]", "p:state:55:[]", "p:top:falsefalsefalse:1:[]",
                                                      "p:one:100:[]", "p:done:100:[]", "e:failed:2:[]", "complete"}));
    EXPECT_EQ(log.Count("DEPLOY: abc"), 1u);
    EXPECT_EQ(log.Count("DEPLOY: WaitForAll for device:  and status: 0"), 1u);
}

// A script's set names its value in the log, but not the value of a
// parameter whose path marks it secret.
TEST_F(DeployScriptTest, SetValueLogsNoValueOfASecretParameter)
{
    LogCapture log;
    DeployRun run;
    ASSERT_TRUE(run.Start(R"(
        SendResponse('secret:' + SetValue('/configuration/network/wifi/password', 'Deploy-Wifi-Marker', 1), 1);
        SendResponse('plain:' + SetValue('/configuration/device/location', 'Deploy-Shown-Marker', 1), 2);
    )"));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(log.Count("Deploy-Wifi-Marker"), 0u);
    EXPECT_EQ(log.Count("DEPLOY: SetValue path: /configuration/network/wifi/password and value: *** "), 1u);
    EXPECT_EQ(log.Count("DEPLOY: SetValue path: /configuration/device/location and value: Deploy-Shown-Marker "), 1u);
}

TEST_F(DeployScriptTest, ErrorsCarryAFixedStatusAndTheLineInTheText)
{
    struct Case {
        std::string prefix;
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        // An error on the first line is not "success".
        {"", "missing();", "e:ReferenceError: identifier 'missing' undefined at Line:1:2:[]"},
        {"", "WriteToLog('a');\nWriteToLog('b');\nthrow new TypeError('bad');", "e:TypeError: bad at Line:3:2:[]"},
        // A manifest that ends in a comment neither swallows the first line
        // nor moves the line numbers.
        {DeployScript::ConstantDeclaration("manifest", "{\"version\": \"1.0\"\n// signed\n}"),
         "SendResponse(manifest.version, 3);\nthrow new Error('two');", "e:Error: two at Line:2:2:[]"},
    };
    for (const Case& c : cases) {
        DeployRun run;
        ASSERT_TRUE(run.Start(c.script, c.prefix));
        ASSERT_TRUE(run.Finished());
        std::vector<std::string> expected{c.error, "complete"};
        if (!c.prefix.empty())
            expected.insert(expected.begin(), "p:1.0:3:[]");
        EXPECT_EQ(run.Events(), expected) << c.script;
    }
    EXPECT_EQ(DeployScript::ConstantDeclaration("device", "{ \"id\" : 1 }"), "const device={\"id\":1};");
    EXPECT_EQ(DeployScript::ConstantDeclaration("device", "'text'"), "const device='text';");
    EXPECT_EQ(DeployScript::ConstantDeclaration("device", "1 + 2"), "const device=1 + 2;");
}

TEST_F(DeployScriptTest, UnreadableOrOutsideScriptIsReportedWithoutCompletion)
{
    TempFolder elsewhere;
    std::ofstream(elsewhere.Path() / "x.js") << "WriteToLog('outside');";
    DeployRun missing;
    EXPECT_FALSE(missing.script->Execute(missing.package.Path() / "none.js", ""));
    DeployRun outside;
    outside.script->SetPackageFolder(outside.package.Path());
    EXPECT_FALSE(outside.script->Execute(elsewhere.Path() / "x.js", ""));
    for (DeployRun* run : {&missing, &outside})
        EXPECT_EQ(run->Events(), std::vector<std::string>{"e:Failed to Read File:2:[]"});
}

TEST_F(DeployScriptTest, ChildrenMeetAndReportThroughTheParent)
{
    DeployRun run;
    ASSERT_TRUE(run.Start(R"(
        ExecuteChild('child.js', 'A', '{"n": 1}');
        ExecuteChild('sub/child.js', 'B', '{"n": 2}');
        ExecuteChild('child.js', 'A', '{"n": 5}');
        ExecuteChild('missing.js', 'C', '{}');
        ExecuteChild('../../escape.js', 'D', '{}');
        SendResponse('joined:' + WaitForCompletion(), 9);
    )", "", {{"child.js", "SendResponse('all:' + WaitForAll(30), device.n);"},
             {"sub/child.js", "SendResponse('all:' + WaitForAll(30), device.n); SendResponse('late:' + WaitForAll(30), 0);"}}));
    ASSERT_TRUE(run.Finished());
    auto events = run.Events();
    EXPECT_EQ(events.back(), "complete");
    EXPECT_NE(std::find(events.begin(), events.end(), "p:all:true:1:[A]"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "p:all:true:2:[B]"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "p:late:true:0:[B]"), events.end())
        << "A finished, so B meets nobody at its second rendezvous";
    EXPECT_EQ(std::find(events.begin(), events.end(), "p:all:true:5:[A]"), events.end()) << "one script per device";
    EXPECT_NE(std::find(events.begin(), events.end(), "e:Failed to Read File:2:[C]"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "e:Failed to Read File:2:[D]"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "p:joined:true:9:[]"), events.end());
}

TEST_F(DeployScriptTest, BackToBackRendezvousesStrandNobody)
{
    // B starts a second rendezvous as soon as the first ends, while A may
    // not have woken from the first yet, and A finishes meanwhile. Neither
    // may be held until a time-out.
    for (int round = 0; round < 20; ++round) {
        DeployRun run;
        ASSERT_TRUE(run.Start("ExecuteChild('a.js', 'A', '{}'); ExecuteChild('b.js', 'B', '{}');", "",
                              {{"a.js", "WaitForAll(30);"},
                               {"b.js", "WaitForAll(30); SendResponse('second:' + WaitForAll(5), 0);"}}));
        ASSERT_TRUE(run.Finished());
        EXPECT_TRUE(run.Has("p:second:true:0:[B]")) << "round " << round;
    }
}

TEST_F(DeployScriptTest, ARendezvousTimeOutFailsEveryLaterWait)
{
    LogCapture log;
    DeployRun run;
    // B waits at the first rendezvous; A is busy for longer than its limit.
    ASSERT_TRUE(run.Start(R"(
        ExecuteChild('a.js', 'A', '{}');
        ExecuteChild('b.js', 'B', '{}');
        WaitForCompletion();
    )", "", {{"a.js", "var t = Date.now(); while (Date.now() - t < 2500) {} SendResponse('a:' + WaitForAll(30), 0);"},
             {"b.js", "SendResponse('b:' + WaitForAll(1), 0); SendResponse('b2:' + WaitForAll(30), 0);"}}));
    ASSERT_TRUE(run.Finished());
    auto events = run.Events();
    for (const char* e : {"p:b:false:0:[B]", "p:b2:false:0:[B]", "p:a:false:0:[A]"})
        EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e;
    EXPECT_EQ(log.Count("DEPLOY: Wait for all Failed: Devices not completed task are: A,"), 1u);
    EXPECT_GE(log.Count("DEPLOY: Script execution Failed due to time out"), 2u);
}

TEST_F(DeployScriptTest, MarkForResumeCopiesPerDeviceAndNeverWithoutOne)
{
    const auto root = data.Path() / "qcvgtwy" / ConfigManager::GetInstance()->GetGatewayGuid();
    std::filesystem::create_directories(root / "dev1");
    std::ofstream(root / "dev1" / "kept.js") << "kept";
    DeployRun top;
    ASSERT_TRUE(top.Start("MarkForResume();"));
    ASSERT_TRUE(top.Finished());
    EXPECT_EQ(ReadFileText(root / "dev1" / "kept.js"), "kept");
    EXPECT_FALSE(std::filesystem::exists(root / "deploy.js"));

    // A child's copy goes below the root, named by its device.
    DeployRun child;
    child.script->SetDeviceId("dev2");
    ASSERT_TRUE(child.Start("MarkForResume();", "", {{"files/a.bin", "a"}}));
    ASSERT_TRUE(child.Finished());
    EXPECT_EQ(ReadFileText(root / "dev2" / "deploy.js"), "MarkForResume();");
    EXPECT_EQ(ReadFileText(root / "dev2" / "files" / "a.bin"), "a");
    EXPECT_EQ(ReadFileText(root / "dev1" / "kept.js"), "kept");
}

// The device natives against real devices.
class DeployScriptDeviceTest : public ::testing::Test {
protected:
    TempFolder data;
    DeviceNetwork net{{"DepA", "DepB"}, {{"/gateway/datapath", data.Path().string()}}, 60};
};

TEST_F(DeployScriptDeviceTest, SetGetCommandsAndTransfersReachTheDevice)
{
    ASSERT_TRUE(net.Start());
    DeployRun run;
    run.script->SetDeviceId(net.guids[0]);
    ASSERT_TRUE(run.Start(R"(
        SendResponse('set:' + SetValue('/configuration/device/location', 'deployed', 10), 1);
        SendResponse('get:' + GetValue('/configuration/device/location', 10), 2);
        SendResponse('absent:' + GetValue('/no/such/path', 2) + ':' + SetValue('/no/such/path', 'x', 2), 3);
        var get = 'get {"path":"/configuration/device/name"}';
        SendResponse('cmd:' + ExecuteCommand(get, 'DepA', 10) + ExecuteCommand(get, '', 10) +
                     ExecuteCommand(get, 'zz-absent', 2), 4);
        SendResponse('raw:' + ExecuteRawCommand(other, get, 'DepB', 10) + ExecuteRawCommand('{00000000-0000-0000-0000-000000000000}', get, '', 2), 5);
        SendResponse('put:' + TransferFile('files/a.bin', 'a.bin', 30) + TransferFile_b('files/b.bin', 'b.bin', 30, 1000), 6);
        SendResponse('outside:' + TransferFile('../x.bin', 'x.bin', 5) + TransferFile('files/none.bin', 'n.bin', 5), 7);
        SendResponse('online:' + WaitForOnline(5) + WaitForState(state, 5) + WaitForState('NoSuchState', 1), 8);
        SendResponse('version:' + VersionCheck(), 9);
    )", "var other='" + net.guids[1] + "';var state='" +
                          net.OnLoop([&] { return net.Device(0)->GetDeviceInfo().deviceState; }) + "';",
                          {{"files/a.bin", std::string(30000, 'a')}, {"files/b.bin", std::string(5001, 'b')}}));
    ASSERT_TRUE(run.Finished(120));
    const std::string id = "[" + net.guids[0] + "]";
    EXPECT_EQ(run.Events(),
              (std::vector<std::string>{"p:set:true:1:" + id, "p:get:deployed:2:" + id, "p:absent::false:3:" + id,
                                        "p:cmd:truetruefalse:4:" + id, "p:raw:truefalse:5:" + id,
                                        "p:put:truetrue:6:" + id, "p:outside:falsefalse:7:" + id,
                                        "p:online:truetruefalse:8:" + id, "p:version:false:9:" + id, "complete"}));
    EXPECT_EQ(ReadFileText(net.Storage(0) / "a.bin"), std::string(30000, 'a'));
    EXPECT_EQ(ReadFileText(net.Storage(0) / "b.bin"), std::string(5001, 'b'));
    // The value is on the device, read straight from it.
    Quintrel::ObjectParamContainer request;
    Json::Value ask;
    ask["path"] = "/configuration/device/location";
    ask["format"] = "string";
    ASSERT_TRUE(request.FromJson(ask));
    std::mutex lock;
    std::string seen;
    net.Device(0)->SetGetCallback([&](const Quintrel::ObjectParamContainer& reply) {
        std::lock_guard<std::mutex> guard(lock);
        seen = reply.ToJson()[0]["value"].asString();
    });
    ASSERT_TRUE(net.Device(0)->Get(request));
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return seen == "deployed";
    }));
}

TEST_F(DeployScriptDeviceTest, WaitsSeeTheDeviceLeaveAndReturn)
{
    ASSERT_TRUE(net.Start());
    DeployRun run;
    run.script->SetDeviceId(net.guids[1]);
    ASSERT_TRUE(run.Start(R"(
        SendResponse('online:' + WaitForOnline(5), 1);
        SendResponse('offline:' + WaitForOffline(60), 2);
        SendResponse('set:' + SetValue('/configuration/device/location', 'x', 2), 3);
        SendResponse('back:' + WaitForOnline(0), 4);
    )"));
    ASSERT_TRUE(WaitUntil([&] { return run.Has("p:online:true:1:[" + net.guids[1] + "]"); }));
    net.nodes[1]->process.Kill();
    ASSERT_TRUE(WaitUntil([&] { return run.Has("p:offline:true:2:[" + net.guids[1] + "]"); }, 60));
    const uint16_t port = net.nodes[1]->port;
    net.nodes[1] = std::make_unique<Node>("gw", "DepB", 61);
    net.nodes[1]->port = port;
    net.nodes[1]->conf = CommonConf(port, "DepB", 61);
    ASSERT_TRUE(net.nodes[1]->Start());
    ASSERT_TRUE(run.Finished(90));
    const std::string id = "[" + net.guids[1] + "]";
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"p:online:true:1:" + id, "p:offline:true:2:" + id,
                                                      "p:set:false:3:" + id, "p:back:true:4:" + id, "complete"}));
}

} // namespace
