// "downloadfile" end to end: a WebSocket client asks the gateway, the
// gateway fetches from a file server on loopback and puts the file onto
// real qntldev devices, one of them a hub that imports what it gets.
#include "cloud/testsupport/HttpsTestServer.h"
#include "core/ConfigManager.h"
#include "core/HubDevice.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kGatewayGuid = "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}";

std::string FileContent(std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('0' + (i * 31 + i / 101) % 70);
    return content;
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Two plain devices (70, 71) and two hubs (72, 73).
class GatewayDownloadFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            nodes.push_back(std::make_unique<DeviceNode>("DlDev" + std::to_string(i), 70 + i));
            if (i >= 2)
                nodes.back()->conf += "log-level = debug\n";
            if (i >= 2)
                nodes.back()->Edit([](Json::Value& root) {
                    root["configuration"]["device"]["classname"][".value"] = HubClassName;
                });
            ASSERT_TRUE(nodes.back()->Start()) << nodes.back()->process.Output();
        }
        std::vector<const Node*> devices;
        for (const auto& node : nodes)
            devices.push_back(node.get());
        Json::Value root = ParseDocument(GatewayDocument(data.Path(), devices, port).text);
        root["gateway"]["filedownload"][".kind"] = "obj";
        root["gateway"]["filedownload"]["blocksize"] = Param("8192");
        host = std::make_unique<GatewayTestHost>(SettingsStore::DocumentText{Compact(root)});
        ASSERT_TRUE(host->Start([this] {
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            ConfigManager::GetInstance()->SetGatewayRegistered(true);
            cloud = std::make_unique<CloudRecorder>();
        }));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(WaitUntil([&] {
                auto device = host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid(i));
                return device && device->IsConnected() &&
                       device->GetDeviceInfo().className == (i >= 2 ? HubClassName : std::string("kel.zorva.unit740"));
            })) << "device " << i;
        client = std::make_unique<WsTestClient>(port, 60);
    }

    void TearDown() override
    {
        if (HasFailure() && host)
            for (const auto& entry : host->log.Entries())
                std::cout << "log " << entry.level << " " << entry.text.substr(0, 300) << "\n";
        client.reset();
        host.reset();
        cloud.reset();
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
    }

    static Json::Value ParseDocument(const std::string& text)
    {
        Json::Value root;
        std::istringstream in(text);
        in >> root;
        return root;
    }
    static Json::Value Param(const std::string& value)
    {
        Json::Value p;
        p[".kind"] = "param";
        p[".type"] = "string";
        p[".value"] = value;
        return p;
    }

    std::string Guid(int i) const { return nodes[i]->Guid(70 + i); }
    std::filesystem::path Storage(int i) const { return nodes[i]->process.Dir() / "storage"; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.Port()) + path; }

    static std::string Request(const Json::Value& data)
    {
        Json::Value request;
        request["type"] = "downloadfile";
        request["correlationid"] = "corr-7";
        request["data"] = data;
        return Compact(request);
    }
    static Json::Value Entry(const std::string& url, const std::string& dstpath, const std::vector<std::string>& ids)
    {
        Json::Value entry;
        entry["url"] = url;
        entry["dstpath"] = dstpath;
        for (const std::string& id : ids)
            entry["deviceid"].append(id);
        return entry;
    }

    // Every reply up to and including the first that is not status 1 (the
    // first reply, the in-progress one, aside).
    std::vector<Json::Value> ReadUntilFinal()
    {
        std::vector<Json::Value> replies;
        for (;;) {
            replies.push_back(client->ReadJson());
            const Json::Value& last = replies.back();
            if (last.isNull() || (replies.size() > 1 && last["status"] != 1))
                return replies;
        }
    }

    // The next reply is the version's: nothing more came for the download.
    void ExpectNothingMore()
    {
        const Json::Value next = client->Ask(R"({"type":"version"})");
        EXPECT_EQ(next["command"], "version") << Compact(next);
    }

    bool DownloadsGone() const
    {
        const auto root = data.Path() / "qcvgtwy";
        return !std::filesystem::exists(root) || std::filesystem::is_empty(root);
    }

    unsigned short port = GatewayTestHost::FreePort();
    TempFolder data;
    std::vector<std::unique_ptr<DeviceNode>> nodes;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<CloudRecorder> cloud;
    std::unique_ptr<WsTestClient> client;
    const std::string file = FileContent(90000);
    HttpsTestServer server{nullptr, "", [this](const HttpsTestServer::Request& request) {
                               if (request.target() == "/show.bin")
                                   return HttpsTestServer::Respond(200, file);
                               return HttpsTestServer::Respond(404, "no such file", "Not Found");
                           }};
};

void ExpectInProgress(const Json::Value& reply)
{
    EXPECT_EQ(reply["command"], "downloadfile") << Compact(reply);
    EXPECT_EQ(reply["status"], 1);
    EXPECT_EQ(reply["message"], "File Transfer In Progress");
    EXPECT_EQ(reply["data"]["correlationid"], "corr-7");
}

TEST_F(GatewayDownloadFile, OneFileToTwoDevicesGivesProgressForBothThenOneFinalReply)
{
    Json::Value data(Json::arrayValue);
    data.append(Entry(Url("/show.bin"), "show.bin", {Guid(0), Guid(1)}));
    client->Send(Request(data));
    const std::vector<Json::Value> replies = ReadUntilFinal();
    ASSERT_GE(replies.size(), 4u);
    ExpectInProgress(replies[0]);
    std::set<std::string> reporting;
    for (std::size_t i = 1; i + 1 < replies.size(); ++i) {
        EXPECT_EQ(replies[i]["correlationid"], "corr-7");
        EXPECT_EQ(replies[i]["message"]["url"], Url("/show.bin"));
        reporting.insert(replies[i]["message"]["deviceid"].asString());
    }
    EXPECT_EQ(reporting, (std::set<std::string>{Guid(0), Guid(1)}));
    const Json::Value& final = replies.back();
    EXPECT_EQ(final["status"], 0) << Compact(final);
    EXPECT_EQ(final["command"], "downloadfile");
    EXPECT_EQ(final["correlationid"], "corr-7");
    ASSERT_EQ(final["message"].size(), 2u);
    for (const Json::Value& result : final["message"])
        EXPECT_EQ(result["message"], "Success");
    EXPECT_TRUE(ReadFileText(Storage(0) / "show.bin") == file);
    EXPECT_TRUE(ReadFileText(Storage(1) / "show.bin") == file);
    EXPECT_TRUE(DownloadsGone());
    ExpectNothingMore();
}

// A hub target: its import begins before the transfer and ends after it,
// on that hub alone, and the request has one final reply.
TEST_F(GatewayDownloadFile, AHubTargetBracketsTheTransferWithItsImport)
{
    const std::size_t mark2 = nodes[2]->Mark();
    const std::size_t mark3 = nodes[3]->Mark();
    Json::Value data(Json::arrayValue);
    data.append(Entry(Url("/show.bin"), "import.bin", {Guid(3)}));
    client->Send(Request(data));
    const std::vector<Json::Value> replies = ReadUntilFinal();
    ASSERT_GE(replies.size(), 3u);
    ExpectInProgress(replies[0]);
    for (std::size_t i = 1; i + 1 < replies.size(); ++i)
        EXPECT_EQ(replies[i]["message"]["deviceid"], Guid(3)) << Compact(replies[i]);
    EXPECT_EQ(replies.back()["status"], 0) << Compact(replies.back());
    ASSERT_EQ(replies.back()["message"].size(), 1u);
    EXPECT_EQ(replies.back()["message"][0]["message"], "Success");
    EXPECT_TRUE(ReadFileText(Storage(3) / "import.bin") == file);
    ExpectNothingMore();
    // The hub's own record of what it read: begin, the transfer, end.
    const std::string begin = R"("arguments":"begin","command":"lximport")";
    const std::string finish = R"("arguments":"end","command":"lximport")";
    ASSERT_TRUE(WaitUntil([&] { return nodes[3]->Since(mark3).find(finish) != std::string::npos; }, 10));
    const std::string seen = nodes[3]->Since(mark3);
    EXPECT_LT(seen.find(begin), seen.find("Received putfile"));
    EXPECT_LT(seen.find("Received putfile"), seen.find(finish));
    // Requests end with the path; the device's answers go on after it.
    const std::string request = R"("command":"lximport","path":"/"})";
    EXPECT_EQ(Occurrences(seen, request), 2u);
    EXPECT_EQ(Occurrences(nodes[2]->Since(mark2), request), 0u)
        << "the other hub got the import step";
}

// The gateway's own id means one hub, the first connected one, not every
// hub: still one final reply.
TEST_F(GatewayDownloadFile, TheGatewaysOwnIdImportsOnOneHubWithOneFinalReply)
{
    const std::size_t mark2 = nodes[2]->Mark();
    const std::size_t mark3 = nodes[3]->Mark();
    Json::Value data(Json::arrayValue);
    data.append(Entry(Url("/show.bin"), "own.bin", {kGatewayGuid}));
    client->Send(Request(data));
    const std::vector<Json::Value> replies = ReadUntilFinal();
    ASSERT_GE(replies.size(), 2u);
    ExpectInProgress(replies[0]);
    EXPECT_EQ(replies.back()["status"], 0) << Compact(replies.back());
    ASSERT_EQ(replies.back()["message"].size(), 1u);
    const std::string hub = replies.back()["message"][0]["deviceid"].asString();
    EXPECT_TRUE(hub == Guid(2) || hub == Guid(3)) << hub;
    EXPECT_TRUE(ReadFileText(Storage(hub == Guid(2) ? 2 : 3) / "own.bin") == file);
    EXPECT_FALSE(std::filesystem::exists(Storage(hub == Guid(2) ? 3 : 2) / "own.bin"));
    ExpectNothingMore();
    const std::string request = R"("command":"lximport","path":"/"})";
    EXPECT_EQ(Occurrences(nodes[2]->Since(mark2), request) + Occurrences(nodes[3]->Since(mark3), request), 2u);
    EXPECT_EQ(Occurrences((hub == Guid(2) ? nodes[2]->Since(mark2) : nodes[3]->Since(mark3)), request), 2u);
}

TEST_F(GatewayDownloadFile, FailuresReachTheFinalReplyWithStatusTwo)
{
    std::ofstream(this->data.File("local.bin")) << "the gateway's own file";
    Json::Value data(Json::arrayValue);
    data.append(Entry(Url("/absent.bin"), "a.bin", {Guid(0)}));
    data.append(Entry("file://" + this->data.File("local.bin"), "b.bin", {Guid(1)}));
    client->Send(Request(data));
    const std::vector<Json::Value> replies = ReadUntilFinal();
    ASSERT_EQ(replies.size(), 2u);
    ExpectInProgress(replies[0]);
    EXPECT_EQ(replies[1]["status"], 2);
    std::set<std::string> messages;
    for (const Json::Value& result : replies[1]["message"])
        messages.insert(result["message"].asString());
    EXPECT_EQ(messages, (std::set<std::string>{"no such file", "Invalid file url or unhandled scheme"}));
    EXPECT_FALSE(std::filesystem::exists(Storage(1) / "b.bin"));
    EXPECT_TRUE(DownloadsGone());
}

TEST_F(GatewayDownloadFile, AnEmptyListGetsItsFinalReplyAtOnce)
{
    client->Send(Request(Json::Value(Json::arrayValue)));
    ExpectInProgress(client->ReadJson());
    const Json::Value final = client->ReadJson();
    EXPECT_EQ(final["status"], 0) << Compact(final);
    EXPECT_EQ(final["message"], Json::Value(Json::arrayValue));
    EXPECT_EQ(final["correlationid"], "corr-7");
}

TEST_F(GatewayDownloadFile, MalformedRequestsAreRefusedAsInvalidData)
{
    for (const char* text : {
             R"({"type":"downloadfile","data":[]})",
             R"({"type":"downloadfile","correlationid":"c","data":{}})",
             R"({"type":"downloadfile","correlationid":"c","data":[{"url":"http://h/x","dstpath":"x","deviceid":[]}]})",
             R"({"type":"downloadfile","correlationid":"c","data":[{"url":"http://h/x","dstpath":"x","deviceid":[""]}]})",
             R"({"type":"downloadfile","correlationid":"c","data":[{"url":7,"dstpath":"x","deviceid":["a"]}]})",
             R"({"type":"downloadfile","correlationid":"c","data":[{"url":"http://h/x","deviceid":["a"]}]})",
         }) {
        SCOPED_TRACE(text);
        const Json::Value reply = client->Ask(text);
        EXPECT_EQ(reply["status"], 5) << Compact(reply);
        EXPECT_EQ(reply["message"], "Invalid Data");
    }
    EXPECT_EQ(server.Requests().size(), 0u);
}

} // namespace
