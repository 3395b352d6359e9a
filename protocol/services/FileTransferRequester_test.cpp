// The requester's side of transfers against a fake engine and a peer that
// the test plays line by line: peers that lie in their replies, a peer's
// cancel, and the transfer mark of the connection a transfer runs on.

#include "services/FileTransferService.h"

#include "messages/BlockTransfer.h"
#include "messages/GetFile.h"
#include "messages/MD5Digest.h"
#include "messages/PutFile.h"
#include "messages/cancelPutFile.h"
#include "services/testsupport/FakeServiceEngine.h"
#include "transport/CryptoInfo.h"
#include "transport/TcpSocket.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace Quintrel;
using Quintrel::testing::FakeServiceEngine;

namespace {

constexpr const char* Content = "abc"; // one block: "YWJj"

std::string Md5(const std::string& text)
{
    MD5Digest digest;
    digest.Update(text);
    return digest.GetDigest();
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

enum class Direction { Upload, Download };

const char* Name(Direction d) { return d == Direction::Upload ? "Upload" : "Download"; }

class FileTransferRequesterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The activation timer's posts are held: the test runs every step.
        _engine.holdPosts = true;
        _service = std::make_unique<FileTransferService>(&_engine, nullptr);
        _service->GiveMessageMapToMessageReceiver(&_engine);
        _connection = OpenConnection();
        _service->SetConnectionResolver([this](const std::string& device, MessageForwardInfo&) {
            auto it = _routes.find(device);
            return it == _routes.end() ? nullptr : it->second;
        });
        _routes["dev"] = _connection;
    }
    void TearDown() override
    {
        _service.reset();
    }

    // A connection that reports itself open; nothing is ever written to a
    // peer, since the loop never runs.
    std::shared_ptr<TcpSocket> OpenConnection()
    {
        auto c = std::make_shared<TcpSocket>(_io, _tls, true, 4197);
        c->LowestLayer().open(boost::asio::ip::tcp::v4());
        return c;
    }

    fs::path Local() const { return _dir / "local.bin"; }

    // Queues the transfer of Content to or from "dev" and activates it; the
    // opening request is then the last line sent.
    void Start(Direction d, const std::vector<std::string>& devices = {"dev"})
    {
        const auto completion = [this](bool ok, std::string& text) { _results.push_back((ok ? "1 " : "0 ") + text); };
        if (d == Direction::Upload) {
            std::ofstream(Local(), std::ios::binary) << Content;
            _service->PutFile(devices, {{Local().string(), "remote.bin"}}, 512, completion);
        } else
            _service->GetFile(devices, {{Local().string(), "remote.bin"}}, 512, completion);
        _service->ActivationTick();
        ASSERT_EQ(_service->ActiveJobCount(), 1u);
        ASSERT_EQ(_engine.Last().Word(), d == Direction::Upload ? "putfile" : "getfile");
        ASSERT_EQ(_engine.Last().Body()["state"].asString(), "begin");
    }

    void Deliver(Message* message, const std::string& body, bool isReply, const std::shared_ptr<TcpSocket>& on)
    {
        message->SetIsReply(isReply);
        std::string error;
        ASSERT_TRUE(message->FromNetworkFormat(!isReply, body, error)) << body << ": " << error;
        MessageSignalData data(static_cast<Socket*>(on.get()), on, true, message);
        _service->OnMessage(data);
    }
    // What the device says, as a reply or a request of its own.
    void Reply(Direction d, const std::string& body, const std::shared_ptr<TcpSocket>& on = nullptr)
    {
        Message* m = d == Direction::Upload ? static_cast<Message*>(new Quintrel::PutFile) : new Quintrel::GetFile;
        Deliver(m, body, true, on ? on : _connection);
    }
    void BlockReply(const std::string& body, const std::shared_ptr<TcpSocket>& on = nullptr)
    {
        Deliver(new BlockTransfer, body, true, on ? on : _connection);
    }
    void BlockRequest(const std::string& body) { Deliver(new BlockTransfer, body, false, _connection); }

    // Plays an honest device up to the requester's closing request, which
    // is then the last line sent.
    void RunToClosing(Direction d, const std::shared_ptr<TcpSocket>& on = nullptr)
    {
        if (d == Direction::Upload) {
            Reply(d, R"({"blocksize":512,"state":"begin"})", on);
            BlockReply(R"({"blockno":1})", on); // block 1 ("abc")
            BlockReply(R"({})", on);            // the empty block
        } else {
            Reply(d, R"({"length":3,"blocksize":512,"state":"begin"})");
            BlockRequest(R"({"blockno":1,"data":"YWJj"})");
            BlockRequest(R"({})");
        }
        ASSERT_EQ(_engine.Last().Word(), d == Direction::Upload ? "putfile" : "getfile");
        ASSERT_EQ(_engine.Last().Body()["state"].asString(), "end");
        ASSERT_FALSE(_engine.Last().Body().isMember("error")) << _engine.Last().line;
    }

    // The temporary files of downloads left in the folder.
    int PartFiles() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(_dir))
            count += entry.path().filename().string().find(".part-") != std::string::npos;
        return count;
    }

    boost::asio::io_context _io;
    boost::asio::ssl::context _tls{CryptoInfo::NewContext()};
    FakeServiceEngine _engine;
    std::unique_ptr<FileTransferService> _service;
    std::shared_ptr<TcpSocket> _connection;
    std::map<std::string, std::shared_ptr<TcpSocket>> _routes;
    std::vector<std::string> _results;
    const QntlTestSupport::TempFolder _folder{"qntl_fxreq"};
    const fs::path _dir = _folder.Path();
};

// ---------------------------------------------------------------- the closing reply

struct ClosingCase {
    const char* name;
    std::string reply;  // the device's answer to the closing request
    std::string result; // what the requester's completion is told
};

const std::string Good = Md5(Content);

const ClosingCase ClosingCases[] = {
    {"Honest", R"({"state":"end","length":3,"checksum":")" + Good + "\"}", "1 Success"},
    {"UpperCaseChecksum", R"({"state":"end","length":3,"checksum":")" + Upper(Good) + "\"}", "1 Success"},
    {"WrongChecksum", R"({"state":"end","length":3,"checksum":"900150983cd24fb0d6963f7d28e17f73"})",
     "0 checksum mismatch"},
    {"NoChecksum", R"({"state":"end","length":3})", "0 checksum mismatch"},
    {"LongerLength", R"({"state":"end","length":4,"checksum":")" + Good + "\"}", "0 length mismatch"},
    {"ShorterLength", R"({"state":"end","length":2,"checksum":")" + Good + "\"}", "0 length mismatch"},
    {"NoLength", R"({"state":"end","checksum":")" + Good + "\"}", "0 length mismatch"},
    {"TwentyDigitLength", R"({"state":"end","length":"99999999999999999999","checksum":")" + Good + "\"}",
     "0 length mismatch"},
    // The same figure as a 64-bit count plus 2^64: it must not wrap to 3.
    {"WrappingLength", R"({"state":"end","length":"18446744073709551619","checksum":")" + Good + "\"}",
     "0 length mismatch"},
    {"SignedLength", R"({"state":"end","length":"+3","checksum":")" + Good + "\"}", "0 length mismatch"},
    {"PeerError", R"({"state":"end","length":3,"checksum":")" + Good + R"(","error":"disk full"})", "0 disk full"},
};

class ClosingReplyTest : public FileTransferRequesterTest,
                         public ::testing::WithParamInterface<std::tuple<Direction, ClosingCase>> {};

TEST_P(ClosingReplyTest, OnlyMatchingFiguresComplete)
{
    const auto& [d, c] = GetParam();
    Start(d);
    RunToClosing(d);
    EXPECT_EQ(_engine.Last().Body()["length"].asString(), "3");
    EXPECT_EQ(_engine.Last().Body()["checksum"].asString(), Good);
    Reply(d, c.reply);
    EXPECT_EQ(_results, std::vector<std::string>{c.result});
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
    EXPECT_FALSE(_connection->TransferBusy());
    if (d == Direction::Download) {
        // Only a confirmed download takes the local file's place.
        const bool ok = c.result.rfind("1 ", 0) == 0;
        EXPECT_EQ(fs::exists(Local()), ok);
        EXPECT_EQ(PartFiles(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lies, ClosingReplyTest,
                         ::testing::Combine(::testing::Values(Direction::Upload, Direction::Download),
                                            ::testing::ValuesIn(ClosingCases)),
                         [](const auto& info) {
                             return std::string(Name(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

// A closing reply that comes before this side closed describes no finished
// file, whatever its figures say.
TEST_F(FileTransferRequesterTest, ClosingReplyBeforeOurCloseFailsTheTransfer)
{
    for (Direction d : {Direction::Upload, Direction::Download}) {
        SCOPED_TRACE(Name(d));
        _results.clear();
        Start(d);
        Reply(d, d == Direction::Upload ? R"({"blocksize":512,"state":"begin"})"
                                        : R"({"length":3,"blocksize":512,"state":"begin"})");
        // Nothing went over yet: the figures of an empty transfer.
        Reply(d, R"({"state":"end","length":0,"checksum":""})");
        EXPECT_EQ(_results, std::vector<std::string>{"0 unexpected reply received"});
        EXPECT_EQ(_service->ActiveJobCount(), 0u);
        EXPECT_FALSE(fs::exists(Local()) && d == Direction::Download);
        EXPECT_EQ(PartFiles(), 0);
        fs::remove(Local());
    }
}

// ---------------------------------------------------------------- the opening reply of a download

struct OpeningCase {
    const char* name;
    std::string reply;
    std::string error; // of the requester's closing request, and its result
};

class DownloadOpeningTest : public FileTransferRequesterTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(DownloadOpeningTest, LengthThatIsNoCountEndsTheTransfer)
{
    const OpeningCase& c = GetParam();
    Start(Direction::Download);
    Reply(Direction::Download, c.reply);
    ASSERT_EQ(_engine.Last().Word(), "getfile");
    EXPECT_EQ(_engine.Last().Body()["state"].asString(), "end");
    EXPECT_EQ(_engine.Last().Body()["error"].asString(), c.error);
    // The device answers the close, its figures of no interest any more.
    Reply(Direction::Download, R"({"state":"end","length":0,"checksum":")" + Md5("") + "\"}");
    EXPECT_EQ(_results, std::vector<std::string>{"0 " + c.error});
    EXPECT_FALSE(fs::exists(Local()));
    EXPECT_EQ(PartFiles(), 0);
    EXPECT_FALSE(_connection->TransferBusy());
}

INSTANTIATE_TEST_SUITE_P(
    Lies, DownloadOpeningTest,
    ::testing::Values(OpeningCase{"Missing", R"({"blocksize":512,"state":"begin"})", "length parameter missing"},
                      OpeningCase{"TwentyDigits", R"({"length":"99999999999999999999","state":"begin"})",
                                  "length parameter invalid"},
                      OpeningCase{"Negative", R"({"length":"-3","state":"begin"})", "length parameter invalid"},
                      OpeningCase{"Text", R"({"length":"three","state":"begin"})", "length parameter invalid"},
                      OpeningCase{"Zero", R"({"length":0,"blocksize":512,"state":"begin"})",
                                  "length parameter invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the peer's cancel

TEST_F(FileTransferRequesterTest, PeersCancelEndsAnUploadAtTheNextAcknowledgement)
{
    Start(Direction::Upload);
    Reply(Direction::Upload, R"({"blocksize":512,"state":"begin"})");
    Deliver(new cancelPutFile, "{}", false, _connection);
    EXPECT_EQ(_engine.Last().Word(), "@cancelputfile");
    EXPECT_TRUE(_results.empty());
    BlockReply(R"({"blockno":1})");
    ASSERT_EQ(_engine.Last().Word(), "putfile");
    EXPECT_EQ(_engine.Last().Body()["state"].asString(), "end");
    EXPECT_EQ(_engine.Last().Body()["error"].asString(), "transfer canceled");
    // Even figures that match do not make a cancelled upload complete.
    Reply(Direction::Upload, R"({"state":"end","length":3,"checksum":")" + Good + "\"}");
    EXPECT_EQ(_results, std::vector<std::string>{"0 transfer canceled"});
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
    EXPECT_FALSE(_connection->TransferBusy());
}

TEST_F(FileTransferRequesterTest, PeersCancelEndsADownloadAtTheNextBlock)
{
    Start(Direction::Download);
    Reply(Direction::Download, R"({"length":6,"blocksize":512,"state":"begin"})");
    BlockRequest(R"({"blockno":1,"data":"YWJj"})");
    Deliver(new cancelPutFile, "{}", false, _connection);
    EXPECT_EQ(_engine.Last().Word(), "@cancelputfile");
    BlockRequest(R"({"blockno":2,"data":"YWJj"})");
    ASSERT_GE(_engine.sent.size(), 2u);
    const auto& ack = _engine.sent[_engine.sent.size() - 2];
    EXPECT_EQ(ack.Word(), "@block");
    EXPECT_EQ(ack.Body()["blockno"].asString(), "2");
    EXPECT_EQ(ack.Body()["error"].asString(), "Transfer canceled");
    ASSERT_EQ(_engine.Last().Word(), "getfile");
    EXPECT_EQ(_engine.Last().Body()["error"].asString(), "Transfer canceled");
    Reply(Direction::Download, R"({"state":"end","length":3,"checksum":")" + Good + "\"}");
    EXPECT_EQ(_results, std::vector<std::string>{"0 Transfer canceled"});
    EXPECT_FALSE(fs::exists(Local()));
    EXPECT_EQ(PartFiles(), 0);
    EXPECT_FALSE(_connection->TransferBusy());
}

// A received block is hashed and written once its acknowledgement has been
// written, so the sender's next block travels meanwhile; a block whose
// notice has not come yet is stored before the next one takes its buffer,
// and before the figures of the closing request are taken.
TEST_F(FileTransferRequesterTest, DownloadStoresEachBlockAfterItsAcknowledgement)
{
    Start(Direction::Download);
    Reply(Direction::Download, R"({"length":9,"blocksize":512,"state":"begin"})");
    const auto partSize = [this]() -> std::intmax_t {
        for (const auto& entry : fs::directory_iterator(_dir))
            if (entry.path().filename().string().find(".part-") != std::string::npos)
                return static_cast<std::intmax_t>(fs::file_size(entry.path()));
        return -1;
    };
    BlockRequest(R"({"blockno":1,"data":"YWJj"})");
    EXPECT_EQ(_engine.Last().Word(), "@block");
    EXPECT_EQ(partSize(), 0);
    _service->WriteReceivedBlock(_connection.get());
    EXPECT_EQ(partSize(), 3);
    // Two more blocks without the notice in between.
    BlockRequest(R"({"blockno":2,"data":"ZGVm"})");
    BlockRequest(R"({"blockno":3,"data":"Z2hp"})");
    EXPECT_EQ(partSize(), 6);
    BlockRequest(R"({})");
    ASSERT_EQ(_engine.Last().Word(), "getfile");
    EXPECT_EQ(_engine.Last().Body()["length"].asString(), "9");
    EXPECT_EQ(_engine.Last().Body()["checksum"].asString(), Md5("abcdefghi"));
    Reply(Direction::Download, R"({"state":"end","length":9,"checksum":")" + Md5("abcdefghi") + "\"}");
    EXPECT_EQ(_results, std::vector<std::string>{"1 Success"});
    std::ifstream in(Local(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdefghi");
}

// A block whose write fails after its acknowledgement went out fails the
// download: no success is reported and the local file is never put in
// place, though the device's figures match what it sent. Here no file of
// the process may grow past the first block.
TEST_F(FileTransferRequesterTest, DownloadWhoseWriteFailsAfterTheAcknowledgementFails)
{
    Start(Direction::Download);
    Reply(Direction::Download, R"({"length":6,"blocksize":512,"state":"begin"})");
    {
        const QntlTestSupport::FileSizeLimit limit(3);
        ASSERT_TRUE(limit.Applied());
        BlockRequest(R"({"blockno":1,"data":"YWJj"})");
        _service->WriteReceivedBlock(_connection.get());
        BlockRequest(R"({"blockno":2,"data":"ZGVm"})");
        EXPECT_EQ(_engine.Last().Word(), "@block");
        EXPECT_FALSE(_engine.Last().Body().isMember("error"));
        _service->WriteReceivedBlock(_connection.get());
        BlockRequest(R"({})");
    }
    Reply(Direction::Download, R"({"state":"end","length":6,"checksum":")" + Md5("abcdef") + "\"}");
    ASSERT_EQ(_results.size(), 1u);
    EXPECT_EQ(_results[0].substr(0, 2), "0 ") << _results[0];
    EXPECT_FALSE(fs::exists(Local()));
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
}

// ---------------------------------------------------------------- the transfer mark

class TransferMarkTest;

struct EndCase {
    const char* name;
    Direction direction;
    std::function<void(TransferMarkTest&)> end; // plays the transfer to its end
    std::string result;
};

class TransferMarkTest : public FileTransferRequesterTest, public ::testing::WithParamInterface<EndCase> {
public:
    using FileTransferRequesterTest::BlockReply;
    using FileTransferRequesterTest::Reply;
    using FileTransferRequesterTest::RunToClosing;
    FileTransferService& Service() { return *_service; }
    std::shared_ptr<TcpSocket> Connection() { return _connection; }
};

TEST_P(TransferMarkTest, ConnectionIsMarkedFromOpeningToEnd)
{
    const EndCase& c = GetParam();
    EXPECT_FALSE(_connection->TransferBusy());
    Start(c.direction);
    EXPECT_TRUE(_connection->TransferBusy());
    c.end(*this);
    EXPECT_EQ(_results, std::vector<std::string>{c.result});
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
    EXPECT_FALSE(_connection->TransferBusy());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TransferMarkTest,
    ::testing::Values(
        EndCase{"UploadCompleted", Direction::Upload,
                [](TransferMarkTest& t) {
                    t.RunToClosing(Direction::Upload);
                    EXPECT_TRUE(t.Connection()->TransferBusy());
                    t.Reply(Direction::Upload, R"({"state":"end","length":3,"checksum":")" + Good + "\"}");
                },
                "1 Success"},
        EndCase{"DownloadCompleted", Direction::Download,
                [](TransferMarkTest& t) {
                    t.RunToClosing(Direction::Download);
                    EXPECT_TRUE(t.Connection()->TransferBusy());
                    t.Reply(Direction::Download, R"({"state":"end","length":3,"checksum":")" + Good + "\"}");
                },
                "1 Success"},
        EndCase{"OpeningRefused", Direction::Upload,
                [](TransferMarkTest& t) {
                    t.Reply(Direction::Upload, R"({"state":"begin","error":"path parameter invalid"})");
                },
                "0 path parameter invalid"},
        EndCase{"Failed", Direction::Download,
                [](TransferMarkTest& t) {
                    t.RunToClosing(Direction::Download);
                    t.Reply(Direction::Download, R"({"state":"end","length":3,"checksum":"bad"})");
                },
                "0 checksum mismatch"},
        EndCase{"Cancelled", Direction::Upload,
                [](TransferMarkTest& t) {
                    t.Reply(Direction::Upload, R"({"blocksize":512,"state":"begin"})");
                    t.Service().CancelTransfer("dev", "remote.bin");
                    t.BlockReply(R"({"blockno":1})");
                    EXPECT_TRUE(t.Connection()->TransferBusy()); // until the device has answered
                    t.Reply(Direction::Upload, R"({"state":"end","error":"transfer canceled"})");
                },
                "0 transfer canceled"},
        EndCase{"ConnectionClosed", Direction::Download,
                [](TransferMarkTest& t) {
                    t.Reply(Direction::Download, R"({"length":3,"blocksize":512,"state":"begin"})");
                    t.Service().OnConnectionClosed(t.Connection().get());
                },
                "0 end-point disconnected"},
        EndCase{"TimedOut", Direction::Upload,
                [](TransferMarkTest& t) {
                    t.Service().SetExchangeTimeout(std::chrono::milliseconds(0));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    t.Service().ActivationTick();
                },
                "0 Transfer timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two devices reached over one connection (a proxy's), each with a
// transfer of its own: the mark stays until the last of them has ended.
TEST_F(FileTransferRequesterTest, SharedConnectionKeepsItsMarkUntilTheLastTransferEnds)
{
    _routes["dev2"] = _connection;
    Start(Direction::Upload);
    std::ofstream(_dir / "second.bin", std::ios::binary) << Content;
    _service->PutFile({"dev2"}, {{(_dir / "second.bin").string(), "second.bin"}}, 512,
                      [this](bool ok, std::string& text) { _results.push_back((ok ? "1 " : "0 ") + text); });
    _service->ActivationTick();
    ASSERT_EQ(_service->ActiveJobCount(), 2u);
    // Replies on the connection reach the first transfer on it.
    RunToClosing(Direction::Upload);
    Reply(Direction::Upload, R"({"state":"end","length":3,"checksum":")" + Good + "\"}");
    EXPECT_EQ(_results, std::vector<std::string>{"1 Success"});
    EXPECT_EQ(_service->ActiveJobCount(), 1u);
    EXPECT_TRUE(_connection->TransferBusy());
    _service->OnConnectionClosed(_connection.get());
    EXPECT_EQ(_results, (std::vector<std::string>{"1 Success", "0 end-point disconnected"}));
    EXPECT_FALSE(_connection->TransferBusy());
}

// The service going away mid-transfer leaves no connection marked.
TEST_F(FileTransferRequesterTest, ServiceEndClearsTheMark)
{
    Start(Direction::Download);
    EXPECT_TRUE(_connection->TransferBusy());
    _service.reset();
    EXPECT_FALSE(_connection->TransferBusy());
    EXPECT_EQ(PartFiles(), 0);
}

// An upload that fails before its opening sends the device nothing and
// never marks its connection.
TEST_F(FileTransferRequesterTest, FailureAtActivationLeavesTheConnectionUnmarked)
{
    std::ofstream(_dir / "empty.bin", std::ios::binary).flush();
    fs::create_directories(_dir / "folder");
    const std::pair<const char*, const char*> cases[] = {
        {"missing.bin", "0 file is missing"},
        {"empty.bin", "0 local file is empty"},
        {"folder", "0 source is a folder"},
    };
    for (const auto& [local, result] : cases) {
        std::vector<std::string> results;
        _service->PutFile({"dev"}, {{(_dir / local).string(), "remote.bin"}}, 512,
                          [&](bool ok, std::string& text) { results.push_back((ok ? "1 " : "0 ") + text); });
        _service->ActivationTick();
        EXPECT_EQ(results, std::vector<std::string>{result}) << local;
        EXPECT_TRUE(_engine.sent.empty()) << local;
        EXPECT_FALSE(_connection->TransferBusy()) << local;
    }
}

} // namespace
