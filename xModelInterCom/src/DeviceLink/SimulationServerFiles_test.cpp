#include "DeviceLink/ICDevice.h"
#include "DeviceLink/LinkFileBlocks.h"
#include "DeviceLink/LinkSend.h"
#include "DeviceLink/SimulationServerAdapter.h"
#include "Link/testsupport/RecordingLinkDevice.h"
#include "Storage/MemDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceLink/testsupport/AccessTree.h"
#include "xModelInterCom/src/Host/testsupport/HostSends.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::SentRecord;

std::string bytesOf(const MBlock& data)
{
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

MBlock fileBlockOf(const std::string& text)
{
    return MBlock(reinterpret_cast<const unsigned char*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

// The file side of a device's server over its own in-memory store, with
// the host link on and two accepted peers: 5 (binary) and -3 (JSON).
class ServerFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::takeSentRecords();
        libRouterServiceActive(true);
        adapter.setDataBlockProvider(&store);
        adapter.onAccept(5, "peer");
        adapter.onAccept(-3, "other");
        store.writeBlockFromString("/ten", "0123456789");
        store.writeBlockFromString("/empty", "");
    }
    void TearDown() override
    {
        testsupport::takeSentRecords();
        libRouterServiceActive(false);
    }
    std::string blockText(const std::string& name)
    {
        std::string text;
        store.readBlockToString(name, text);
        return text;
    }
    // The records sent, as one line each: the getfile, putfile and block
    // records with their numbers and data, the others by their error.
    std::vector<std::string> sent(std::int32_t connection)
    {
        std::vector<std::string> lines;
        for (const SentRecord& s : testsupport::takeSentRecords()) {
            EXPECT_EQ(s.connection, connection);
            if (auto r = s.as<ICMessageGetFileRsp>())
                lines.push_back("@getfile " + std::to_string(r->length) + " " + std::to_string(r->blocksize) + " " +
                                r->error);
            else if (auto b = s.as<ICMessageBlock>())
                lines.push_back("block " + std::to_string(b->blockno) + " " + bytesOf(b->data));
            else if (auto p = s.as<ICMessagePutFileRsp>())
                lines.push_back("@putfile " + std::to_string(p->blocksize) + " " + p->error);
            else if (auto a = s.as<ICMessageBlockRsp>())
                lines.push_back("@block " + std::to_string(a->blockno) + " " + a->error);
            else if (auto d = s.as<ICMessageDeleteFileRsp>())
                lines.push_back("@deletefile " + d->error);
            else if (auto l = s.as<ICMessageListFileRsp>())
                lines.push_back("@listfiles " + l->path + " [" + testsupport::joinList(l->files) + "] " + l->error);
            else
                lines.push_back(s.record ? s.record->tag : "<undecodable>");
        }
        return lines;
    }
    using Lines = std::vector<std::string>;

    testsupport::LinkDevice dev;
    MemDataBlockProvider store;
    SimulationServerAdapter adapter{*dev.device, dev.handle};
};

TEST_F(ServerFilesTest, AReadSendsOneChunkPerAcknowledgementThenTheEndMarker)
{
    for (const std::int32_t c : {5, -3}) {
        adapter.getFile(c, "/ten", "begin", 4);
        EXPECT_EQ(sent(c), (Lines{"@getfile 10 4 ", "block 1 0123"}));
        adapter.blockRsp(c, 1, "");
        EXPECT_EQ(sent(c), (Lines{"block 2 4567"}));
        adapter.blockRsp(c, 2, "");
        EXPECT_EQ(sent(c), (Lines{"block 3 89"}));
        adapter.blockRsp(c, 3, "");
        EXPECT_EQ(sent(c), (Lines{"block 0 "}));
        EXPECT_FALSE(adapter.hasFileTransfer(c)) << "dropped after its end marker";
        adapter.blockRsp(c, 0, "");
        EXPECT_EQ(sent(c), Lines{}) << "the end marker's acknowledgement gets no answer";
        adapter.getFile(c, "", "end", 0);
        EXPECT_EQ(sent(c), (Lines{"@getfile 0 0 "}));
        adapter.getFile(c, "", "end", 0);
        EXPECT_EQ(sent(c), (Lines{"@getfile 0 0 no file transfer in progress"}));
    }
}

TEST_F(ServerFilesTest, ShortAndEmptyBlocksGoInOneChunk)
{
    adapter.getFile(5, "/empty", "begin", 4);
    EXPECT_EQ(sent(5), (Lines{"@getfile 0 4 ", "block 0 "}));
    adapter.getFile(5, "/ten", "begin", 64);
    EXPECT_EQ(sent(5), (Lines{"@getfile 10 64 ", "block 1 0123456789"})) << "a new read needs no \"end\" first";
    adapter.blockRsp(5, 1, "");
    EXPECT_EQ(sent(5), (Lines{"block 0 "}));
}

TEST_F(ServerFilesTest, RequestsThatCannotRunAreRefusedAndLeaveTheRunningTransfer)
{
    const struct {
        const char* what;
        std::function<void(SimulationServerAdapter&)> request;
        const char* answer;
    } cases[] = {
        {"second read", [](auto& a) { a.getFile(5, "/ten", "begin", 4); },
         "@getfile 0 0 file transfer in progress"},
        {"second write", [](auto& a) { a.putFile(5, "/x", "begin", 3, 4); }, "@putfile 0 file transfer in progress"},
        {"capitals", [](auto& a) { a.getFile(5, "/ten", "BEGIN", 4); }, "@getfile 0 0 unknown state"},
        {"empty state", [](auto& a) { a.putFile(5, "/x", "", 3, 4); }, "@putfile 0 unknown state"},
        {"capital end", [](auto& a) { a.putFile(5, "", "End", 0, 0); }, "@putfile 0 unknown state"},
    };
    adapter.getFile(5, "/ten", "begin", 4);
    sent(5);
    for (const auto& c : cases) {
        c.request(adapter);
        EXPECT_EQ(sent(5), Lines{c.answer}) << c.what;
    }
    adapter.blockRsp(5, 1, "");
    EXPECT_EQ(sent(5), (Lines{"block 2 4567"})) << "the first read went on";
}

TEST_F(ServerFilesTest, BeginningsThatCannotRunStartNoTransfer)
{
    const struct {
        const char* what;
        std::function<void(SimulationServerAdapter&)> request;
        const char* answer;
    } cases[] = {
        {"missing block", [](auto& a) { a.getFile(5, "/nothing", "begin", 4); },
         "@getfile 0 0 file path not found"},
        {"read of block size 0", [](auto& a) { a.getFile(5, "/ten", "begin", 0); },
         "@getfile 0 0 invalid block size"},
        {"write of block size 0", [](auto& a) { a.putFile(5, "/x", "begin", 3, 0); }, "@putfile 0 invalid block size"},
        {"write of no name", [](auto& a) { a.putFile(5, "", "begin", 3, 4); }, "@putfile 0 file path not found"},
        {"write over the cap", [](auto& a) { a.putFile(5, "/x", "begin", kMaxLinkFileLength + 1, 4); },
         "@putfile 0 file too large"},
        {"read end", [](auto& a) { a.getFile(5, "", "end", 0); }, "@getfile 0 0 no file transfer in progress"},
        {"write end", [](auto& a) { a.putFile(5, "", "end", 0, 0); }, "@putfile 0 no file transfer in progress"},
    };
    for (const auto& c : cases) {
        c.request(adapter);
        EXPECT_EQ(sent(5), Lines{c.answer}) << c.what;
        EXPECT_FALSE(adapter.hasFileTransfer(5)) << c.what;
    }
    adapter.putFile(5, "/x", "begin", kMaxLinkFileLength, 4);
    EXPECT_EQ(sent(5), Lines{"@putfile 4 "}) << "the cap itself is allowed";
}

TEST_F(ServerFilesTest, AWriteReplacesTheBlockOnlyAtItsEndWithEveryByte)
{
    store.writeBlockFromString("/a", "old");
    adapter.putFile(-3, "/a", "begin", 6, 4);
    EXPECT_EQ(sent(-3), Lines{"@putfile 4 "});
    adapter.block(-3, 1, fileBlockOf("abc"));
    adapter.block(-3, 7, fileBlockOf(""));
    adapter.block(-3, 2, fileBlockOf("def"));
    EXPECT_EQ(sent(-3), (Lines{"@block 1 ", "@block 7 ", "@block 2 "}));
    EXPECT_EQ(blockText("/a"), "old") << "nothing is stored before the end";
    adapter.putFile(-3, "", "end", 0, 0);
    EXPECT_EQ(sent(-3), Lines{"@putfile 0 "});
    EXPECT_EQ(blockText("/a"), "abcdef");
    EXPECT_FALSE(adapter.hasFileTransfer(-3));
}

// Each write may be up to the file cap, so the store's whole holding is
// bounded too: by what it holds and what running writes announced.
TEST_F(ServerFilesTest, WritesStopWhereTheStoreWouldHoldMoreThanItsBound)
{
    // Announced lengths are reserved at "begin": four writes of the largest
    // file fill the default bound without a byte sent.
    for (std::int32_t connection = 10; connection < 14; ++connection) {
        adapter.onAccept(connection, "writer");
        adapter.putFile(connection, "/big" + std::to_string(connection), "begin", kMaxLinkFileLength - 64, 4);
        EXPECT_EQ(sent(connection), Lines{"@putfile 4 "}) << connection;
    }
    adapter.onAccept(14, "one too many");
    adapter.putFile(14, "/big14", "begin", kMaxLinkFileLength, 4);
    EXPECT_EQ(sent(14), Lines{"@putfile 0 file store full"});
    EXPECT_FALSE(adapter.hasFileTransfer(14));
    // A closed writer gives its share back.
    adapter.onClose(10);
    adapter.putFile(14, "/big14", "begin", kMaxLinkFileLength, 4);
    EXPECT_EQ(sent(14), Lines{"@putfile 4 "});
    for (std::int32_t connection = 11; connection < 15; ++connection)
        adapter.onClose(connection);

    // The bound as the device's setting; the block a write replaces does not
    // count against it.
    dev.device->getRootObject().setProperty(SimulationServerAdapter::kMaxFileStoreBytesSetting, AnyValue(MString("20")));
    adapter.putFile(5, "/new", "begin", 11, 4);
    EXPECT_EQ(sent(5), Lines{"@putfile 0 file store full"}) << "with the ten bytes of /ten";
    adapter.putFile(5, "/ten", "begin", 20, 4);
    EXPECT_EQ(sent(5), Lines{"@putfile 4 "}) << "replacing /ten";
    adapter.block(5, 1, fileBlockOf("abcdefghijabcdefghij"));
    // Meanwhile the store grew past what the end may add.
    store.writeBlockFromString("/other", "x");
    adapter.putFile(5, "", "end", 0, 0);
    EXPECT_EQ(sent(5), (Lines{"@block 1 ", "@putfile 0 file store full"}));
    EXPECT_EQ(blockText("/ten"), "0123456789");
}

TEST_F(ServerFilesTest, ABrokenWriteLeavesTheOldBlockWhole)
{
    const struct {
        const char* what;
        std::vector<std::string> chunks;
        bool closeFirst;
        Lines answers;
    } cases[] = {
        {"too few bytes", {"abc"}, false, {"@block 1 ", "@putfile 0 file length mismatch"}},
        {"too many bytes", {"abcd", "efg"}, false,
         {"@block 1 ", "@block 2 file length mismatch", "@putfile 0 file length mismatch"}},
        {"connection closed", {"abcdef"}, true, {"@block 1 "}},
    };
    for (const auto& c : cases) {
        store.writeBlockFromString("/a", "old");
        adapter.putFile(5, "/a", "begin", 6, 4);
        sent(5);
        std::uint64_t number = 0;
        for (const auto& chunk : c.chunks)
            adapter.block(5, ++number, fileBlockOf(chunk));
        if (c.closeFirst) {
            adapter.onClose(5);
            adapter.onAccept(5, "peer again");
        } else {
            adapter.putFile(5, "", "end", 0, 0);
        }
        EXPECT_EQ(sent(5), c.answers) << c.what;
        EXPECT_EQ(blockText("/a"), "old") << c.what;
        EXPECT_FALSE(adapter.hasFileTransfer(5)) << c.what;
    }
}

TEST_F(ServerFilesTest, ABlockDeletedWhileItIsReadEndsTheRead)
{
    adapter.getFile(5, "/ten", "begin", 4);
    sent(5);
    adapter.deleteFile(-3, "/ten");
    EXPECT_EQ(sent(-3), Lines{"@deletefile "});
    adapter.blockRsp(5, 1, "");
    EXPECT_EQ(sent(5), Lines{"@getfile 0 0 file path not found"});
    EXPECT_FALSE(adapter.hasFileTransfer(5));
}

TEST_F(ServerFilesTest, ListingAndDeletion)
{
    adapter.listFiles(5, "/ten");
    EXPECT_EQ(sent(5), Lines{"@listfiles /ten [/ten] "});
    adapter.listFiles(5, "/");
    EXPECT_EQ(sent(5), Lines{"@listfiles / [/empty,/ten] "});
    adapter.deleteFile(5, "/ten");
    EXPECT_EQ(sent(5), Lines{"@deletefile "});
    EXPECT_FALSE(store.hasDataBlock("/ten"));
    adapter.deleteFile(5, "/ten");
    EXPECT_EQ(sent(5), Lines{"@deletefile file path not found"});
}

TEST_F(ServerFilesTest, WithoutAStoreEveryFileRequestIsRefused)
{
    adapter.setDataBlockProvider(nullptr);
    adapter.getFile(5, "/ten", "begin", 4);
    adapter.putFile(5, "/ten", "begin", 1, 4);
    adapter.deleteFile(5, "/ten");
    adapter.listFiles(5, "/");
    EXPECT_EQ(sent(5), (Lines{"@getfile 0 0 no data block provider", "@putfile 0 no data block provider",
                              "@deletefile no data block provider", "@listfiles  [] no data block provider"}));
}

TEST_F(ServerFilesTest, OnlyAcceptedConnectionsMayBeginAndAClosedOneLosesItsTransfer)
{
    adapter.getFile(9, "/ten", "begin", 4);
    adapter.putFile(9, "/x", "begin", 1, 4);
    adapter.listFiles(9, "/");
    adapter.deleteFile(9, "/ten");
    EXPECT_EQ(sent(9), Lines{});
    EXPECT_TRUE(store.hasDataBlock("/ten"));

    adapter.getFile(5, "/ten", "begin", 4);
    sent(5);
    adapter.onClose(5);
    EXPECT_FALSE(adapter.hasFileTransfer(5));
    adapter.onAccept(5, "again");
    adapter.getFile(5, "/ten", "begin", 4);
    EXPECT_EQ(sent(5), (Lines{"@getfile 10 4 ", "block 1 0123"}));
}

TEST_F(ServerFilesTest, ARecordHeldAsAPlainRecordGoesOutInItsConnectionsEncoding)
{
    const ICMessagePtr ack = std::make_shared<ICMessageBlockRsp>(4);
    EXPECT_TRUE(sendLinkRecord(dev.handle, -3, ack));
    EXPECT_TRUE(sendLinkRecord(dev.handle, -3, std::make_shared<ICMessageBlock>()));
    EXPECT_EQ(sent(-3), (Lines{"@block 4 ", "block 0 "}));
    auto stranger = std::make_shared<ICMessage>();
    stranger->tag = "nothing";
    EXPECT_FALSE(sendLinkRecord(dev.handle, 5, stranger));
    libRouterServiceActive(false);
    EXPECT_FALSE(sendLinkRecord(dev.handle, 5, ack));
    EXPECT_EQ(sent(5), Lines{});
}

// A device whose client side writes down what the server side hands on.
class ClientSideDevice : public ICDevice {
public:
    explicit ClientSideDevice(LibContext* context) : ICDevice(context, 0, "QuintrelRoot", "side", 0) {}
    IClientAdapter* clientAdapter() override { return &client; }
    testsupport::Journal journal;
    testsupport::RecordingClient client{journal};
};

TEST_F(ServerFilesTest, BlocksWithoutATransferOfTheServerGoToTheClientSide)
{
    ClientSideDevice device(dev.libContext.get());
    SimulationServerAdapter server(device, dev.handle);
    server.setDataBlockProvider(&store);
    server.onAccept(5, "peer");
    server.block(5, 3, fileBlockOf("xy"));
    server.blockRsp(7, 2, "late");
    EXPECT_EQ(device.journal.lines(), (Lines{"block 5 3 2 bytes", "@block 7 2 late"}));
    EXPECT_EQ(sent(5), Lines{}) << "no \"@block\" from the server side";

    server.getFile(5, "/ten", "begin", 64);
    server.blockRsp(5, 1, "");
    sent(5);
    server.blockRsp(5, 0, "");
    server.blockRsp(5, 1, "");
    EXPECT_EQ(device.journal.lines().size(), 3u) << "only the end marker's acknowledgement is the server's";
    EXPECT_EQ(sent(5), Lines{});
}

} // namespace
} // namespace XModel
