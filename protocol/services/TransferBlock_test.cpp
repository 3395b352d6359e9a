#include "services/TransferBlock.h"

#include "messages/Base64.h"
#include "messages/BlockTransfer.h"
#include "messages/MD5Digest.h"
#include "services/BackgroundDigest.h"
#include "services/TransferFiles.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace Quintrel {
namespace {

namespace fs = std::filesystem;

std::string Md5Of(const std::string& bytes)
{
    MD5Digest digest;
    digest.Update(bytes);
    return digest.GetDigest();
}

class TransferBlockTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const auto path = (_dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static TransferJob Job(TransferJob::Direction direction, uint64_t blockSize)
    {
        TransferJob job;
        job.direction = direction;
        job.blockSize = blockSize;
        job.rawBlockSize = blockSize / 4 * 3;
        return job;
    }

    static std::string Pattern(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        return bytes;
    }
    // Builds the sender's next block line into line and holds its data at
    // the receiver; false at the empty block that ends the data.
    static bool PassBlock(TransferJob& sender, TransferJob& receiver, std::string& line)
    {
        EXPECT_TRUE(BuildBlock(sender, MessageForwardInfo()));
        line = TakePreparedLine(sender);
        if (line == "block {}\n")
            return false;
        BlockTransfer message;
        std::string error;
        EXPECT_TRUE(message.FromNetworkView(true, std::string_view(line).substr(6, line.size() - 7), error));
        std::string_view text;
        EXPECT_TRUE(BlockData(message, text));
        HoldReceivedBlock(receiver, text);
        return true;
    }

    const QntlTestSupport::TempFolder _folder{"qntl_block"};
    const fs::path& _dir = _folder.Path();
};

// A file goes through the source's block lines and the receiver's decode
// unchanged, whatever its size against the block; both sides reuse their
// buffers from block to block instead of making new ones (the receiver's
// two block buffers take turns).
TEST_F(TransferBlockTest, FilesCrossWholeAndBuffersAreReused)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{383}, std::size_t{384},
                                   std::size_t{385}, std::size_t{384 * 5}, std::size_t{384 * 5 + 2}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7919) >> 3);
        const auto source = Write("in.bin", bytes);
        const auto target = (_dir / "out.bin").string();

        TransferJob sender = Job(TransferJob::Upload, 512);
        sender.input = TransferFile(::open(source.c_str(), O_RDONLY));
        TransferJob receiver = Job(TransferJob::Download, 512);
        receiver.endpoints.emplace_back();
        TransferEndpoint& e = receiver.endpoints.back();
        e.output = TransferFile(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));

        std::set<const char*> lineBuffers;
        std::set<const unsigned char*> decodeBuffers;
        uint64_t blocks = 0;
        for (;;) {
            ASSERT_TRUE(BuildBlock(sender, MessageForwardInfo()));
            std::string line = TakePreparedLine(sender);
            EXPECT_TRUE(sender.preparedLine.empty());
            if (line == "block {}\n")
                break;
            ++blocks;
            lineBuffers.insert(line.data());
            ASSERT_EQ(line.substr(0, 6), "block ");
            const std::string_view body = std::string_view(line).substr(6, line.size() - 7);
            BlockTransfer message;
            std::string error;
            ASSERT_TRUE(message.FromNetworkView(true, body, error));
            // The line is the one the message class writes for it.
            EXPECT_EQ(message.Build(true), line);
            std::string_view text;
            ASSERT_TRUE(BlockData(message, text));
            HoldReceivedBlock(receiver, text);
            decodeBuffers.insert(receiver.received.bytes);
            ASSERT_TRUE(StoreReceivedBlock(receiver, e));
            EXPECT_FALSE(receiver.received.held);
            // Written: the connection hands the buffer back.
            ReuseLineBuffer(sender, std::move(line));
        }
        EXPECT_EQ(blocks, (size + 383) / 384);
        EXPECT_LE(lineBuffers.size(), 1u);
        EXPECT_LE(decodeBuffers.size(), DigestBuffers::Count);
        e.output.Close();
        EXPECT_EQ(Read(target), bytes);
        EXPECT_EQ(e.byteCount, size);
        EXPECT_EQ(sender.byteCount, size);
        // Both digests are made in the background; read once they are done.
        FinishDigest(sender);
        FinishDigest(receiver);
        EXPECT_EQ(e.digest.GetDigest(), sender.digest.GetDigest());
        EXPECT_EQ(e.digest.GetDigest(), Md5Of(bytes));
    }
}

// Blocks large enough to be hashed in the background: both digests cover
// exactly the bytes sent and stored, block after block, even though each
// next block is read or decoded while the digest of the ones before may
// still be under way. The digest takes the bytes in hand, not the file
// again, so an output opened for writing only is digested as well.
// The default 64 KiB blocks are among them.
TEST_F(TransferBlockTest, LargeReceivedBlocksDigestWhatWasStored)
{
    const std::pair<uint64_t, bool> cases[] = {{1 << 16, true}, {1 << 16, false}, {1 << 20, true}, {1 << 20, false}};
    for (const auto& [blockSize, readable] : cases) {
        SCOPED_TRACE(::testing::Message() << blockSize << (readable ? " readable" : " write-only"));
        const std::string bytes = Pattern(3 * (blockSize / 4 * 3) + 1000);
        const auto source = Write("in.bin", bytes);
        const auto target = (_dir / (std::to_string(blockSize) + (readable ? "rw.bin" : "wo.bin"))).string();
        TransferJob sender = Job(TransferJob::Upload, blockSize);
        sender.input = TransferFile(::open(source.c_str(), O_RDONLY));
        TransferJob receiver = Job(TransferJob::Download, blockSize);
        receiver.endpoints.emplace_back();
        TransferEndpoint& e = receiver.endpoints.back();
        e.output = readable ? CreateExclusive(target)
                            : TransferFile(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(e.output.IsOpen());
        for (std::string line; PassBlock(sender, receiver, line);) {
            ASSERT_TRUE(receiver.received.whole);
            ASSERT_TRUE(StoreReceivedBlock(receiver, e));
            ReuseLineBuffer(sender, std::move(line));
        }
        FinishDigest(sender);
        EXPECT_EQ(sender.digest.GetDigest(), Md5Of(bytes));
        FinishDigest(receiver);
        e.output.Close();
        EXPECT_EQ(Read(target), bytes);
        EXPECT_EQ(e.byteCount, bytes.size());
        EXPECT_EQ(e.digest.GetDigest(), Md5Of(bytes));
    }
}

// A stored block is in the file when StoreReceivedBlock returns, and one
// that does not reach it (here: a file opened for reading only) fails there
// and then, small or large (hashed in the background), never later or
// silently; the digest still takes what was counted.
TEST_F(TransferBlockTest, StoredBlockIsInTheFileOrFailsAtOnce)
{
    const std::pair<uint64_t, bool> cases[] = {{512, true}, {512, false}, {1 << 16, true}, {1 << 16, false}};
    for (const auto& [blockSize, writable] : cases) {
        SCOPED_TRACE(::testing::Message() << blockSize << (writable ? " writable" : " read-only"));
        const std::size_t raw = blockSize / 4 * 3;
        const std::string bytes = Pattern(3 * raw);
        const auto source = Write("in.bin", bytes);
        const auto target = Write(std::to_string(blockSize) + (writable ? "w.bin" : "r.bin"), "");
        TransferJob sender = Job(TransferJob::Upload, blockSize);
        sender.input = TransferFile(::open(source.c_str(), O_RDONLY));
        TransferJob receiver = Job(TransferJob::Download, blockSize);
        receiver.endpoints.emplace_back();
        TransferEndpoint& e = receiver.endpoints.back();
        e.output = TransferFile(::open(target.c_str(), writable ? O_WRONLY : O_RDONLY));
        ASSERT_TRUE(e.output.IsOpen());
        std::string line;
        for (std::size_t block = 1; PassBlock(sender, receiver, line); ++block) {
            EXPECT_EQ(StoreReceivedBlock(receiver, e), writable) << block;
            // Compared by size and digest: a difference in bytes this long
            // would not be readable.
            const std::string expected = writable ? bytes.substr(0, std::min(bytes.size(), block * raw)) : "";
            const std::string stored = Read(target);
            EXPECT_EQ(stored.size(), expected.size()) << block;
            EXPECT_EQ(Md5Of(stored), Md5Of(expected)) << block;
            ReuseLineBuffer(sender, std::move(line));
        }
        FinishDigest(receiver);
        EXPECT_EQ(e.digest.GetDigest(), Md5Of(bytes));
    }
}

// The digests are made from the bytes that went over, never read back from
// a file: a source whose block changes on disk once it was read, and a
// received block overwritten in its file once stored, leave both digests
// those of what was sent.
TEST_F(TransferBlockTest, DigestsAreOfTheBytesSentWhateverTheFilesHoldLater)
{
    for (const uint64_t blockSize : {uint64_t{512}, uint64_t{1} << 16}) {
        SCOPED_TRACE(blockSize);
        const std::size_t raw = blockSize / 4 * 3;
        const std::string bytes = Pattern(2 * raw + 7);
        const auto source = Write("in.bin", bytes);
        const auto target = Write("out.bin", "");
        TransferJob sender = Job(TransferJob::Upload, blockSize);
        sender.input = TransferFile(::open(source.c_str(), O_RDWR));
        TransferJob receiver = Job(TransferJob::Download, blockSize);
        receiver.endpoints.emplace_back();
        TransferEndpoint& e = receiver.endpoints.back();
        e.output = TransferFile(::open(target.c_str(), O_RDWR));
        const std::string junk(raw, 'x');
        std::string line;
        for (std::size_t block = 1; PassBlock(sender, receiver, line); ++block) {
            // The block just read is changed in the source file, and the
            // one just stored in the target.
            const std::size_t offset = (block - 1) * raw;
            const std::size_t size = std::min(raw, bytes.size() - offset);
            ASSERT_EQ(::pwrite(sender.input.Fd(), junk.data(), size, offset), static_cast<ssize_t>(size));
            ASSERT_TRUE(StoreReceivedBlock(receiver, e));
            ASSERT_EQ(::pwrite(e.output.Fd(), junk.data(), 1, offset), 1);
            ReuseLineBuffer(sender, std::move(line));
        }
        FinishDigest(sender);
        FinishDigest(receiver);
        EXPECT_EQ(sender.digest.GetDigest(), Md5Of(bytes));
        EXPECT_EQ(e.digest.GetDigest(), Md5Of(bytes));
    }
}

// The block buffers take turns: a block shorter than the one that held its
// buffer before stores and digests its own bytes only, none of the earlier
// block's left behind it.
TEST_F(TransferBlockTest, ReusedBufferHoldsOnlyItsOwnBlock)
{
    const uint64_t blockSize = 1 << 16;
    const std::size_t raw = blockSize / 4 * 3;
    TransferJob receiver = Job(TransferJob::Download, blockSize);
    receiver.endpoints.emplace_back();
    TransferEndpoint& e = receiver.endpoints.back();
    const auto target = Write("out.bin", "");
    e.output = TransferFile(::open(target.c_str(), O_WRONLY));
    std::string sent;
    std::set<const unsigned char*> buffers;
    for (const std::size_t size : {raw, raw, raw - 1, raw - 5, std::size_t{30000}, std::size_t{2}, raw}) {
        std::string block(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            block[i] = static_cast<char>(sent.size() + i * 31);
        std::string text;
        Base64::Encode(block, text);
        HoldReceivedBlock(receiver, text);
        ASSERT_TRUE(receiver.received.whole);
        buffers.insert(receiver.received.bytes);
        ASSERT_TRUE(StoreReceivedBlock(receiver, e));
        sent += block;
        const std::string stored = Read(target);
        EXPECT_EQ(stored.size(), sent.size()) << size;
        EXPECT_EQ(Md5Of(stored), Md5Of(sent)) << size;
    }
    EXPECT_EQ(buffers.size(), DigestBuffers::Count);
    FinishDigest(receiver);
    EXPECT_EQ(e.digest.GetDigest(), Md5Of(sent));
}

struct Refusal {
    const char* name;
    std::string text;
    uint64_t announced; // an upload's announced length
};

class ReceivedBlockRefusals : public TransferBlockTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ReceivedBlockRefusals, NothingIsStoredOrCounted)
{
    const Refusal& c = GetParam();
    TransferJob job = Job(TransferJob::Upload, 8);
    job.totalLength = c.announced;
    job.byteCount = 0;
    job.endpoints.emplace_back();
    TransferEndpoint& e = job.endpoints.back();
    HoldReceivedBlock(job, c.text);
    EXPECT_TRUE(job.received.held);
    EXPECT_FALSE(StoreReceivedBlock(job, e));
    EXPECT_FALSE(job.received.held);
    EXPECT_EQ(job.byteCount, 0u);
    EXPECT_EQ(job.digest.GetDigest(), MD5Digest().GetDigest());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReceivedBlockRefusals,
    ::testing::Values(Refusal{"NotWholeGroups", "QUJDR", 100}, Refusal{"LongerThanABlock", "QUJDQUJDQUJD", 100},
                      Refusal{"NotBase64", "!!!!", 100}, Refusal{"PaddingInsideTheText", "QU==QUJD", 100},
                      Refusal{"PastTheAnnouncedLength", "QUJD", 0}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(TransferBlockTest, EmptyTextHoldsNothing)
{
    TransferJob job = Job(TransferJob::Download, 8);
    job.endpoints.emplace_back();
    HoldReceivedBlock(job, "");
    EXPECT_FALSE(job.received.held);
    EXPECT_TRUE(StoreReceivedBlock(job, job.endpoints.back()));
    EXPECT_EQ(job.endpoints.back().byteCount, 0u);
}

// The background digest over bytes of its own.
class BackgroundDigestTest : public TransferBlockTest {
protected:
    void SetUp() override { _bytes = Pattern(300000); }
    const unsigned char* At(std::size_t offset) const
    {
        return reinterpret_cast<const unsigned char*>(_bytes.data()) + offset;
    }

    std::string _bytes;
};

// Chunks of sizes that do not repeat, many more than may wait at once,
// given as fast as the caller can: each lands once and in its place.
TEST_F(BackgroundDigestTest, ChunksKeepTheirOrder)
{
    MD5Digest digest;
    {
        BackgroundDigest hasher;
        std::size_t offset = 0;
        for (std::size_t i = 0; offset < _bytes.size(); ++i) {
            const std::size_t size = std::min(_bytes.size() - offset, 1 + (i * 7919) % 9000);
            hasher.Add(digest, At(offset), size);
            offset += size;
        }
        hasher.Wait();
    }
    EXPECT_EQ(digest.GetDigest(), Md5Of(_bytes));
}

// A block buffer comes round again only once the digest is done with what
// it held: each is overwritten as soon as it is handed out, and the digest
// still has the bytes that were given, in order.
TEST_F(BackgroundDigestTest, BlockBuffersComeBackOnceHashed)
{
    MD5Digest digest;
    BackgroundDigest hasher;
    DigestBuffers buffers;
    constexpr std::size_t chunk = 20000;
    for (std::size_t offset = 0; offset < _bytes.size(); offset += chunk) {
        const std::size_t size = std::min(chunk, _bytes.size() - offset);
        unsigned char* buffer = buffers.Next(chunk, &hasher);
        std::fill(buffer, buffer + chunk, static_cast<unsigned char>(0xA5));
        std::copy(At(offset), At(offset) + size, buffer);
        buffers.GaveLast(hasher.Add(digest, buffer, size));
    }
    hasher.Wait();
    EXPECT_EQ(digest.GetDigest(), Md5Of(_bytes));
}

// An object that never got a chunk starts no thread and waits for nothing;
// one destroyed with a chunk under way finishes it first.
TEST_F(BackgroundDigestTest, EndsCleanlyWithOrWithoutWork)
{
    {
        BackgroundDigest idle;
        idle.Wait();
    }
    MD5Digest digest;
    {
        BackgroundDigest hasher;
        hasher.Add(digest, At(0), _bytes.size());
    }
    EXPECT_EQ(digest.GetDigest(), Md5Of(_bytes));
}

} // namespace
} // namespace Quintrel
