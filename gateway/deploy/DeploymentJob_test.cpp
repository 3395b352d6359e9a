#include "deploy/DeploymentJob.h"

#include "deploy/DownloadManager.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "deploy/testsupport/SignedPackage.h"
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"
#include "core/testsupport/ZipBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One job and what it reported: "progress:<text>:<value>:<ids>",
// "report:...", "complete".
class JobRun {
public:
    void Start(const std::string& url, bool allowFileUrls)
    {
        job.Start(url, Record("progress"), [this] { Add("complete"); }, Record("report"), allowFileUrls);
    }
    Deployment::Report Record(const std::string& kind)
    {
        return [this, kind](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            std::string list;
            for (const std::string& id : ids)
                list += "[" + id + "]";
            Add(kind + ":" + text + ":" + std::to_string(value) + ":" + list);
        };
    }
    bool Finished() { return WaitUntil([this] { return Count("complete") > 0; }, 60); }
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _events.push_back(event);
    }
    std::size_t Count(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(_lock);
        return std::count(_events.begin(), _events.end(), event);
    }
    // Without the download's progress.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(_lock);
        std::vector<std::string> out;
        for (const std::string& e : _events)
            if (e.rfind("progress:Downloading:", 0) != 0)
                out.push_back(e);
        return out;
    }
    std::vector<std::string> All()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _events;
    }

    Deployment::Upgrade job;

private:
    std::mutex _lock;
    std::vector<std::string> _events;
};

class DeploymentJobTest : public ::testing::Test {
protected:
    SignedPackage signer;
    TempFolder data;
    TempFolder packages;
    DeviceNetwork net{{},
                      {{"/gateway/datapath", data.Path().string()},
                       {"/gateway/crypto/publickey", signer.PublicKey()},
                       {"/gateway/crypto/algorithm", "RS256"}}};
    void SetUp() override { ASSERT_TRUE(net.Start()); }
    std::string Package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        signer.Write(packages.File(name), files, "2.5.0");
        return packages.File(name);
    }
};

TEST_F(DeploymentJobTest, LocalPackageRunsItsScriptWithTheManifest)
{
    const std::string path = Package("ok.zip", {{"deploy.js", "SendResponse('version:' + manifest.version, 1);"}});
    JobRun run;
    run.Start("file://" + path, true);
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"progress:version:2.5.0:1:[]", "complete"}));
    // Unpacked into data path/app/request id, which goes with the job.
    const auto folder = run.job.Context().workFolder;
    EXPECT_EQ(folder, data.Path() / "qcvgtwy" / run.job.Context().requestId);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the work folder stays after the job";
    EXPECT_EQ(run.job.Context().packagePath, path);

    // A second job: a folder of its own.
    JobRun second;
    second.Start("file://" + path, true);
    ASSERT_TRUE(second.Finished());
    EXPECT_NE(second.job.Context().requestId, run.job.Context().requestId);
    EXPECT_NE(second.job.Context().workFolder, folder);
}

TEST_F(DeploymentJobTest, DownloadFailuresEndTheJob)
{
    const std::string path = Package("ok.zip", {{"deploy.js", "SendResponse('ran', 1);"}});
    const std::string refused = "report:" + std::string(DownloadManager::InvalidUrlText) + ":6:";
    struct Case {
        std::string url;
        bool allowFiles;
    };
    for (const Case& c : {Case{"file://" + path, false}, Case{"file://" + packages.File("none.zip"), true}}) {
        JobRun run;
        run.Start(c.url, c.allowFiles);
        ASSERT_TRUE(run.Finished()) << c.url;
        EXPECT_EQ(run.Events(), (std::vector<std::string>{refused, "complete"})) << c.url;
    }
}

TEST_F(DeploymentJobTest, HttpDownloadReportsProgress)
{
    const std::string package = ReadFileText(Package("ok.zip", {{"deploy.js", "SendResponse('ran', 1);"},
                                                            {"big.bin", std::string(300000, 'x')}}));
    HttpsTestServer server{nullptr, "", [&](const HttpsTestServer::Request&) {
                               return HttpsTestServer::Respond(200, package);
                           }};
    JobRun run;
    run.Start("http://127.0.0.1:" + std::to_string(server.Port()) + "/ok.zip", false);
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Events(), (std::vector<std::string>{"progress:ran:1:[]", "complete"}));
    const auto all = run.All();
    EXPECT_NE(std::find(all.begin(), all.end(), "progress:Downloading:100:"), all.end());
}

TEST_F(DeploymentJobTest, BrokenPackagesAreReportedBeforeAnyScript)
{
    LogCapture log;
    ZipBuilder().File("deploy.js", "SendResponse('ran', 1);").Write(packages.File("nomanifest.zip"));
    ZipBuilder()
        .File("Manifest.json", R"({"version": "1", "script": {"name": "deploy.js", "checksum": "00"}})")
        .File("deploy.js", "SendResponse('ran', 1);")
        .Write(packages.File("nofiles.zip"));
    std::ofstream(packages.File("notzip.zip")) << "not a zip file";
    // Signed, but the script is empty.
    Package("empty.zip", {{"deploy.js", ""}});
    struct Case {
        std::string name;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"nomanifest.zip", {"report:Reading manifest failed:2:", "complete"}},
        {"nofiles.zip", {"report:Reading manifest failed:2:", "complete"}},
        // The job ends before the report of a failed extraction is made.
        {"notzip.zip", {"complete", "report:DEPLOY: Failed to extract:2:"}},
        {"empty.zip", {"report:Failed to Read File:2:[]", "complete"}},
    };
    for (const Case& c : cases) {
        JobRun run;
        run.Start("file://" + packages.File(c.name), true);
        ASSERT_TRUE(run.Finished()) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return run.Events().size() >= c.events.size(); })) << c.name;
        EXPECT_EQ(run.Events(), c.events) << c.name;
        EXPECT_FALSE(std::filesystem::exists(run.job.Context().workFolder)) << c.name << ": a failed job's folder stays";
    }
    EXPECT_GE(log.Count("DEPLOY: PackageValidator: Failed to read "), 1u);
    EXPECT_GE(log.Count("DEPLOY: PackageValidator: Parsing Manifest failed"), 1u);
}

} // namespace
