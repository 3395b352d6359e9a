// "firmwareupgrade" end to end: a WebSocket client asks the gateway, the
// gateway fetches a signed package from a file server on loopback and runs
// its script against real qntldev devices.
#include "cloud/testsupport/HttpsTestServer.h"
#include "deploy/testsupport/SignedPackage.h"
#include "core/ConfigManager.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "entry/GatewayEntry.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/PackageGatewayTest.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace {

class GatewayFirmwareUpgrade : public PackageGatewayTest {
protected:
    GatewayFirmwareUpgrade() : PackageGatewayTest("FwDev", 74, 120) {}
    void SetUp() override
    {
        PackageGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        signer.Write(packages.File("fw.zip"), {{"upgrade.js", script}, {"bin/fw.bin", image}}, "3.0.0");
        package = ReadFileText(packages.File("fw.zip"));
    }

    std::string Request(const std::vector<std::string>& ids) const
    {
        Json::Value request;
        request["type"] = "firmwareupgrade";
        request["correlationid"] = "corr-fw";
        Json::Value entry;
        for (const std::string& id : ids)
            entry["deviceid"].append(id);
        entry["firmwareurl"] = "http://127.0.0.1:" + std::to_string(server.Port()) + "/fw.zip";
        request["data"]["upgradedetails"].append(entry);
        return Compact(request);
    }

    const std::string script = R"(
        CreateProgressStep(10, 'Transferring');
        CreateProgressStep(10, 'Waiting for the others');
        CheckProgress();
        if (!TransferFile('bin/fw.bin', 'fw.bin', 60)) throw new Error('transfer failed');
        CheckProgress();
        if (!WaitForAll(60)) throw new Error('not all devices');
        ProgressEnd(true, 'Upgrade complete');
    )";
    const std::string image = std::string(200000, 'i');
    std::string package;
    HttpsTestServer server{nullptr, "", [this](const HttpsTestServer::Request& request) {
                               if (request.target() == "/fw.zip")
                                   return HttpsTestServer::Respond(200, package);
                               return HttpsTestServer::Respond(404, "no such file", "Not Found");
                           }};
};

TEST_F(GatewayFirmwareUpgrade, TwoDevicesShowDownloadThenScriptProgressThenHundred)
{
    const Json::Value first = client->Ask(Request({Guid(0), Guid(1)}));
    EXPECT_EQ(first["status"], 1) << Compact(first);
    EXPECT_EQ(first["message"], "Processing") << Compact(first);
    EXPECT_EQ(first["correlationid"], "corr-fw") << Compact(first);

    // A device of the running job is refused for a second one.
    const Json::Value busy = client->Ask(Request({Guid(1)}));
    EXPECT_EQ(busy["status"], 5) << Compact(busy);
    EXPECT_EQ(busy["message"], "Invalid Request : Some or all device from the request is already updating");

    std::map<std::string, std::vector<int>> progress;
    int finished = 0;
    while (finished < 2) {
        const Json::Value m = client->ReadJson();
        ASSERT_FALSE(m.isNull()) << "no more messages";
        if (m["type"] != "firmwareupgrade")
            continue;
        EXPECT_EQ(m["correlationid"], "corr-fw") << Compact(m);
        ASSERT_EQ(m["status"], 0) << Compact(m);
        for (const Json::Value& id : m["deviceid"])
            progress[id.asString()].push_back(m["progress"].asInt());
        if (m["progress"] == 100)
            ++finished;
    }
    for (int i = 0; i < 2; ++i) {
        const std::vector<int>& p = progress[Guid(i)];
        ASSERT_GE(p.size(), 3u) << Guid(i);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << Guid(i);
        EXPECT_NE(std::find(p.begin(), p.end(), 20), p.end()) << "download ends at 20";
        EXPECT_NE(std::find(p.begin(), p.end(), 60), p.end()) << "first step ends at 60";
        EXPECT_EQ(p.back(), 100);
        EXPECT_EQ(ReadFileText(nodes[i]->process.Dir() / "storage" / "fw.bin"), image);
    }
    // The job's work folder (request id + "_0") goes once it has finished.
    EXPECT_TRUE(WaitUntil([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(data.Path() / "qcvgtwy", error))
            if (entry.path().filename().string().ends_with("_0"))
                return false;
        return true;
    }));
}

TEST_F(GatewayFirmwareUpgrade, HostUpgradeReportsThroughItsProgressFunction)
{
    std::mutex lock;
    std::map<std::string, std::vector<int>> progress;
    std::vector<std::string> errors;
    auto record = [&](std::string text) {
        Json::Value m;
        std::istringstream(text) >> m;
        std::lock_guard<std::mutex> guard(lock);
        if (m.isMember("error"))
            errors.push_back(text);
        else
            progress[m["device_id"].asString()].push_back(m["progress"].asInt());
    };
    ASSERT_TRUE(QCVGW_FWUprade({Guid(0), Guid(1)}, "file://" + packages.File("fw.zip"), record));
    // A device of the running upgrade is refused for another one.
    EXPECT_FALSE(QCVGW_FWUprade({Guid(1)}, "file://" + packages.File("fw.zip"), record));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return !progress[Guid(0)].empty() && progress[Guid(0)].back() == 100 && !progress[Guid(1)].empty() &&
               progress[Guid(1)].back() == 100;
    }, 60));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The transfer step ends at 60, then the end at 100. A transfer slower
    // than a report slice is reported on the way too, each estimate between
    // the download's 20 and the step's 60.
    const std::vector<int>& reported = progress[Guid(0)];
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(std::vector<int>(reported.end() - 2, reported.end()), (std::vector<int>{60, 100}));
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    for (auto estimate = reported.begin(); estimate != reported.end() - 2; ++estimate)
        EXPECT_TRUE(*estimate > 20 && *estimate < 60) << *estimate;
    // Once finished the devices are free again.
    EXPECT_TRUE(WaitUntil([&] { return QCVGW_FWUprade({}, "file://" + packages.File("none.zip"), record); }));
}

} // namespace
