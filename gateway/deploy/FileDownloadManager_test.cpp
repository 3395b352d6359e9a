#include "deploy/FileDownloadManager.h"

#include "deploy/DownloadManager.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "core/HubDevice.h"
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Content(std::size_t size, char seed)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>(seed + (i * 13 + i / 97) % 53);
    return content;
}

std::string Bare(const std::string& guid)
{
    return guid.substr(1, guid.size() - 2);
}

// What the manager reported, from whichever thread it came.
class Reports {
public:
    void Add(const Json::Value& message, int32_t status)
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (status == FileDownloadManager::ProgressStatus) {
            if (!_finals.empty())
                ++_progressAfterFinal;
            _progress.push_back(message);
        } else {
            _finals.push_back({message, status});
        }
    }
    bool HasFinal()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return !_finals.empty();
    }
    std::vector<std::pair<Json::Value, int32_t>> Finals()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _finals;
    }
    std::vector<Json::Value> Progress()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _progress;
    }
    int ProgressAfterFinal()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _progressAfterFinal;
    }

private:
    std::mutex _lock;
    std::vector<Json::Value> _progress;
    std::vector<std::pair<Json::Value, int32_t>> _finals;
    int _progressAfterFinal = 0;
};

// Three qntldev devices (the third of the hub class) and a file server on
// loopback; the gateway's downloads go below its own data folder.
class FileDownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        net.nodes[2]->process.WriteFile(
            "Descriptor.json", [&] {
                Json::Value root;
                std::ifstream in(net.nodes[2]->process.Dir() / "Descriptor.json");
                in >> root;
                root["configuration"]["device"]["classname"][".value"] = HubClassName;
                return Json::writeString(Json::StreamWriterBuilder(), root);
            }());
        ASSERT_TRUE(net.Start());
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.Port()) + path; }

    static Json::Value Entry(const std::string& url, const std::string& dstpath, const std::vector<std::string>& ids)
    {
        Json::Value entry;
        entry["url"] = url;
        entry["dstpath"] = dstpath;
        entry["deviceid"] = Json::Value(Json::arrayValue);
        for (const std::string& id : ids)
            entry["deviceid"].append(id);
        return entry;
    }

    // Starts the request on the gateway's loop, as the handler does, and
    // waits for its final report.
    std::pair<Json::Value, int32_t> Run(const Json::Value& data)
    {
        net.OnLoop([&] {
            std::make_shared<FileDownloadManager>()->Start(
                data, [this](const Json::Value& message, int32_t status) { reports.Add(message, status); });
            return 0;
        });
        EXPECT_TRUE(WaitUntil([&] { return reports.HasFinal(); }, 60));
        // A second final report would come right behind the first.
        net.OnLoop([] { return 0; });
        EXPECT_EQ(reports.Finals().size(), 1u);
        return reports.Finals().empty() ? std::make_pair(Json::Value(), -1) : reports.Finals()[0];
    }

    // Nothing is left below the gateway's download folders.
    bool DownloadsGone() const
    {
        const auto root = data.Path() / "qcvgtwy";
        return !std::filesystem::exists(root) || std::filesystem::is_empty(root);
    }

    static std::set<std::string> Messages(const Json::Value& results)
    {
        std::set<std::string> messages;
        for (const Json::Value& result : results)
            messages.insert(result["message"].asString() + " @ " + result["deviceid"].toStyledString());
        return messages;
    }

    TempFolder data{"filedownload"};
    DeviceNetwork net{{"DlA", "DlB", "DlHub"},
                      {{"/gateway/filedownload/blocksize", "8192"}, {"/gateway/datapath", data.Path().string()}}};
    LogCapture log{ABS_INFO};
    const std::string file = Content(120000, 'A');
    HttpsTestServer server{nullptr, "", [this](const HttpsTestServer::Request& request) {
                               if (request.target() == "/files/show.bin?auth=t0ken")
                                   return HttpsTestServer::Respond(200, file);
                               return HttpsTestServer::Respond(404, "no such file", "Not Found");
                           }};
    Reports reports;
};

TEST_F(FileDownloadManagerTest, OneFileToTwoDevicesReportsBothThenOneFinalList)
{
    Json::Value request(Json::arrayValue);
    request.append(Entry(Url("/files/show.bin?auth=t0ken"), "show.bin", {net.guids[0], net.guids[1]}));
    const auto [results, status] = Run(request);
    EXPECT_EQ(status, FileDownloadManager::SuccessStatus);
    ASSERT_EQ(results.size(), 2u);
    std::set<std::string> devices;
    for (const Json::Value& result : results) {
        EXPECT_EQ(result["message"], "Success");
        EXPECT_EQ(result["url"], Url("/files/show.bin?auth=t0ken"));
        devices.insert(result["deviceid"].asString());
    }
    EXPECT_EQ(devices, (std::set<std::string>{net.guids[0], net.guids[1]}));
    EXPECT_TRUE(ReadFileText(net.Storage(0) / "show.bin") == file);
    EXPECT_TRUE(ReadFileText(net.Storage(1) / "show.bin") == file);

    std::set<std::string> reporting;
    for (const Json::Value& progress : reports.Progress()) {
        EXPECT_EQ(progress["url"], Url("/files/show.bin?auth=t0ken"));
        EXPECT_TRUE(progress["percentage"].isString());
        reporting.insert(progress["deviceid"].asString());
    }
    EXPECT_EQ(reporting, (std::set<std::string>{Bare(net.guids[0]), Bare(net.guids[1])}));
    EXPECT_EQ(reports.ProgressAfterFinal(), 0);
    EXPECT_TRUE(DownloadsGone());
    EXPECT_EQ(log.Count("t0ken"), 0u);
}

// A device that is not there, a URL that cannot be fetched and a "file"
// URL each give their result; the list says some failed; nothing is left.
TEST_F(FileDownloadManagerTest, FailuresGiveTheirOwnResultsAndTheListSaysSo)
{
    const std::string absent = "{00000000-1111-4222-8333-444444444444}";
    const std::string local = data.File("local.bin");
    std::ofstream(local) << "a file of the gateway's own";
    Json::Value request(Json::arrayValue);
    request.append(Entry(Url("/files/show.bin?auth=t0ken"), "a.bin", {absent, net.guids[0]}));
    request.append(Entry(Url("/missing.bin"), "b.bin", {net.guids[0], net.guids[1]}));
    request.append(Entry("file://" + local, "c.bin", {net.guids[1]}));
    const auto [results, status] = Run(request);
    EXPECT_EQ(status, FileDownloadManager::FailedStatus);
    Json::Value both(Json::arrayValue);
    both.append(net.guids[0]);
    both.append(net.guids[1]);
    Json::Value second(Json::arrayValue);
    second.append(net.guids[1]);
    const std::set<std::string> expected = {
        "Online Device not found @ " + Json::Value(absent).toStyledString(),
        "Success @ " + Json::Value(net.guids[0]).toStyledString(),
        "no such file @ " + both.toStyledString(),
        std::string(DownloadManager::InvalidUrlText) + " @ " + second.toStyledString(),
    };
    EXPECT_EQ(Messages(results), expected);
    EXPECT_EQ(results.size(), 4u);
    EXPECT_TRUE(ReadFileText(net.Storage(0) / "a.bin") == file);
    EXPECT_FALSE(std::filesystem::exists(net.Storage(0) / "b.bin"));
    EXPECT_FALSE(std::filesystem::exists(net.Storage(1) / "c.bin"));
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_TRUE(DownloadsGone());
}

// The gateway's own id means the hub; the result names the hub.
TEST_F(FileDownloadManagerTest, TheGatewaysOwnIdSendsTheFileToTheHub)
{
    Json::Value request(Json::arrayValue);
    request.append(Entry(Url("/files/show.bin?auth=t0ken"), "import.bin",
                         {"{6F1C2A8E-3B4D-4E5F-9A6B-7C8D9E0F1A09}"}));
    const auto [results, status] = Run(request);
    EXPECT_EQ(status, FileDownloadManager::SuccessStatus);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["message"], "Success");
    EXPECT_EQ(Bare("{" + results[0]["deviceid"].asString() + "}"), Bare(net.guids[2]));
    EXPECT_TRUE(ReadFileText(net.Storage(2) / "import.bin") == file);
}

TEST_F(FileDownloadManagerTest, AnEmptyRequestGetsItsFinalListAtOnce)
{
    EXPECT_TRUE(net.OnLoop([&] {
        std::make_shared<FileDownloadManager>()->Start(
            Json::Value(Json::arrayValue),
            [this](const Json::Value& message, int32_t status) { reports.Add(message, status); });
        return reports.HasFinal();
    }));
    ASSERT_EQ(reports.Finals().size(), 1u);
    const auto [results, status] = reports.Finals()[0];
    EXPECT_EQ(status, FileDownloadManager::SuccessStatus);
    EXPECT_EQ(results, Json::Value(Json::arrayValue));
}

// "dstpath" is only the device's business: the gateway writes below its
// own download folder whatever the path says, and removes only that.
TEST_F(FileDownloadManagerTest, TheDestinationPathSteersNothingOnTheGateway)
{
    const std::filesystem::path keep = data.Path() / "keep.txt";
    std::ofstream(keep) << "kept";
    Json::Value request(Json::arrayValue);
    request.append(Entry(Url("/files/show.bin?auth=t0ken"), "../../keep.txt", {net.guids[0]}));
    request.append(Entry(Url("/files/show.bin?auth=t0ken"), data.Path().string() + "/keep.txt", {net.guids[1]}));
    Run(request);
    EXPECT_EQ(ReadFileText(keep), "kept");
    EXPECT_TRUE(DownloadsGone());
    EXPECT_EQ(std::vector<std::string>{"keep.txt"}, [&] {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(data.Path()))
            if (item.path().filename() != "qcvgtwy")
                names.push_back(item.path().filename().string());
        return names;
    }());
}

} // namespace
