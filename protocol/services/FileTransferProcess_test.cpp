// Transfers between two engine processes on loopback: a server with a
// storage root that listens, and a requester that connects to it.

#include "transport/testsupport/HostProcess.h"
#include "transport/testsupport/LineClient.h"
#include "messages/Base64.h"
#include "messages/MD5Digest.h"
#include "testsupport/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace Quintrel;
using Quintrel::Testing::HostProcess;

namespace {

std::unique_ptr<HostProcess> StartHost(const std::vector<std::string>& args)
{
    return std::make_unique<HostProcess>(HostProcess::Built("protocol/qntl_filetransfer_host"), args);
}

void WriteRandomFile(const fs::path& path, uint64_t size, uint32_t seed)
{
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, chunk.size()));
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            const uint64_t v = random();
            std::memcpy(&chunk[i], &v, 8);
        }
        for (std::size_t i = n / 8 * 8; i < n; ++i)
            chunk[i] = static_cast<char>(random());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

bool SameContent(const fs::path& a, const fs::path& b)
{
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    if (!x || !y)
        return false;
    std::string bx(1 << 20, '\0');
    std::string by(1 << 20, '\0');
    while (true) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
        if (!x)
            return !y || y.peek() == EOF;
    }
}

// Files whose name shows an unfinished transfer.
int PartFiles(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".part-") != std::string::npos)
            ++count;
    return count;
}

class FileTransferProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(ServerRoot());
        fs::create_directories(LocalDir());
    }
    void TearDown() override
    {
        _requester.reset();
        _server.reset();
    }

    fs::path ServerRoot() const { return _dir / "server"; }
    fs::path LocalDir() const { return _dir / "local"; }

    // Starts both hosts; the server's root is ServerRoot() unless noRoot.
    void Start(uint64_t serverBlock = 0, bool noRoot = false, uint64_t timeoutMs = 0)
    {
        const uint16_t serverPort = _serverPort = Quintrel::Testing::FreeLoopbackPort();
        std::vector<std::string> serverArgs{"--port", std::to_string(serverPort)};
        if (!noRoot)
            serverArgs.insert(serverArgs.end(), {"--root", ServerRoot().string()});
        if (serverBlock)
            serverArgs.insert(serverArgs.end(), {"--block", std::to_string(serverBlock)});
        if (timeoutMs)
            serverArgs.insert(serverArgs.end(), {"--timeout", std::to_string(timeoutMs)});
        _server = StartHost(serverArgs);
        ASSERT_TRUE(_server->WaitFor("READY")) << _server->Output();
        std::vector<std::string> requesterArgs{"--port", std::to_string(Quintrel::Testing::FreeLoopbackPort()), "--peer-port",
                                               std::to_string(serverPort)};
        if (timeoutMs)
            requesterArgs.insert(requesterArgs.end(), {"--timeout", std::to_string(timeoutMs)});
        _requester = StartHost(requesterArgs);
        ASSERT_TRUE(_requester->WaitFor("READY")) << _requester->Output();
    }

    // Runs one command on the requester and returns its "DONE" text
    // ("1 Success", "0 <why>").
    std::string Run(const std::string& command, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const std::size_t from = _requester->Output().size();
        _requester->Send(command);
        const std::string verb = command.substr(0, command.find(' '));
        if (!_requester->WaitFor("DONE " + verb + " ", limit, from))
            return "no answer: " + _requester->Output().substr(from);
        _requester->WaitFor("\n", std::chrono::seconds(5), _requester->Output().find("DONE " + verb + " ", from));
        return _requester->LineAfter("DONE " + verb + " ", from);
    }

    const QntlTestSupport::TempFolder _folder{"qntl_fxfr"};
    const fs::path _dir = _folder.Path();
    uint16_t _serverPort = 0;
    std::unique_ptr<HostProcess> _server;
    std::unique_ptr<HostProcess> _requester;
};

struct RoundTrip {
    const char* name;
    uint64_t size;
    uint64_t blockSize; // Base64 characters per block
};

class FileTransferRoundTripTest : public FileTransferProcessTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(FileTransferRoundTripTest, UploadAndDownloadGiveTheSameBytes)
{
    const RoundTrip& trip = GetParam();
    Start(trip.blockSize);
    const fs::path source = LocalDir() / "source.bin";
    const fs::path back = LocalDir() / "back.bin";
    WriteRandomFile(source, trip.size, static_cast<uint32_t>(trip.size));
    const std::string block = std::to_string(trip.blockSize);

    EXPECT_EQ(Run("put " + source.string() + " sub.bin " + block), "1 Success");
    EXPECT_TRUE(SameContent(source, ServerRoot() / "sub.bin"));
    EXPECT_EQ(Run("get sub.bin " + back.string() + " " + block), "1 Success");
    EXPECT_TRUE(SameContent(source, back));
    EXPECT_EQ(fs::file_size(back), trip.size);
    EXPECT_EQ(PartFiles(_dir), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileTransferRoundTripTest,
                         ::testing::Values(RoundTrip{"OneByte", 1, 65536},
                                           RoundTrip{"ExactRawBlock", 49152 * 3, 65536},
                                           RoundTrip{"OneByteMore", 49152 * 3 + 1, 65536},
                                           RoundTrip{"SmallestBlocks", 10000, 512},
                                           RoundTrip{"HundredMiB", 100ull << 20, 1 << 20}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// An empty file is no transfer: the requester of an upload fails it before
// asking the device, a device refuses to serve one.
TEST_F(FileTransferProcessTest, EmptyFilesAreRefusedOnBothSides)
{
    Start();
    const fs::path empty = LocalDir() / "empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    std::ofstream(ServerRoot() / "served-empty.bin", std::ios::binary).flush();
    EXPECT_EQ(Run("put " + empty.string() + " up.bin 65536"), "0 local file is empty");
    EXPECT_FALSE(fs::exists(ServerRoot() / "up.bin"));
    EXPECT_EQ(Run("get served-empty.bin " + (LocalDir() / "got.bin").string() + " 65536"), "0 local file is empty");
    EXPECT_FALSE(fs::exists(LocalDir() / "got.bin"));
    EXPECT_EQ(PartFiles(_dir), 0);
}

// A peer that drives an upload by hand the way the conformance client does:
// blocks cut in chunks of its own, larger than the block size it asked for
// and running past the announced length, and a closing request that names
// no figures. The device stores what came and tells its own figures.
TEST_F(FileTransferProcessTest, UploadClosedWithoutFiguresIsStoredWhole)
{
    Start();
    Quintrel::Testing::LineClient peer(_serverPort);
    const std::string chunk = [] {
        std::mt19937 random(7);
        std::string text;
        for (int i = 0; i < 192; ++i)
            text += std::to_string(random());
        return text;
    }();
    ASSERT_GT(chunk.size(), 1024u);
    std::string opening = peer.Ask(R"(putfile {"path":"by-hand.txt","state":"begin","blocksize":1024,"length":0})"
                                   "\n");
    EXPECT_EQ(opening, R"(@putfile {"error":"length parameter invalid","state":"begin"})");
    opening = peer.Ask(R"(putfile {"path":"by-hand.txt","state":"begin","blocksize":1024,"length":1024})"
                       "\n");
    EXPECT_EQ(opening, R"(@putfile {"blocksize":1024,"state":"begin"})");
    const std::vector<unsigned char> data = Base64::Encode(chunk);
    EXPECT_EQ(peer.Ask("block {\"blockno\":1,\"data\":\"" + std::string(data.begin(), data.end()) + "\"}\n"),
              R"(@block {"blockno":1})");
    const std::string closing = peer.Ask(R"(putfile {"path":"by-hand.txt","state":"end"})"
                                         "\n");
    MD5Digest digest;
    digest.Update(chunk);
    EXPECT_EQ(closing, R"(@putfile {"checksum":")" + digest.GetDigest() + R"(","length":)" +
                           std::to_string(chunk.size()) + R"(,"state":"end"})");
    std::ifstream stored(ServerRoot() / "by-hand.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), chunk);
    EXPECT_EQ(PartFiles(_dir), 0);
}

namespace {

std::string Md5Of(const std::string& bytes)
{
    MD5Digest digest;
    digest.Update(bytes);
    return digest.GetDigest();
}

} // namespace

// An upload by hand in lock-step, each line checked byte for byte: a block
// that is not whole Base64 is answered, then refused at the next block's
// answer and at the close, and leaves the target untouched; the same upload
// sent again on the connection is stored whole.
TEST_F(FileTransferProcessTest, RefusedBlockFailsItsUploadAndTheUploadSentAgainIsStored)
{
    Start();
    Quintrel::Testing::LineClient peer(_serverPort);
    std::string content;
    {
        std::mt19937 random(11);
        for (int i = 0; i < 3 * 768; ++i)
            content += static_cast<char>(random());
    }
    const auto block = [&](int number, const std::string& text) {
        return peer.Ask("block {\"blockno\":" + std::to_string(number) + ",\"data\":\"" + text + "\"}\n");
    };
    const auto encoded = [&](int number) {
        const std::vector<unsigned char> data =
            Base64::Encode(content.substr(static_cast<std::size_t>(number - 1) * 768, 768));
        return std::string(data.begin(), data.end());
    };
    const std::string opening =
        R"(putfile {"path":"steps.bin","state":"begin","blocksize":1024,"length":2304})"
        "\n";
    const std::string closing = R"(putfile {"checksum":")" + Md5Of(content) +
                                R"(","length":2304,"path":"steps.bin","state":"end"})"
                                "\n";

    EXPECT_EQ(peer.Ask(opening), R"(@putfile {"blocksize":1024,"state":"begin"})");
    EXPECT_EQ(block(1, encoded(1)), R"(@block {"blockno":1})");
    EXPECT_EQ(block(2, "QUJD="), R"(@block {"blockno":2})");
    EXPECT_EQ(block(3, encoded(3)), R"(@block {"blockno":3,"error":"error"})");
    EXPECT_EQ(peer.Ask(closing), R"(@putfile {"checksum":")" + Md5Of(content.substr(0, 768)) +
                                     R"(","error":"error","length":768,"state":"end"})");
    EXPECT_FALSE(fs::exists(ServerRoot() / "steps.bin"));

    EXPECT_EQ(peer.Ask(opening), R"(@putfile {"blocksize":1024,"state":"begin"})");
    for (int number = 1; number <= 3; ++number)
        EXPECT_EQ(block(number, encoded(number)), "@block {\"blockno\":" + std::to_string(number) + "}");
    EXPECT_EQ(peer.Ask("block {}\n"), "@block {}");
    EXPECT_EQ(peer.Ask(closing), R"(@putfile {"checksum":")" + Md5Of(content) + R"(","length":2304,"state":"end"})");
    std::ifstream stored(ServerRoot() / "steps.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), content);
    EXPECT_EQ(PartFiles(_dir), 0);
}

TEST_F(FileTransferProcessTest, PathsOutsideTheStorageRootAreRefused)
{
    Start();
    const fs::path source = LocalDir() / "source.bin";
    WriteRandomFile(source, 1000, 1);
    const fs::path outside = _dir / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, ServerRoot() / "link");

    const std::vector<std::string> remotes{"../escaped.bin", "a/../../escaped.bin", (outside / "abs.bin").string(),
                                           "link/escaped.bin"};
    for (const std::string& remote : remotes) {
        EXPECT_EQ(Run("put " + source.string() + " " + remote + " 65536"), "0 path parameter invalid") << remote;
        EXPECT_EQ(Run("get " + remote + " " + (LocalDir() / "got.bin").string() + " 65536"),
                  "0 path parameter invalid")
            << remote;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(_dir / "escaped.bin"));
    EXPECT_FALSE(fs::exists(LocalDir() / "got.bin"));
}

TEST_F(FileTransferProcessTest, WithoutStorageRootTransfersAreRefused)
{
    Start(0, true);
    const fs::path source = LocalDir() / "source.bin";
    WriteRandomFile(source, 100, 2);
    EXPECT_EQ(Run("put " + source.string() + " x.bin 65536"), "0 No storage root set");
    EXPECT_EQ(Run("get x.bin " + (LocalDir() / "x.bin").string() + " 65536"), "0 No storage root set");
}

TEST_F(FileTransferProcessTest, FailedDownloadKeepsTheExistingLocalFile)
{
    Start();
    const fs::path local = LocalDir() / "keep.bin";
    WriteRandomFile(local, 5000, 3);
    const fs::path copy = LocalDir() / "copy.bin";
    fs::copy_file(local, copy);
    EXPECT_EQ(Run("get missing.bin " + local.string() + " 65536"), "0 file is missing");
    EXPECT_TRUE(SameContent(local, copy));
    EXPECT_EQ(PartFiles(_dir), 0);
}

TEST_F(FileTransferProcessTest, CancelledUploadReportsItAndLeavesTheTargetAsItWas)
{
    Start();
    const fs::path source = LocalDir() / "big.bin";
    WriteRandomFile(source, 8 << 20, 4);
    const fs::path target = ServerRoot() / "big.bin";
    WriteRandomFile(target, 10, 5);
    const std::size_t from = _requester->Output().size();
    _requester->Send("put " + source.string() + " big.bin 512");
    ASSERT_TRUE(_requester->WaitFor("PROGRESS 1", std::chrono::seconds(60), from)) << _requester->Output();
    _requester->Send("cancel big.bin");
    ASSERT_TRUE(_requester->WaitFor("DONE put ", std::chrono::seconds(60), from));
    EXPECT_EQ(_requester->LineAfter("DONE put ", from), "0 transfer canceled");
    EXPECT_EQ(fs::file_size(target), 10u);
    EXPECT_EQ(PartFiles(ServerRoot()), 0);
}

TEST_F(FileTransferProcessTest, CancelledDownloadReportsItAndLeavesNoFile)
{
    Start();
    WriteRandomFile(ServerRoot() / "big.bin", 8 << 20, 6);
    const fs::path local = LocalDir() / "big.bin";
    const std::size_t from = _requester->Output().size();
    _requester->Send("get big.bin " + local.string() + " 512");
    ASSERT_TRUE(_requester->WaitFor("PROGRESS 1", std::chrono::seconds(60), from)) << _requester->Output();
    _requester->Send("cancel big.bin");
    ASSERT_TRUE(_requester->WaitFor("DONE get ", std::chrono::seconds(60), from));
    EXPECT_EQ(_requester->LineAfter("DONE get ", from), "0 Transfer canceled");
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(PartFiles(LocalDir()), 0);
}

TEST_F(FileTransferProcessTest, ServerKilledDuringUploadIsReportedGone)
{
    Start();
    const fs::path source = LocalDir() / "big.bin";
    WriteRandomFile(source, 8 << 20, 7);
    const std::size_t from = _requester->Output().size();
    _requester->Send("put " + source.string() + " big.bin 512");
    ASSERT_TRUE(_requester->WaitFor("PROGRESS 1", std::chrono::seconds(60), from));
    _server->Kill();
    ASSERT_TRUE(_requester->WaitFor("DONE put ", std::chrono::seconds(60), from));
    EXPECT_EQ(_requester->LineAfter("DONE put ", from), "0 end-point disconnected");
    EXPECT_FALSE(fs::exists(ServerRoot() / "big.bin"));
}

TEST_F(FileTransferProcessTest, ServerKilledDuringDownloadLeavesNoLocalFile)
{
    Start();
    WriteRandomFile(ServerRoot() / "big.bin", 8 << 20, 8);
    const fs::path local = LocalDir() / "big.bin";
    const std::size_t from = _requester->Output().size();
    _requester->Send("get big.bin " + local.string() + " 512");
    ASSERT_TRUE(_requester->WaitFor("PROGRESS 1", std::chrono::seconds(60), from));
    _server->Kill();
    ASSERT_TRUE(_requester->WaitFor("DONE get ", std::chrono::seconds(60), from));
    EXPECT_EQ(_requester->LineAfter("DONE get ", from), "0 end-point disconnected");
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(PartFiles(LocalDir()), 0);
}

TEST_F(FileTransferProcessTest, RequesterKilledDuringUploadLeavesNoHalfWrittenTarget)
{
    Start();
    const fs::path source = LocalDir() / "big.bin";
    WriteRandomFile(source, 8 << 20, 9);
    const std::size_t from = _requester->Output().size();
    _requester->Send("put " + source.string() + " big.bin 512");
    ASSERT_TRUE(_requester->WaitFor("PROGRESS 1", std::chrono::seconds(60), from));
    _requester->Kill();
    // The server drops the temporary file once it sees the connection go;
    // a loaded one sees it late, and the bound only keeps a broken run from
    // hanging.
    for (int i = 0; i < 600 && PartFiles(ServerRoot()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PartFiles(ServerRoot()), 0);
    EXPECT_FALSE(fs::exists(ServerRoot() / "big.bin"));
}

} // namespace
