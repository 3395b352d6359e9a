// A firmware upgrade that its script marked for resumption goes on after the
// gateway starts again: the cloud asks over the broker, the script marks and
// the gateway goes down mid-run; a new gateway on the same data folder runs
// the pending copy once its link to the broker is up, with Resuming() true,
// and removes the copy afterwards.
#include "cloud/testsupport/HttpsTestServer.h"
#include "deploy/testsupport/SignedPackage.h"
#include "core/ConfigManager.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"
#include "entry/testsupport/BrokerCloud.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace {

const std::string GatewayGuid = "1b2c3d4e-5f60-4b7c-8d9e-0f1a2b3c4d5e";

Json::Value Param(const std::string& value)
{
    Json::Value p;
    p[".kind"] = "param";
    p[".type"] = "string";
    p[".value"] = value;
    return p;
}

// A registered gateway: both streams on the test broker, the package key,
// the data folder and a route to the device.
SettingsStore::DocumentText Settings(const TempFolder& data, const Node& device, int amqpPort,
                                     const std::string& publicKey)
{
    std::vector<SettingsStore::Setting> settings = {
        {"/gateway/datapath", data.Path().string()},
        {"/configuration/device/name", "ResumeGateway"},
        {"/configuration/device/guid", GatewayGuid},
        {"/configuration/device/version", "4.2.0"},
        {"/gateway/connectioninfo/webendpointport", std::to_string(GatewayTestHost::FreePort())},
    };
    for (SettingsStore::Setting& setting : BrokerLinkSettings(amqpPort, "sys-resume", "ten-resume"))
        settings.push_back(std::move(setting));
    Json::Value root;
    std::istringstream(SettingsStore::Document(settings)) >> root;
    root["gateway"]["crypto"][".kind"] = "obj";
    root["gateway"]["crypto"]["publickey"] = Param(publicKey);
    root["gateway"]["crypto"]["algorithm"] = Param("RS256");
    root["configuration"]["network"][".kind"] = "obj";
    root["configuration"]["network"]["routes"] = StaticRoutes({device.port});
    return {Compact(root)};
}

// The gateway's log, a line an entry, for a failure's message.
std::string LogText(const GatewayTestHost& host)
{
    std::string text;
    for (const std::string& line : host.log.Texts())
        text += line + "\n";
    return text;
}

bool Connected(GatewayTestHost& host, const std::string& guid)
{
    auto device = host.Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(guid);
    return device && device->IsConnected();
}

TEST(GatewayUpgradeResume, MarkedUpgradeResumesAfterTheGatewayStartsAgain)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SignedPackage signer;
    TempFolder data;
    TempFolder packages;
    // The first run marks itself and then waits for a drop that never comes;
    // the resumed run reports and ends.
    signer.Write(packages.File("fw.zip"),
                 {{"upgrade.js", R"(
                     if (Resuming()) {
                         SendProgressToClient(70, 'resumed');
                         ProgressEnd(true, 'resumed upgrade complete');
                     } else {
                         MarkForResume();
                         SendProgressToClient(40, 'marked');
                         WaitForOffline(0);
                     }
                 )"},
                  {"bin/fw.bin", std::string(1000, 'f')}},
                 "3.0.0");
    const std::string package = ReadFileText(packages.File("fw.zip"));
    HttpsTestServer server{nullptr, "", [&package](const HttpsTestServer::Request& request) {
                               if (request.target() == "/fw.zip")
                                   return HttpsTestServer::Respond(200, package);
                               return HttpsTestServer::Respond(404, "no such file", "Not Found");
                           }};
    DeviceNode device("ResumeDev", 78);
    ASSERT_TRUE(device.Start()) << device.process.Output();
    const std::string deviceGuid = device.Guid(78);
    const SettingsStore::DocumentText settings = Settings(data, device, broker->Port(), signer.PublicKey());
    const auto discoSend = [](GatewayTestHost& host) {
        return [&host] { host.Engine().GetDiscoveryService()->SetDiscoSend(true); };
    };

    std::optional<GatewayTestHost> host;
    host.emplace(settings);
    ASSERT_TRUE(host->Start(discoSend(*host)));
    CloudSide cloud(broker->Port());
    ASSERT_TRUE(cloud.Open());
    ASSERT_TRUE(cloud.WaitFor("gatewayversion", 60));
    ASSERT_TRUE(WaitUntil([&] { return Connected(*host, deviceGuid); }, 60));

    Json::Value request;
    request["type"] = "firmwareupgrade";
    request["correlationid"] = "corr-resume";
    Json::Value entry;
    entry["deviceid"].append(deviceGuid);
    entry["firmwareurl"] = "http://127.0.0.1:" + std::to_string(server.Port()) + "/fw.zip";
    request["data"]["upgradedetails"].append(entry);
    ASSERT_TRUE(cloud.Command(Compact(request)));
    const auto marked = cloud.WaitFor(
        "firmwareupgrade", [](const Json::Value& m) { return m["message"] == "marked"; }, 60);
    ASSERT_TRUE(marked);
    EXPECT_EQ((*marked)["correlationid"], "corr-resume");
    const auto pending = data.Path() / "qcvgtwy" / GatewayGuid / deviceGuid;
    ASSERT_TRUE(std::filesystem::exists(pending / "upgrade.js"));

    // The gateway goes down in the middle of the run; the copy stays.
    host.reset();
    ASSERT_TRUE(std::filesystem::exists(pending / "upgrade.js"));

    host.emplace(settings);
    ASSERT_TRUE(host->Start(discoSend(*host)));
    const auto resumed = cloud.WaitFor(
        "firmwareupgrade", [](const Json::Value& m) { return m["message"] == "resumed"; }, 90);
    ASSERT_TRUE(resumed) << "seen: " << cloud.seen.size() << "\n" << LogText(*host);
    EXPECT_EQ((*resumed)["progress"], 70);
    EXPECT_EQ((*resumed)["deviceid"][0], deviceGuid);
    const auto done = cloud.WaitFor(
        "firmwareupgrade", [](const Json::Value& m) { return m["progress"] == 100; }, 60);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["status"], 0) << Compact(*done);
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(pending); }, 30));
}

} // namespace
