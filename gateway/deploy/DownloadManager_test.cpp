/*
 * Tests DownloadManager against a real local HTTP or HTTPS server, with the gateway's event loop
 * running on a thread of its own. The base fixture sets up settings, a temporary folder and the
 * loop; Make builds a manager whose callbacks write into the shared Outcome, and Run starts a
 * download and waits until that Outcome has ended. Derived fixtures differ just in the settings
 * they pass down. A test that runs several downloads must reset the counters between them, because
 * the wait looks at their sum.
 */
#include "deploy/DownloadManager.h"

#include "cloud/HttpSession.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A body that differs at every offset, so a lost or doubled part shows.
std::string Body(std::size_t size)
{
    std::string body(size, '\0');
    // The step of 7 makes neighbours differ and i / 26 shifts each row of 26 by one letter, so
    // losing a whole row shows too: offset 0 gives 'a', offset 1 'h' and offset 26 'b'.
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return body;
}

// Builds the status line and headers up to the blank line that ends them; the caller appends the
// body. Without a length the body ends where the connection closes, which is what the "Connection:
// close" header announces.
std::string Header(int status, std::optional<std::size_t> length)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    if (length)
        text += "Content-Length: " + std::to_string(*length) + "\r\n";
    else
        text += "Connection: close\r\n";
    return text + "\r\n";
}

// What one download reported, from whichever thread it came.
struct Outcome {
    std::mutex lock;
    int completions = 0;
    int errors = 0;
    std::string path;
    int code = 0;
    std::string text;
    std::vector<int> progress;
    std::thread::id thread;

    bool Ended()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Counts both kinds of end, so a count left over from an earlier download makes the next
        // wait return at once.
        return completions + errors > 0;
    }
};

class DownloadManagerTest : public ::testing::Test {
protected:
    // The settings go into the store before any manager is made, since a manager reads them in its
    // constructor. The loop's thread starts in the body, when all members it may touch exist.
    explicit DownloadManagerTest(std::vector<SettingsStore::Setting> settings = {})
        : store(WithCa(std::move(settings)))
    {
        SetGatewayIoContext(&io);
        loop = std::thread([this] { io.run(); });
    }
    ~DownloadManagerTest() override
    {
        // Dropping the work guard lets run() return once nothing is pending. The join must come
        // before the members go away, because handlers on that thread write into outcome.
        busy.reset();
        loop.join();
        SetGatewayIoContext(nullptr);
    }

    // Adds the test CA to the trusted settings, so that the https servers of these tests can be
    // verified. It is static because it runs while the fixture's members are still being built.
    static std::vector<SettingsStore::Setting> WithCa(std::vector<SettingsStore::Setting> settings)
    {
        settings.push_back({HttpsCaFilePath, TestCertificates::Shared().CaFile()});
        return settings;
    }

    // The callbacks capture the fixture, which therefore has to outlive each download. The starter
    // can still change the manager, for example with AllowFileUrls, before it starts the download.
    std::shared_ptr<DownloadManager> Make(int scale = DownloadManager::DefaultProgressScale)
    {
        auto manager = std::make_shared<DownloadManager>(scale);
        manager->SetCompletionCallback([this](const std::string& path) {
                   std::lock_guard<std::mutex> guard(outcome.lock);
                   ++outcome.completions;
                   outcome.path = path;
                   outcome.thread = std::this_thread::get_id();
               })
            .SetErrorCallback([this](int code, const std::string& text) {
                std::lock_guard<std::mutex> guard(outcome.lock);
                ++outcome.errors;
                outcome.code = code;
                outcome.text = text;
                outcome.thread = std::this_thread::get_id();
            })
            .SetProgressCallback([this](int progress) {
                std::lock_guard<std::mutex> guard(outcome.lock);
                outcome.progress.push_back(progress);
            });
        return manager;
    }

    // Starts a download into the folder (dropping the reference: the
    // download keeps itself) and waits for its end.
    void Run(const std::string& url, const std::string& name = "fw.zip", int scale = 100)
    {
        // The only reference held here is a temporary that ends with this statement, so the wait
        // below succeeds just when a running download keeps itself alive.
        EXPECT_TRUE(Make(scale)->DownloadToFile(folder.Path().string(), url, name));
        ASSERT_TRUE(WaitUntil([this] { return outcome.Ended(); }));
        // A second callback would come right after the first.
        std::promise<void> drained;
        // One thread runs the loop, so this handler cannot run before the one that made the
        // callback has returned. A second callback from that handler is thus counted before the
        // test looks.
        boost::asio::post(io, [&drained] { drained.set_value(); });
        drained.get_future().wait();
    }

    // The https form uses a host name because the certificate is checked against the name in the
    // URL; plain http needs no name and uses the address.
    std::string Url(const HttpsTestServer& server, bool tls, const std::string& path = "/a/fw.zip")
    {
        return std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(server.Port()) + path;
    }

    LogCapture log;
    SettingsStore store;
    TempFolder folder{"download"};
    boost::asio::io_context io;
    // Without this guard run() would return as soon as the loop had nothing to do, before the
    // first download starts.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> busy{io.get_executor()};
    std::thread loop;
    Outcome outcome;
};

// Covers four combinations of scheme and length. They all write the same file name, so each round
// also replaces the file of the round before.
TEST_F(DownloadManagerTest, BodiesWithAndWithoutALengthLandInTheFileOverBothSchemes)
{
    const std::string body = Body(300000);
    for (bool tls : {false, true}) {
        for (bool withLength : {true, false}) {
            SCOPED_TRACE(std::string(tls ? "https" : "http") + (withLength ? " with length" : " without length"));
            HttpsTestServer server(tls ? &TestCertificates::Shared() : nullptr, "server", [&](const HttpsTestServer::Request&) {
                return HttpsTestServer::Reply{Header(200, withLength ? std::optional<std::size_t>(body.size())
                                                                     : std::nullopt) + body};
            });
            outcome.completions = 0;
            outcome.progress.clear();
            // The query has to reach the server, as the request target below shows, but must not
            // appear in the log, which is checked at the end for all rounds.
            Run(Url(server, tls) + "?token=s3cret");
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_EQ(outcome.errors, 0) << outcome.text;
            EXPECT_EQ(outcome.path, folder.File("fw.zip"));
            EXPECT_EQ(outcome.thread, loop.get_id());
            // Compared inside EXPECT_TRUE, so a mismatch does not print 300000 bytes twice.
            EXPECT_TRUE(ReadFileText(folder.File("fw.zip")) == body);
            ASSERT_EQ(server.Requests().size(), 1u);
            EXPECT_EQ(server.Requests()[0].target(), "/a/fw.zip?token=s3cret");
            if (withLength) {
                ASSERT_FALSE(outcome.progress.empty());
                EXPECT_EQ(outcome.progress.back(), 100);
                // Strictly rising: a value equal to the one before it would mean that a repeated
                // progress was reported.
                for (std::size_t i = 1; i < outcome.progress.size(); ++i)
                    EXPECT_LT(outcome.progress[i - 1], outcome.progress[i]);
            } else {
                // With no length there is nothing to take a percentage of, so the progress
                // callback stays silent even though the download succeeds.
                EXPECT_TRUE(outcome.progress.empty());
            }
        }
    }
    EXPECT_EQ(log.Count("s3cret"), 0u);
}

// The file name is the last element of the URL's path, whatever its query.
TEST_F(DownloadManagerTest, DownloadNamesTheFileAfterTheLastPathElement)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "zip bytes");
    });
    // Neither "sub" nor "deeper" exists yet; the download makes both. Run is not used here because
    // it passes a file name of its own.
    ASSERT_TRUE(Make()->Download(folder.File("sub/deeper"), Url(server, true) + "?q=1"));
    ASSERT_TRUE(WaitUntil([this] { return outcome.Ended(); }));
    EXPECT_EQ(outcome.path, folder.File("sub/deeper/fw.zip"));
    EXPECT_EQ(ReadFileText(outcome.path), "zip bytes");
}

TEST_F(DownloadManagerTest, AnEarlierFileOfTheSameNameIsReplaced)
{
    // The old text is longer on purpose: written over without truncation, the file would read
    // "newolder and much..." and the comparison would fail.
    std::ofstream(folder.File("fw.zip")) << "an older and much longer file of the same name";
    HttpsTestServer server(nullptr, "", [](const HttpsTestServer::Request&) { return HttpsTestServer::Respond(200, "new"); });
    Run(Url(server, false));
    EXPECT_EQ(ReadFileText(folder.File("fw.zip")), "new");
}

// Progress on scale 20: half the body gives 10; a part that still gives 10
// reports nothing; the end gives 20.
TEST_F(DownloadManagerTest, ProgressIsScaledAndReportedOnlyAsItRises)
{
    const std::string body = Body(100);
    HttpsTestServer server(nullptr, "", [&](const HttpsTestServer::Request&) {
        // The reply starts with 50 of the 100 bytes; the rest follows from the more callback in
        // two steps.
        HttpsTestServer::Reply reply{Header(200, body.size()) + body.substr(0, 50)};
        reply.more = [&](const HttpsTestServer::Send& send) {
            // Waiting for the logged percentage makes sure the part was handled before the next is
            // sent. Sent back to back, the parts could arrive as one and the value 10 might not be
            // reported at all.
            WaitUntil([&] { return log.Contains("DownloadManager: Download Progress: 50"); });
            send(body.substr(50, 1));
            WaitUntil([&] { return log.Contains("DownloadManager: Download Progress: 51"); });
            send(body.substr(51));
        };
        return reply;
    });
    Run(Url(server, false), "fw.zip", 20);
    EXPECT_EQ(outcome.completions, 1);
    // 50 percent gives 50 * 20 / 100 = 10, 51 percent gives 10.2 and rounds down to 10 again, and
    // 100 percent gives 20.
    EXPECT_EQ(outcome.progress, (std::vector<int>{10, 20}));
    EXPECT_TRUE(log.Contains("FW Upgrade Progress : 10"));
    EXPECT_EQ(ReadFileText(folder.File("fw.zip")), body);
}

// Every status but 200 fails, and a failed attempt leaves no file behind,
// a body cut short included.
TEST_F(DownloadManagerTest, AnyStatusButTwoHundredFailsAndLeavesNoFile)
{
    const std::string body = Body(5000);
    // A code of 0 means that no exact value is expected, just one that is not 200: for a body cut
    // short the failure comes from the transport, not from the server's status line.
    struct Case {
        const char* name;
        std::string raw;
        int code;
    };
    // 206 fails because it carries a part of the file and not the whole. 302 must come back as the
    // error itself, which shows that the redirect is not followed. The last case announces 5000
    // bytes and sends 2000.
    const std::vector<Case> cases = {
        {"404", Header(404, 9) + "not found", 404},
        {"206", Header(206, 4) + "part", 206},
        {"302", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n", 302},
        {"cut short", Header(200, body.size()) + body.substr(0, 2000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsTestServer server(nullptr, "", [&](const HttpsTestServer::Request&) { return HttpsTestServer::Reply{c.raw}; });
        // Completions need no reset, since no case here may complete.
        outcome.errors = 0;
        Run(Url(server, false));
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.completions, 0);
        if (c.code != 0)
            EXPECT_EQ(outcome.code, c.code);
        else
            EXPECT_NE(outcome.code, 200);
        // This fixture sets no retry settings, so one request per case is expected.
        EXPECT_EQ(server.Requests().size(), 1u) << "retried although retries are off";
        EXPECT_FALSE(std::filesystem::exists(folder.File("fw.zip")));
    }
    EXPECT_EQ(outcome.thread, loop.get_id());
}

// The server's name must be the one asked for: a certificate for another
// name fails the download even though the CA is trusted.
TEST_F(DownloadManagerTest, HttpsRefusesAServerWhoseCertificateNamesAnotherHost)
{
    HttpsTestServer server(&TestCertificates::Shared(), "other", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "should not arrive");
    });
    // The URL asks for localhost while the server shows the certificate for "other".
    Run(Url(server, true));
    EXPECT_EQ(outcome.errors, 1);
    // The check fails during the TLS handshake, before the GET is sent, so the server has no
    // request to record.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.File("fw.zip")));
}

TEST_F(DownloadManagerTest, UrlsThatCannotBeFetchedFailAtOnceOnTheCallersThread)
{
    const std::string local = folder.File("local.bin");
    // The local file does exist, so its URL is refused for its scheme and not because the file is
    // missing.
    std::ofstream(local) << "x";
    for (const std::string& url : {std::string("ftp://127.0.0.1/fw.zip"), std::string("not a url"),
                                   "file://" + local}) {
        SCOPED_TRACE(url);
        outcome.errors = 0;
        EXPECT_TRUE(Make()->DownloadToFile(folder.File("in"), url, "fw.zip"));
        // Checked without waiting: these errors are raised inside DownloadToFile, before it
        // returns. That is also why the thread below is the test's own.
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.code, DownloadManager::InvalidUrlCode);
        EXPECT_EQ(outcome.text, DownloadManager::InvalidUrlText);
        EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_TRUE(log.Has(ABS_INFO, "DownloadManager: Invalid scheme"));
}

TEST_F(DownloadManagerTest, AnAllowedFileUrlHandsBackItsOwnPathWithoutCopying)
{
    const std::string local = folder.File("package.zip");
    std::ofstream(local) << "x";
    auto manager = Make();
    // Has to come before the start, because the flag is read inside DownloadToFile's call.
    manager->AllowFileUrls(true);
    EXPECT_TRUE(manager->DownloadToFile(folder.File("work"), "file://" + local, "fw.zip"));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.path, local);
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    // The folder is made before the scheme is looked at, so it exists even though nothing is
    // copied into it.
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("work")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("work/fw.zip")));

    // The flag lets the scheme through but the file must also exist; a missing one gives the same
    // code as an unknown scheme.
    auto missing = Make();
    missing->AllowFileUrls(true);
    EXPECT_TRUE(missing->DownloadToFile(folder.File("work"), "file://" + folder.File("absent.zip"), "fw.zip"));
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, DownloadManager::InvalidUrlCode);
    EXPECT_TRUE(log.Contains("DownloadManager: File path is invalid: " + folder.File("absent.zip")));
}

TEST_F(DownloadManagerTest, AFolderThatCannotBeMadeFailsTheCall)
{
    // A regular file stands where a parent folder is needed, so making "plain/sub" fails with
    // ENOTDIR. The URL does not matter, as no request is made.
    std::ofstream(folder.File("plain")) << "a file, not a folder";
    EXPECT_FALSE(Make()->DownloadToFile(folder.File("plain/sub"), "http://127.0.0.1:1/fw.zip", "fw.zip"));
    // The error callback fires as well as the call returning false.
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, ENOTDIR);
    EXPECT_TRUE(log.Contains("DownloadManager: failed to create path " + folder.File("plain/sub") + " error: "));
}

// A name that would leave the download folder is refused before anything
// is fetched.
TEST_F(DownloadManagerTest, FileNamesThatLeaveTheFolderAreRefused)
{
    HttpsTestServer server(nullptr, "", [](const HttpsTestServer::Request&) { return HttpsTestServer::Respond(200, "x"); });
    // One name for each rule: a leading "..", an absolute path, which would replace the folder
    // when joined to it, a ".." further in, an empty name and a trailing slash.
    for (const char* name : {"../escape.bin", "/tmp/absolute.bin", "a/../../b", "", "dir/"}) {
        SCOPED_TRACE(name);
        outcome.errors = 0;
        EXPECT_TRUE(Make()->DownloadToFile(folder.File("in"), Url(server, false), name));
        EXPECT_EQ(outcome.errors, 1);
    }
    EXPECT_TRUE(server.Requests().empty());
    // "in/../escape.bin" would land here, directly in the test's folder.
    EXPECT_FALSE(std::filesystem::exists(folder.File("escape.bin")));
}

// Switches retries on, with a pause of 30 milliseconds that keeps the tests short.
class DownloadRetryTest : public DownloadManagerTest {
protected:
    DownloadRetryTest()
        : DownloadManagerTest({{"/gateway/filedownload/retryenable", "true"},
                               {"/gateway/filedownload/maxretry", "3"},
                               {"/gateway/filedownload/retrytimeout", "30"}})
    {
    }
};

TEST_F(DownloadRetryTest, AFailingUrlIsTriedOnceAndThenMaxRetryTimes)
{
    HttpsTestServer server(nullptr, "", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(404, "no such package", "Not Found");
    });
    Run(Url(server, false));
    // One first attempt and three retries. The three failures in between reach the log but not the
    // error callback, which fires once with the last status and text.
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, 404);
    EXPECT_EQ(outcome.text, "no such package");
    // Three and not four: the last failure finds the retries used up and sets no timer.
    EXPECT_EQ(log.Count("DownloadManager: retry time out set to: 30"), 3u);
    EXPECT_EQ(log.Count("DownloadManager: Retrying attempt: "), 3u);
    EXPECT_FALSE(std::filesystem::exists(folder.File("fw.zip")));
}

// An attempt cut short leaves nothing behind, so the retry's file holds
// the whole body once.
TEST_F(DownloadRetryTest, ARetryAfterABodyCutShortWritesTheWholeBodyOnce)
{
    const std::string body = Body(20000);
    // Atomic because the server's handler counts while the test thread reads the value at the end.
    std::atomic<int> asked{0};
    HttpsTestServer server(nullptr, "", [&](const HttpsTestServer::Request&) {
        // The first answer stops after 7000 of 20000 bytes. Were they kept and appended to, the
        // file would hold 27000 bytes after the retry.
        if (asked++ == 0)
            return HttpsTestServer::Reply{Header(200, body.size()) + body.substr(0, 7000)};
        return HttpsTestServer::Reply{Header(200, body.size()) + body};
    });
    Run(Url(server, false));
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.errors, 0);
    EXPECT_TRUE(ReadFileText(folder.File("fw.zip")) == body);
}

// Turns retries on but leaves out the count and the pause, so reading the retry settings fails as
// a whole.
class DownloadWithoutSettingsTest : public DownloadManagerTest {
protected:
    DownloadWithoutSettingsTest() : DownloadManagerTest({{"/gateway/filedownload/retryenable", "true"}}) {}
};

TEST_F(DownloadWithoutSettingsTest, RetrySettingsThatCannotBeReadMeanNoRetry)
{
    HttpsTestServer server(nullptr, "", [](const HttpsTestServer::Request&) { return HttpsTestServer::Respond(500, "x"); });
    Run(Url(server, false));
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "DownloadManager: Unable to initialize config"));
    // A single request although retryenable is "true": a failed read of the settings must not
    // leave retries half configured.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, 500);
}

// A server may send any number of bytes: past the setting's bound the
// download ends, leaves no file and is not tried again, with or without a
// length announced; a body at the bound lands whole.
class DownloadBoundTest : public DownloadManagerTest {
protected:
    // Retries are on here so that a single request proves an oversized body is not tried again;
    // with them off the count would prove nothing.
    DownloadBoundTest()
        : DownloadManagerTest({{"/gateway/filedownload/retryenable", "true"},
                               {"/gateway/filedownload/maxretry", "3"},
                               {"/gateway/filedownload/retrytimeout", "30"},
                               {ConfigManager::MaxDownloadSizePath, "4096"}})
    {
    }
};

TEST_F(DownloadBoundTest, ABodyPastTheBoundFailsAtOnceAndLeavesNoFile)
{
    struct Case {
        const char* name;
        std::size_t size;
        bool withLength;
        bool lands;
    };
    // 4096 and 4097 mark the edge: the bound itself is still accepted and one byte more is not.
    // The cases without a length show that the bytes received are counted, not just the announced
    // size.
    const Case cases[] = {
        {"announced too long", 300000, true, false},
        {"too long without a length", 300000, false, false},
        {"one byte over", 4097, true, false},
        {"at the bound", 4096, true, true},
        {"at the bound without a length", 4096, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = Body(c.size);
        HttpsTestServer server(nullptr, "", [&](const HttpsTestServer::Request&) {
            return HttpsTestServer::Reply{Header(200, c.withLength ? std::optional<std::size_t>(c.size) : std::nullopt) +
                                          body};
        });
        // Both counters are reset because the cases end in different ways, and either one left
        // over would end the next wait early.
        outcome.errors = 0;
        outcome.completions = 0;
        Run(Url(server, false));
        EXPECT_EQ(outcome.completions, c.lands ? 1 : 0);
        EXPECT_EQ(outcome.errors, c.lands ? 0 : 1);
        EXPECT_EQ(server.Requests().size(), 1u) << "an oversized body is not fetched again";
        if (c.lands) {
            std::ifstream in(folder.File("fw.zip"), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
        } else {
            EXPECT_EQ(outcome.code, EFBIG);
            EXPECT_FALSE(std::filesystem::exists(folder.File("fw.zip")));
        }
    }
    EXPECT_TRUE(log.Contains("the download is larger than 4096 bytes"));
}

} // namespace
