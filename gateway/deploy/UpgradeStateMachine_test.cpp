#include "deploy/UpgradeStateMachine.h"

#include "cloud/IClientConnection.h"
#include "deploy/testsupport/SignedPackage.h"
#include "core/ConfigManager.h"
#include "core/GatewayUtils.h"
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
    return value;
}

// Messages of either channel, from whichever thread they came.
class Messages : public IClientConnection {
public:
    bool Send(const Json::Value& message) override
    {
        Add(message);
        return true;
    }
    void SendText(const std::string&, const Json::Value& message) override { Add(message); }
    void Add(const Json::Value& message)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _all.push_back(message);
    }
    std::vector<Json::Value> All()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _all;
    }
    // The progress values of one device, in order (the download's are sent
    // for every device).
    std::vector<int> Progress(const std::string& device, const char* key)
    {
        std::vector<int> out;
        for (const Json::Value& m : All()) {
            if (!m.isMember("progress"))
                continue;
            const Json::Value& id = m[key];
            bool mine = id.isString() ? id.asString() == device : false;
            for (const Json::Value& entry : id.isArray() ? id : Json::Value(Json::arrayValue))
                mine = mine || entry.asString() == device;
            if (mine)
                out.push_back(m["progress"].asInt());
        }
        return out;
    }

private:
    std::mutex _lock;
    std::vector<Json::Value> _all;
};

Json::Value DeviceArrayOf(const std::string& id)
{
    Json::Value array(Json::arrayValue);
    array.append(id);
    return array;
}

class UpgradeStateMachineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { signer = std::make_unique<SignedPackage>(); }
    static void TearDownTestSuite() { signer.reset(); }

    std::string Package(const std::string& script, const std::string& version = "1.0.0")
    {
        const std::string path = packages.File("fw" + std::to_string(++count) + ".zip");
        signer->Write(path, {{"upgrade.js", script}, {"bin/fw.bin", std::string(30000, 'u')}}, version);
        return path;
    }

    static std::unique_ptr<SignedPackage> signer;
    TempFolder data;
    TempFolder packages;
    int count = 0;
    DeviceNetwork net{{"UpA", "UpB"},
                      {{"/gateway/datapath", data.Path().string()},
                       {"/gateway/crypto/publickey", signer->PublicKey()},
                       {"/gateway/crypto/algorithm", "RS256"}}};
};
std::unique_ptr<SignedPackage> UpgradeStateMachineTest::signer;

TEST_F(UpgradeStateMachineTest, HostJobReportsScriptStepsThenHundredPerDevice)
{
    ASSERT_TRUE(net.Start());
    const std::string url = "file://" + Package(R"(
        CreateProgressStep(10, 'Transferring');
        CreateProgressStep(10, 'Finishing');
        CheckProgress();
        if (!TransferFile('bin/fw.bin', 'fw.bin', 60)) throw new Error('transfer failed');
        CheckProgress();
        if (!WaitForAll(60)) throw new Error('not all devices');
        CheckProgress();
        ProgressEnd(true, 'Upgrade complete');
    )");
    auto messages = std::make_shared<Messages>();
    std::atomic<bool> finished{false};
    auto job = std::make_shared<UpgradeStateMachine>();
    ASSERT_TRUE(job->StartForHost(net.guids, url, [&](std::string text) { messages->Add(Parse(text)); },
                                  [&] { finished = true; }));
    // No script passes the barrier before both reach it: until one reports
    // 100, every device of the job reads as upgrading, its script being
    // made and started included.
    std::vector<std::string> notUpgrading;
    const auto anyAtHundred = [&] {
        for (const std::string& guid : net.guids)
            for (int progress : messages->Progress(guid, "device_id"))
                if (progress == 100)
                    return true;
        return false;
    };
    while (!anyAtHundred() && !finished)
        for (const std::string& guid : net.guids)
            if (!job->IsDeviceUpgrading(guid) && !anyAtHundred() && notUpgrading.size() < 10)
                notUpgrading.push_back(guid);
    EXPECT_TRUE(notUpgrading.empty()) << notUpgrading.front();
    ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, 120));
    for (const std::string& guid : net.guids) {
        // A local file is taken at once, without download steps; the two
        // script steps then end at 60 and 100, and ProgressEnd says 100.
        EXPECT_EQ(messages->Progress(guid, "device_id"), (std::vector<int>{60, 100, 100})) << guid;
    }
    for (const Json::Value& m : messages->All())
        EXPECT_FALSE(m.isMember("error")) << JsonToText(m);
    EXPECT_FALSE(job->IsDeviceUpgrading(net.guids[0]));
    EXPECT_FALSE(std::filesystem::exists(data.Path() / "qcvgtwy" / job->RequestId()));
}

TEST_F(UpgradeStateMachineTest, WaitForAllTimeOutNamesTheMissingDevice)
{
    ASSERT_TRUE(net.Start());
    LogCapture log(ABS_INFO);
    // The second device never reaches the barrier while the first waits.
    const std::string url = "file://" + Package(R"(
        if (!TransferFile('bin/fw.bin', 'fw.bin', 60)) { WaitForOnline(5); ProgressEnd(false, 'no transfer'); }
        else if (WaitForAll(1)) ProgressEnd(true, 'done');
        else ProgressEnd(false, 'barrier failed');
    )");
    auto messages = std::make_shared<Messages>();
    std::atomic<bool> finished{false};
    auto job = std::make_shared<UpgradeStateMachine>();
    // The second id is no device: its transfer fails, and its script waits
    // past the barrier's time-out before it ends.
    const std::string ghost = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a97}";
    ASSERT_TRUE(job->StartForHost({net.guids[0], ghost}, url, [&](std::string text) { messages->Add(Parse(text)); },
                                  [&] { finished = true; }));
    ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, 120));
    std::vector<std::string> errors;
    for (const Json::Value& m : messages->All())
        if (m.isMember("error"))
            errors.push_back(m["device_id"].asString() + ":" + m["error"].asString());
    EXPECT_EQ(errors, (std::vector<std::string>{net.guids[0] + ":barrier failed", ghost + ":no transfer"}));
    EXPECT_TRUE(log.Has(ABS_INFO, "FWUPGRADE: Wait for all Failed: Devices not completed task are: " + ghost + ","));
}

TEST_F(UpgradeStateMachineTest, FailedJobsFinishOnBothChannels)
{
    ASSERT_TRUE(net.Start());
    struct Case {
        std::string name;
        std::string url;
        int status;
    };
    std::ofstream(packages.File("broken.zip")) << "not a zip";
    const std::string good = Package("ProgressEnd(true, 'x');");
    const Case cases[] = {
        {"not a zip", "file://" + packages.File("broken.zip"), 1},
        {"missing", "file://" + packages.File("none.zip"), -1},
    };
    for (const Case& c : cases) {
        auto messages = std::make_shared<Messages>();
        std::atomic<bool> finished{false};
        auto job = std::make_shared<UpgradeStateMachine>();
        ASSERT_TRUE(job->StartForHost(net.guids, c.url, [&](std::string text) { messages->Add(Parse(text)); },
                                      [&] { finished = true; }) ||
                    finished.load())
            << c.name;
        ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, 60)) << c.name;
        EXPECT_FALSE(job->IsDeviceUpgrading(net.guids[0])) << c.name;
        ASSERT_FALSE(messages->All().empty()) << c.name;
        EXPECT_TRUE(messages->All().back().isMember("error")) << c.name;
    }
    // The client channel refuses "file" URLs: the job fails and finishes.
    auto client = std::make_shared<Messages>();
    std::atomic<bool> finished{false};
    auto job = std::make_shared<UpgradeStateMachine>();
    FirmwareUpgradeRequest request{net.guids, "file://" + good, "req7_0", "corr-7", false};
    job->Start(request, client, [&] { finished = true; });
    ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, 60));
    ASSERT_FALSE(client->All().empty());
    const Json::Value last = client->All().back();
    EXPECT_EQ(last["type"].asString(), "firmwareupgrade");
    EXPECT_EQ(last["correlationid"].asString(), "corr-7");
    EXPECT_NE(last["status"].asInt(), 0);
    EXPECT_EQ(last["deviceid"].size(), 2u);
}

TEST_F(UpgradeStateMachineTest, PendingCopyIsResumedOnceAndRemovedAfterwards)
{
    ASSERT_TRUE(net.Start());
    LogCapture log(ABS_INFO);
    const auto root = data.Path() / "qcvgtwy" / ConfigManager::GetInstance()->GetGatewayGuid();
    // A copy whose script was changed after signing is not run.
    const auto forged = root / "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a96}";
    std::filesystem::create_directories(forged);
    ASSERT_TRUE(ExtractZipArchive(Package("ProgressEnd(true, 'forged');"), forged.string()));
    std::ofstream(forged / "upgrade.js") << "ProgressEnd(true, 'changed');";
    auto idle = std::make_shared<UpgradeStateMachine>();
    idle->ResumePendingUpgrade(std::make_shared<Messages>());
    EXPECT_TRUE(log.Has(ABS_INFO, "FWUPGRADE: no pending upgrade"));

    const auto pending = root / net.guids[0];
    std::filesystem::create_directories(pending);
    ASSERT_TRUE(ExtractZipArchive(Package("SendProgressToClient(50, 'resuming:' + Resuming());"
                                          "WaitForAll(30); ProgressEnd(true, 'done');"),
                                  pending.string()));
    auto client = std::make_shared<Messages>();
    auto job = std::make_shared<UpgradeStateMachine>();
    job->ResumePendingUpgrade(client);
    // A second connection while the first run goes on does not start another.
    auto second = std::make_shared<Messages>();
    std::make_shared<UpgradeStateMachine>()->ResumePendingUpgrade(second);
    job.reset();
    ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(pending); }, 60));
    std::vector<std::string> texts;
    for (const Json::Value& m : client->All()) {
        texts.push_back(m["message"].asString() + ":" + std::to_string(m["progress"].asInt()));
        EXPECT_EQ(m["correlationid"].asString(), "");
        EXPECT_EQ(m["deviceid"], DeviceArrayOf(net.guids[0]));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"resuming:true:50", "done:100"}));
    EXPECT_TRUE(second->All().empty());
    EXPECT_TRUE(std::filesystem::exists(forged / "upgrade.js"));
}

TEST_F(UpgradeStateMachineTest, PendingCopyWaitsWhileAnotherJobUpgradesTheDevice)
{
    ASSERT_TRUE(net.Start());
    LogCapture log(ABS_INFO);
    // A host job whose script waits until it is stopped.
    std::atomic<bool> finished{false};
    auto host = std::make_shared<UpgradeStateMachine>();
    ASSERT_TRUE(host->StartForHost({net.guids[0]}, "file://" + Package("WaitForOffline(0); ProgressEnd(true, 'x');"),
                                   [](std::string) {}, [&] { finished = true; }));
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("FWUPGRADE: WaitForOffline started"); }, 30));
    EXPECT_TRUE(UpgradeStateMachine::IsDeviceUpgradingAnywhere(net.guids[0]));
    EXPECT_FALSE(UpgradeStateMachine::IsDeviceUpgradingAnywhere(net.guids[1]));

    const auto pending = data.Path() / "qcvgtwy" / ConfigManager::GetInstance()->GetGatewayGuid() / net.guids[0];
    std::filesystem::create_directories(pending);
    ASSERT_TRUE(ExtractZipArchive(Package("ProgressEnd(true, 'resumed');"), pending.string()));
    auto client = std::make_shared<Messages>();
    std::make_shared<UpgradeStateMachine>()->ResumePendingUpgrade(client);
    EXPECT_TRUE(log.Contains("is already upgrading, its pending upgrade waits"));
    EXPECT_TRUE(client->All().empty());
    EXPECT_TRUE(std::filesystem::exists(pending / "upgrade.js"));

    // Once that job is over, the next connection resumes the copy.
    host->Stop();
    ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, 60));
    EXPECT_FALSE(UpgradeStateMachine::IsDeviceUpgradingAnywhere(net.guids[0]));
    std::make_shared<UpgradeStateMachine>()->ResumePendingUpgrade(client);
    ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(pending); }, 60));
    ASSERT_FALSE(client->All().empty());
    EXPECT_EQ(client->All().back()["message"].asString(), "resumed");
}

} // namespace
