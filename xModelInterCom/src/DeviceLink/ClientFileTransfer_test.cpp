#include "DeviceLink/ClientFileTransfer.h"
#include "Link/ICMessageCodec.h"
#include "DeviceLink/LinkFileBlocks.h"
#include "DeviceLink/LinkSend.h"
#include "DeviceLink/SimulationServerAdapter.h"
#include "Storage/MemDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceLink/testsupport/AccessTree.h"
#include "xModelInterCom/src/Host/testsupport/HostSends.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace XModel {
namespace {

using Direction = ClientFileTransfer::Direction;
using Outcome = ClientFileTransfer::Outcome;

std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned x = seed;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

MBlock blockOf(const std::string& text)
{
    return MBlock(reinterpret_cast<const unsigned char*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

// A client transfer of a local store against the server side of another
// device over one connection. The records of both directions go through
// their connection's encoding and are handed over one at a time.
class ClientFileTransferTest : public ::testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        testsupport::takeSentRecords();
        libRouterServiceActive(true);
        server.setDataBlockProvider(&remote);
        server.onAccept(connection, "client");
    }
    void TearDown() override
    {
        testsupport::takeSentRecords();
        libRouterServiceActive(false);
    }
    static std::string text(DataBlockProvider& store, const std::string& name)
    {
        std::string bytes = "<missing>";
        if (store.hasDataBlock(name)) {
            bytes.clear();
            store.readBlockToString(name, bytes);
        }
        return bytes;
    }
    ClientFileTransfer& make(Direction direction, const std::string& path, std::uint64_t blocksize)
    {
        transfer = std::make_unique<ClientFileTransfer>(direction, &local, path, blocksize, [this](const ICMessagePtr& r) {
            const std::string bytes = encodeLinkRecord(connection, *r);
            toServer.push_back(decodeICMessage(connection, bytes.data(), bytes.size()));
        });
        return *transfer;
    }
    void deliverToServer(const ICMessage& record)
    {
        const std::int32_t c = connection;
        visitLinkRecord(record, [&](const auto& r) {
            using Kind = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Kind, ICMessageGetFile>)
                server.getFile(c, r.path, r.state, r.blocksize);
            else if constexpr (std::is_same_v<Kind, ICMessagePutFile>)
                server.putFile(c, r.path, r.state, r.length, r.blocksize);
            else if constexpr (std::is_same_v<Kind, ICMessageBlock>)
                server.block(c, r.blockno, r.data);
            else if constexpr (std::is_same_v<Kind, ICMessageBlockRsp>)
                server.blockRsp(c, r.blockno, r.error);
            else
                ADD_FAILURE() << "the client sent " << r.tag;
        });
    }
    // Carries records both ways until none is left, or until `limit`
    // records crossed; the transfer's outcome, when one came.
    Outcome run(std::size_t limit = 100000)
    {
        Outcome outcome;
        std::size_t crossed = 0;
        while (crossed < limit) {
            for (auto& sent : testsupport::takeSentRecords()) {
                EXPECT_EQ(sent.connection, connection);
                fromServer.push_back(sent.record);
            }
            if (!toServer.empty()) {
                const ICMessagePtr next = toServer.front();
                toServer.pop_front();
                ++crossed;
                deliverToServer(*next);
            } else if (!fromServer.empty()) {
                const ICMessagePtr next = fromServer.front();
                fromServer.pop_front();
                ++crossed;
                const std::string tag = next->tag;
                EXPECT_TRUE(tag == "@getfile" || tag == "@putfile" || tag == "block" || tag == "@block") << tag;
                const Outcome now = transfer->handle(*next);
                if (now) {
                    EXPECT_FALSE(outcome) << "a second outcome: " << *now;
                    outcome = now;
                }
            } else {
                break;
            }
        }
        return outcome;
    }
    // Starts a transfer and runs it to its end.
    Outcome copy(Direction direction, const std::string& path, std::uint64_t blocksize)
    {
        if (Outcome refused = make(direction, path, blocksize).start())
            return refused;
        return run();
    }

    const std::int32_t connection = GetParam();
    testsupport::LinkDevice dev;
    MemDataBlockProvider remote;
    MemDataBlockProvider local;
    SimulationServerAdapter server{*dev.device, dev.handle};
    std::unique_ptr<ClientFileTransfer> transfer;
    std::deque<ICMessagePtr> toServer;
    std::deque<ICMessagePtr> fromServer;
};

TEST_P(ClientFileTransferTest, AFileIsCopiedBothWaysByteForByte)
{
    const struct {
        std::size_t size;
        std::uint64_t blocksize;
    } cases[] = {{1000, 64}, {1000, 7}, {1000, 1000}, {5, 64}, {1, 1}, {0, 16}, {70000, 65536}};
    unsigned seed = 1;
    for (const auto& c : cases) {
        const std::string there = pattern(c.size, seed++);
        const std::string here = pattern(c.size, seed++);
        remote.writeBlockFromString("/there", there);
        local.writeBlockFromString("/there", "old local bytes");
        local.writeBlockFromString("/here", here);
        remote.writeBlockFromString("/here", "old remote bytes");

        EXPECT_EQ(copy(Direction::Get, "/there", c.blocksize), "") << c.size << "/" << c.blocksize;
        EXPECT_EQ(text(local, "/there"), there) << c.size << "/" << c.blocksize;
        EXPECT_EQ(copy(Direction::Put, "/here", c.blocksize), "") << c.size << "/" << c.blocksize;
        EXPECT_EQ(text(remote, "/here"), here) << c.size << "/" << c.blocksize;
        EXPECT_FALSE(server.hasFileTransfer(connection)) << "the next copy can begin";
    }
}

TEST_P(ClientFileTransferTest, AnAbortedCopyLeavesTheOldBlocksWholeOnBothSides)
{
    const std::string there = pattern(1000, 7);
    const std::string here = pattern(1000, 8);
    for (const Direction direction : {Direction::Get, Direction::Put}) {
        remote.writeBlockFromString("/f", there);
        local.writeBlockFromString("/f", here);
        ASSERT_FALSE(make(direction, "/f", 64).start());
        EXPECT_FALSE(run(9)) << "still running after a few blocks";
        server.onClose(connection);
        EXPECT_EQ(transfer->connectionClosed(), "connection closed");
        EXPECT_TRUE(transfer->ended());
        EXPECT_FALSE(transfer->connectionClosed()) << "one outcome only";
        EXPECT_EQ(text(remote, "/f"), there);
        EXPECT_EQ(text(local, "/f"), here);
        toServer.clear();
        fromServer.clear();
        server.onAccept(connection, "client again");
    }
}

TEST_P(ClientFileTransferTest, TheOtherSidesRefusalEndsTheCopyAndKeepsTheLocalBlock)
{
    local.writeBlockFromString("/gone", "kept");
    EXPECT_EQ(copy(Direction::Get, "/gone", 16), "file path not found");
    EXPECT_EQ(text(local, "/gone"), "kept");

    remote.writeBlockFromString("/busy", "0123456789");
    server.getFile(connection, "/busy", "begin", 4);
    testsupport::takeSentRecords();
    EXPECT_EQ(copy(Direction::Put, "/gone", 16), "file transfer in progress");
    EXPECT_EQ(text(remote, "/gone"), "<missing>");
}

TEST_P(ClientFileTransferTest, ACopyThatCannotBeginSendsNothing)
{
    const struct {
        const char* what;
        Direction direction;
        bool store;
        const char* path;
        std::uint64_t blocksize;
        const char* outcome;
    } cases[] = {
        {"no store", Direction::Get, false, "/f", 16, "no data block provider"},
        {"block size 0", Direction::Put, true, "/f", 0, "invalid block size"},
        {"no name", Direction::Get, true, "", 16, "file path not found"},
        {"missing local block", Direction::Put, true, "/missing", 16, "file path not found"},
    };
    local.writeBlockFromString("/f", "x");
    for (const auto& c : cases) {
        ClientFileTransfer t(c.direction, c.store ? &local : nullptr, c.path, c.blocksize,
                             [&](const ICMessagePtr&) { ADD_FAILURE() << c.what << " sent a record"; });
        EXPECT_EQ(t.start(), c.outcome) << c.what;
        EXPECT_TRUE(t.ended()) << c.what;
    }
}

// A peer whose bytes do not match the length it announced.
TEST_P(ClientFileTransferTest, AGetfileWhoseBytesMissTheAnnouncedLengthStoresNothing)
{
    local.writeBlockFromString("/f", "kept");
    std::vector<std::string> sent;
    auto track = [&](const ICMessagePtr& r) {
        sent.push_back(r->tag + (r->tag == "getfile" ? " " + static_cast<const ICMessageGetFile&>(*r).state : ""));
    };
    {
        ClientFileTransfer t(Direction::Get, &local, "/f", 4, track);
        ASSERT_FALSE(t.start());
        EXPECT_FALSE(t.handleGetFileResponse(5, 4, ""));
        EXPECT_FALSE(t.handleBlock(1, blockOf("abc")));
        EXPECT_FALSE(t.handleBlock(0, MBlock()));
        EXPECT_EQ(t.handleGetFileResponse(0, 0, ""), "file length mismatch");
    }
    {
        ClientFileTransfer t(Direction::Get, &local, "/f", 4, track);
        ASSERT_FALSE(t.start());
        EXPECT_FALSE(t.handleGetFileResponse(3, 4, ""));
        EXPECT_FALSE(t.handleBlock(1, blockOf("abcd"))) << "ends at the answer to its \"end\"";
        EXPECT_FALSE(t.handleBlock(2, blockOf("e")));
        EXPECT_EQ(t.handleGetFileResponse(0, 0, ""), "file length mismatch");
        EXPECT_FALSE(t.handleGetFileResponse(0, 0, "")) << "ended already";
    }
    {
        ClientFileTransfer t(Direction::Get, &local, "/f", 4, track);
        ASSERT_FALSE(t.start());
        EXPECT_FALSE(t.handleGetFileResponse(kMaxLinkFileLength + 1, 4, ""));
        EXPECT_FALSE(t.handleBlock(1, blockOf("abcd")));
        EXPECT_EQ(t.handleGetFileResponse(0, 0, ""), "file too large");
    }
    EXPECT_EQ(text(local, "/f"), "kept");
    EXPECT_EQ(sent, (std::vector<std::string>{"getfile begin", "@block", "@block", "getfile end", "getfile begin",
                                              "getfile end", "getfile begin", "getfile end"}));
}

TEST_P(ClientFileTransferTest, ALocalBlockDeletedDuringAPutfileEndsIt)
{
    local.writeBlockFromString("/f", pattern(100, 3));
    remote.writeBlockFromString("/f", "old");
    ASSERT_FALSE(make(Direction::Put, "/f", 10).start());
    EXPECT_FALSE(run(4));
    local.deleteDataBlock("/f");
    EXPECT_EQ(run(), "file path not found");
    EXPECT_EQ(text(remote, "/f"), "old");
    EXPECT_FALSE(server.hasFileTransfer(connection));
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, ClientFileTransferTest, ::testing::Values(6, -6),
                         [](const auto& info) { return info.param < 0 ? "Json" : "Binary"; });

} // namespace
} // namespace XModel
