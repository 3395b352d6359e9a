#include "deploy/ScriptVM.h"

#include "deploy/testsupport/ScriptEvents.h"
#include "core/ConfigManager.h"
#include "core/testsupport/DeviceNetwork.h"
#include "discovery/DeviceInfo.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a script reported through its four callbacks, in order, from the
// script thread: "update:<info>:<percent>", "error:<text>", "complete".
class ScriptRun : public ScriptEvents {
public:
    explicit ScriptRun(const std::string& deviceId) : vm(ScriptVM::Create(deviceId))
    {
        vm->OnComplete([this] { Add("complete"); })
            .OnError([this](const std::string& error) { Add("error:" + error); })
            .OnUpdate([this](const std::string& info, uint32_t percent) {
                Add("update:" + info + ":" + std::to_string(percent));
            })
            .OnWaitForAll([this](int32_t timeout) {
                Add("waitforall:" + std::to_string(timeout));
                return timeout > 1;
            });
    }

    // Writes the script into the package folder and starts it.
    bool Start(const TempFolder& package, const std::string& script, const std::string& version = "1.0.0",
               bool resuming = false)
    {
        return Start(package.Path(), script, version, resuming);
    }
    bool Start(const std::filesystem::path& package, const std::string& script, const std::string& version = "1.0.0",
               bool resuming = false)
    {
        std::ofstream(package / "upgrade.js") << script;
        PackageManifest manifest;
        manifest.version = version;
        return vm->ExecuteScript(package / "upgrade.js", package, vm->DeviceId(), manifest, resuming);
    }


    std::shared_ptr<ScriptVM> vm;
};

TEST(ScriptVMTest, ProgressStepsShareEightyPercentAfterTwenty)
{
    TempFolder package;
    ScriptRun run("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
    ASSERT_TRUE(run.Start(package, R"(
        CreateProgressStep(10, 'copy');
        CreateProgressStep(20, 'flash');
        CreateProgressStep(10, 'reboot');
        CheckProgress(); CheckProgress(); CheckProgress(); CheckProgress(); CheckProgress();
        SendProgressToClient(55, 'state');
        ProgressEnd(true, 'done');
        ProgressEnd(0, 'failed');
    )"));
    ASSERT_TRUE(run.Finished());
    // The first call starts the first step and reports nothing; the fourth
    // finds no step left and reports the last maximum again.
    EXPECT_EQ(run.Events(), (std::vector<std::string>{
                                "update:copy:40", "update:flash:80", "update:reboot:100", "update:reboot:100",
                                "update:state:55", "update:done:100", "error:failed", "complete"}));
}

TEST(ScriptVMTest, FailuresEndWithErrorThenComplete)
{
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"WriteToLog('x');\nmissing();", "error:ReferenceError: identifier 'missing' undefined at Line:2"},
        {"throw new TypeError('bad');", "error:TypeError: bad at Line:1"},
        {"var x = ;", "error:SyntaxError: empty expression not allowed (line 1, end of input) at Line:1"},
    };
    for (const Case& c : cases) {
        TempFolder package;
        ScriptRun run("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
        ASSERT_TRUE(run.Start(package, c.script));
        ASSERT_TRUE(run.Finished());
        EXPECT_EQ(run.Events(), (std::vector<std::string>{c.error, "complete"})) << c.script;
    }
}

TEST(ScriptVMTest, LoopingScriptIsEndedByItsLimitOrByStop)
{
    TempFolder package;
    ScriptRun limited("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
    limited.vm->SetRunTimeLimit(std::chrono::milliseconds(100));
    ASSERT_TRUE(limited.Start(package, "for (;;) {}"));
    ASSERT_TRUE(limited.Finished());
    ASSERT_EQ(limited.Events().size(), 2u);
    EXPECT_EQ(limited.Events()[0].rfind("error:RangeError: ", 0), 0u) << limited.Events()[0];

    // A script that keeps calling natives, without a limit of its own, is
    // ended by Stop.
    TempFolder other;
    ScriptRun stopped("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
    stopped.vm->SetRunTimeLimit(std::chrono::hours(1));
    ASSERT_TRUE(stopped.Start(other, "SendProgressToClient(1, 'waiting'); for (;;) { WriteToLog('tick'); }"));
    ASSERT_TRUE(WaitUntil([&] { return stopped.Has("update:waiting:1"); }));
    stopped.vm->Stop();
    ASSERT_TRUE(stopped.Finished());
    EXPECT_EQ(stopped.Events().back(), "complete");
    EXPECT_EQ(stopped.Events()[1].rfind("error:RangeError: ", 0), 0u) << stopped.Events()[1];
}

// A script that has ended holds nothing its callbacks hold. A job keeps its
// scripts and its scripts' callbacks keep the job: were the callbacks kept,
// a job whose event loop stopped before it heard of the end would live on,
// and its device would count as upgrading for good.
TEST(ScriptVMTest, AnEndedScriptLetsGoOfWhatItsCallbacksHold)
{
    TempFolder package;
    ScriptRun run("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
    auto job = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByTheScript = job;
    run.vm->OnComplete([&run, job] { run.Add("complete"); });
    job.reset();
    ASSERT_TRUE(run.Start(package, "SendProgressToClient(5, 'working');"));
    ASSERT_TRUE(run.Finished());
    EXPECT_TRUE(WaitUntil([&] { return heldByTheScript.expired(); }, 10));
}

TEST(ScriptVMTest, UnreadableOrOutsideScriptIsRefused)
{
    TempFolder package;
    TempFolder elsewhere;
    std::ofstream(elsewhere.Path() / "upgrade.js") << "WriteToLog('outside');";
    std::ofstream(package.Path() / "empty.js") << "";
    PackageManifest manifest;
    const std::filesystem::path scripts[] = {
        package.Path() / "missing.js",
        package.Path() / "empty.js",
        elsewhere.Path() / "upgrade.js",
        package.Path() / ".." / elsewhere.Path().filename() / "upgrade.js",
    };
    for (const auto& script : scripts) {
        ScriptRun run("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
        EXPECT_FALSE(run.vm->ExecuteScript(script, package.Path(), run.vm->DeviceId(), manifest, false)) << script;
        EXPECT_EQ(run.Events(), std::vector<std::string>{"error:Failed to Read File"}) << script;
    }
}

TEST(ScriptVMTest, WaitForAllAsksTheJobAndResumingReadsTheFlag)
{
    TempFolder package;
    ScriptRun run("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}");
    ASSERT_TRUE(run.Start(package,
                          "SendProgressToClient(1, 'all:' + WaitForAll(5) + WaitForAll(1));"
                          "SendProgressToClient(2, 'resuming:' + Resuming());",
                          "1.0.0", true));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"waitforall:5", "waitforall:1", "update:all:truefalse:1",
                                                      "update:resuming:true:2", "complete"}));
}

// The natives against a real device.
class ScriptVMDeviceTest : public ::testing::Test {
protected:
    TempFolder data;
    DeviceNetwork net{{"FwA"}, {{"/gateway/datapath", data.Path().string()}}};
};

TEST_F(ScriptVMDeviceTest, TransferCommandAndVersionReachTheDevice)
{
    ASSERT_TRUE(net.Start());
    const std::string version = net.OnLoop([&] { return net.Device(0)->GetDeviceInfo().version; });
    // The package sits in a folder of the test's own, beside a file the
    // script must not reach.
    TempFolder outside;
    const std::filesystem::path package = outside.Path() / "package";
    std::filesystem::create_directories(package / "bin");
    std::ofstream(package / "bin" / "fw.bin") << std::string(20000, 'f');
    std::ofstream(outside.Path() / "secret.bin") << "secret";
    ScriptRun run(net.guids[0]);
    ASSERT_TRUE(run.Start(package, R"(
        SendProgressToClient(1, 'put:' + TransferFile('bin/fw.bin', 'fw.bin', 30));
        SendProgressToClient(2, 'outside:' + TransferFile('../secret.bin', 'secret.bin', 5));
        SendProgressToClient(3, 'missing:' + TransferFile('bin/none.bin', 'none.bin', 5));
        var get = 'get {"path":"/configuration/device/name"}';
        SendProgressToClient(4, 'command:' + ExecuteCommand(get, 'FwA', 10) + ExecuteCommand(get, 'zz-absent', 3));
        SendProgressToClient(5, 'version:' + VersionCheck());
    )", version));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"update:put:true:1", "update:outside:false:2",
                                                      "update:missing:false:3", "update:command:truefalse:4",
                                                      "update:version:true:5", "complete"}));
    EXPECT_EQ(ReadFileText(net.Storage(0) / "fw.bin"), std::string(20000, 'f'));
    EXPECT_FALSE(std::filesystem::exists(net.Storage(0) / "secret.bin"));

    // Another version, and a device that is not there.
    ScriptRun other(net.guids[0]);
    TempFolder second;
    ASSERT_TRUE(other.Start(second, "SendProgressToClient(1, 'version:' + VersionCheck());", "99.0.0"));
    ASSERT_TRUE(other.Finished());
    EXPECT_EQ(other.Events(), (std::vector<std::string>{"update:version:false:1", "complete"}));
    ScriptRun ghost("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a98}");
    TempFolder third;
    std::ofstream(third.Path() / "fw.bin") << "x";
    ASSERT_TRUE(ghost.Start(third, "SendProgressToClient(1, TransferFile('fw.bin', 'fw.bin', 0) + ':' +"
                                   " ExecuteCommand('version', '', 0) + ':' + VersionCheck());"));
    ASSERT_TRUE(ghost.Finished());
    EXPECT_EQ(ghost.Events(), (std::vector<std::string>{"update:false:false:false:1", "complete"}));
}

// A device of its own: the put given up below stays at the head of its
// device's queue of transfers (a cancelled put reports no end), which would
// hold up the later tests' puts to a device of the same GUID.
class ScriptVMNegativeWaitTest : public ::testing::Test {
protected:
    TempFolder data;
    DeviceNetwork net{{"FwNeg"}, {{"/gateway/datapath", data.Path().string()}}, 75};
};

// Only 0 waits without limit: a negative time is up at once, whether the
// device would have answered or not.
TEST_F(ScriptVMNegativeWaitTest, ANegativeWaitTimeIsUpAtOnce)
{
    ASSERT_TRUE(net.Start());
    LogCapture log;
    TempFolder package;
    std::ofstream(package.Path() / "fw.bin") << std::string(200000, 'f');
    std::ofstream(package.Path() / "fw2.bin") << std::string(200000, 'g');
    ScriptRun run(net.guids[0]);
    ASSERT_TRUE(run.Start(package, R"(
        var get = 'get {"path":"/configuration/device/name"}';
        SendProgressToClient(1, 'put:' + TransferFile('fw2.bin', 'fw2.bin', 30));
        SendProgressToClient(2, 'put:' + TransferFile('fw.bin', 'neg.bin', -1));
        SendProgressToClient(3, 'offline:' + WaitForOffline(-3));
        // Last: its answer, which comes anyway, ends any wait armed then.
        SendProgressToClient(4, 'command:' + ExecuteCommand(get, '', -1));
    )"));
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"update:put:true:1", "update:put:false:2",
                                                      "update:offline:false:3", "update:command:false:4", "complete"}));
    EXPECT_EQ(log.Count("FWUPGRADE: Wait For Execution Timed out : Condition failed "), 3u);
    // The transfer that was waited for reported its progress.
    EXPECT_GE(log.Count("FWUPGRADE: File transfer percentage : "), 1u);
    if (HasFailure())
        for (const std::string& text : log.Texts())
            std::cout << "log " << text.substr(0, 300) << "\n";

    // A device that is not online is not waited for either.
    ScriptRun ghost("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a98}");
    TempFolder other;
    ASSERT_TRUE(ghost.Start(other, "SendProgressToClient(1, 'online:' + WaitForOnline(-1));"));
    ASSERT_TRUE(ghost.Finished());
    EXPECT_EQ(ghost.Events(), (std::vector<std::string>{"update:online:false:1", "complete"}));
}

TEST_F(ScriptVMDeviceTest, WaitsSeeTheDeviceLeaveAndReturn)
{
    ASSERT_TRUE(net.Start());
    TempFolder package;
    ScriptRun run(net.guids[0]);
    ASSERT_TRUE(run.Start(package, R"(
        SendProgressToClient(1, 'online:' + WaitForOnline(5));
        SendProgressToClient(2, 'offline:' + WaitForOffline(60));
        SendProgressToClient(3, 'back:' + WaitForOnline(0));
        MarkForResume();
    )"));
    ASSERT_TRUE(WaitUntil([&] { return run.Has("update:online:true:1"); }));
    net.nodes[0]->process.Kill();
    ASSERT_TRUE(WaitUntil([&] { return run.Has("update:offline:true:2"); }, 60));
    // The device comes back on its port, from a new process.
    const uint16_t port = net.nodes[0]->port;
    net.nodes[0] = std::make_unique<Node>("gw", "FwA", 40);
    net.nodes[0]->port = port;
    net.nodes[0]->conf = CommonConf(port, "FwA", 40);
    ASSERT_TRUE(net.nodes[0]->Start());
    ASSERT_TRUE(run.Finished(90));
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"update:online:true:1", "update:offline:true:2",
                                                      "update:back:true:3", "complete"}));
    const auto copy = data.Path() / "qcvgtwy" / ConfigManager::GetInstance()->GetGatewayGuid() / net.guids[0];
    EXPECT_EQ(ReadFileText(copy / "upgrade.js"), ReadFileText(package.Path() / "upgrade.js"));
}

} // namespace
