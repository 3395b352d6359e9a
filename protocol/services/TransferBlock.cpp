#include "services/TransferBlock.h"

#include "messages/Base64.h"
#include "messages/BlockTransfer.h"
#include "messages/MessageForwardInfo.h"
#include "transport/WriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Quintrel {

namespace {

// Reads up to size bytes; the count read, or -1 on a read error.
ssize_t ReadUpTo(int fd, unsigned char* out, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, out + total, size - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

// The "=" that fill up the last group of whole Base64 text.
std::size_t Base64Padding(std::string_view text)
{
    const std::size_t length = text.size();
    if (length < 4 || length % 4 != 0 || text[length - 1] != '=')
        return 0;
    return text[length - 2] == '=' ? 2 : 1;
}

// Blocks from this size on are hashed in the background. Measured on a 64
// KiB put between two processes on loopback (perf on the receiver): hashed
// on the loop thread, MD5 took 36% of that thread, beside 33% kernel and 21%
// Base64 decoding; handed to the hasher thread, the loop spends a quarter
// less per byte and the digest overlaps the next block's round trip. Rates
// (bench/bench_filetransfer.py, medians of 3 interleaved runs of 1 GiB, as
// shares of one core's MD5): with cores to spare (load 4-6 on 15) 64 KiB put
// went from 0.34 to 0.54 and get from 0.39 to 0.56, 1 MiB stayed at 0.8; on
// a host with no core to spare (load 25-60) the hasher waits for a core and
// 64 KiB lost a tenth against its lock-step floor. Smaller blocks were not
// measured; they stay on the loop thread, where a hand-over and a wake-up
// (microseconds) would weigh against hashing that takes not much longer (16
// KiB: about 25 us at 650 MB/s). A received block is read back from the file
// through the hasher's own 64 KiB buffer, so a transfer holds that much more
// (at 64 KiB blocks about 1.8 block sizes above a warmed connection, against
// 1.1).
//
// Since then the hasher takes up to four chunks ahead (file ranges: no more
// memory), Base64 is coded 32 characters at a time and a block line leaves
// in one send. The receiving loop thread of a 64 KiB put (perf, load 10-20
// on 15) now spends about 30% writing the file, 30% in the socket's reads
// and sends, 4% decoding and 4% finding the line's end, and 2.2 s of CPU per
// GiB received against 2.9 before (medians of 3 runs; the sending loop 1.8
// against 2.7). Rates, medians of 5 interleaved runs of 1 GiB, two sets at
// load 9-14, as shares of one core's MD5: 64 KiB put 0.58 and 0.66 (0.47 and
// 0.42 before), get 0.62 and 0.63 (0.50 and 0.46), 0.66-0.90 of the
// lock-step floor, which reached 0.88 and 0.73; 1 MiB 0.72-0.79 (0.57-0.78).
// Memory is as above: 1.8 block sizes at 64 KiB, 2.1 at 1 MiB.
//
// Since then the digest hashes a block from the bytes in hand (read or
// decoded into one of two block buffers that take turns) instead of reading
// it back from the file, and the receiving side's digest thread writes the
// block to its file too whenever it has caught up with hashing, so that the
// receiving loop answers and decodes the next block meanwhile (at 64 KiB the
// file's write took 46 us of the loop's 197 a block). A traced 64 KiB put
// (system call events of both hosts) takes 114-126 us a block against
// 147-231 before; the wall clock (medians of 5 interleaved runs of 1 GiB,
// two sets, shares of the lock-step floor) gave 64 KiB put 0.70 and 0.82,
// get 0.72 and 0.71 (0.65 and 0.78, 0.62 and 0.79 before), 1 MiB 0.84-0.86
// (0.77-0.88): inside the shared machine's noise. Memory above a warmed
// connection: 4.2 block sizes at 64 KiB on the server, 3.3 at 1 MiB (two raw
// block buffers a side where there was one, or none for the source that
// coded in place).
//
// Since then the digest thread only hashes, as the floor's does: the loop
// writes each received block once its answer is out and then hands it to
// the digest. Two writers of one file (the loop when the thread was behind,
// the thread when it had caught up) met on the file's lock, the decode of a
// block could wait for a write on the thread, and a failed write showed
// only blocks later; now a block is in its file when the step after its
// answer returns, and a failed write fails the next block's answer.
// Handing every write to the thread instead was slower (256 MiB, medians of
// 7 interleaved runs: 0.76 of the floor both ways, against 0.83 with the
// loop writing and 0.80 and 0.75 before), and a lower priority for the
// thread changed nothing (nice 5 and 19: 0.76-0.79 against 0.75-0.76).
constexpr std::size_t BackgroundDigestBytes = 16 * 1024;

BackgroundDigest& Hasher(TransferJob& job)
{
    if (!job.hasher)
        job.hasher = std::make_unique<BackgroundDigest>();
    return *job.hasher;
}

// Adds a block to the digest in the background, or at once (after the
// chunks still under way, so the order stays). The bytes lie in the job's
// block buffer handed out last, which the digest reads where it is.
void AddToDigest(TransferJob& job, MD5Digest& digest, const unsigned char* bytes, std::size_t count)
{
    if (count < BackgroundDigestBytes) {
        FinishDigest(job);
        digest.Update(bytes, count);
    } else
        job.blockBuffers.GaveLast(Hasher(job).Add(digest, bytes, count));
}

} // namespace

void FinishDigest(TransferJob& job)
{
    if (job.hasher)
        job.hasher->Wait();
}

uint64_t Base64Bytes(std::string_view text)
{
    return text.size() / 4 * 3 - Base64Padding(text);
}

bool BlockData(const Message& block, std::string_view& text)
{
    if (const auto* transfer = dynamic_cast<const BlockTransfer*>(&block))
        return transfer->DataText(text);
    const char* stored = block.GetParameter("data");
    if (!stored)
        return false;
    text = stored;
    return true;
}

bool BuildBlock(TransferJob& job, const MessageForwardInfo& info)
{
    job.preparedBytes = 0;
    const std::string head = info.HeaderText(true, "block");
    // The line is built in the job's own buffer, which keeps its size from
    // block to block.
    std::string& line = job.preparedLine;
    line.assign(head);
    if (!job.input.IsOpen()) {
        line += "{}\n";
        return true;
    }
    line += "{\"blockno\":";
    line += std::to_string(job.nextBlock);
    line += ",\"data\":\"";
    const std::size_t start = line.size();
    // The raw bytes are read into a block buffer of their own, where the
    // digest hashes them, and encoded from there into the line. A line
    // buffer too small for it is replaced by one of the size needed
    // (growing it would double it), with room for the block number's
    // longest spelling, so that its next digit does not call for another.
    const std::size_t room = start + job.blockSize + 40;
    if (line.capacity() < room) {
        constexpr std::size_t kLongestBlockNumber = 20;
        std::string exact;
        exact.reserve(room + kLongestBlockNumber);
        exact.assign(line);
        line.swap(exact);
    }
    unsigned char* raw = job.blockBuffers.Next(job.rawBlockSize, job.hasher.get());
    const ssize_t count = ReadUpTo(job.input.Fd(), raw, job.rawBlockSize);
    if (count < 0) {
        job.input.Close();
        line.clear();
        return false;
    }
    if (count == 0) {
        job.input.Close();
        line.assign(head);
        line += "{}\n";
        return true;
    }
    const auto bytes = static_cast<std::size_t>(count);
    AddToDigest(job, job.digest, raw, bytes);
    line.resize(start + (bytes + 2) / 3 * 4);
    const std::size_t encoded = Base64::EncodeTo(raw, bytes, line.data() + start);
    line.resize(start + encoded);
    line += "\"}\n";
    job.preparedBytes = static_cast<uint64_t>(count);
    job.byteCount += job.preparedBytes;
    ++job.nextBlock;
    return true;
}

std::string TakePreparedLine(TransferJob& job)
{
    job.preparedBytes = 0;
    return std::exchange(job.preparedLine, std::string());
}

void ReuseLineBuffer(TransferJob& job, std::string buffer)
{
    if (job.preparedLine.empty() && buffer.capacity() > job.preparedLine.capacity()) {
        buffer.clear();
        job.preparedLine.swap(buffer);
    }
}

void HoldReceivedBlock(TransferJob& job, std::string_view text)
{
    ReceivedBlock& block = job.received;
    block.Clear();
    if (text.empty())
        return;
    block.held = true;
    const std::size_t length = text.size();
    // The decoder writes three bytes for every four characters, so a block
    // never grows past what the receiver allowed; anything that is not whole
    // Base64 fails the transfer rather than storing garbage.
    if (length % 4 != 0 || length > ReceiveLimit(job)) {
        block.whole = false;
        return;
    }
    // The buffer taken is one the digest is done with.
    block.bytes = job.blockBuffers.Next(length / 4 * 3, job.hasher.get());
    // Padding anywhere but at the end fails too: read as zero digits it
    // would store wrong bytes.
    if (!Base64::DecodeTo(text, block.bytes, block.size))
        block.whole = false;
}

bool StoreReceivedBlock(TransferJob& job, TransferEndpoint& endpoint)
{
    ReceivedBlock& block = job.received;
    if (!block.held)
        return true;
    const bool whole = block.whole;
    const std::size_t count = block.size;
    block.Clear();
    if (!whole)
        return false;
    const bool download = job.direction == TransferJob::Download;
    if (!download && job.byteCount >= job.totalLength) {
        // The block that reaches the announced length may run past it (a
        // sender that cuts its data in fixed chunks sends the last one
        // whole); one that begins beyond it may not: the peer may not fill
        // our disk.
        return false;
    }
    const unsigned char* bytes = block.bytes;
    MD5Digest& digest = download ? endpoint.digest : job.digest;
    if (download)
        endpoint.byteCount += count;
    else
        job.byteCount += count;
    // The file was made for this transfer and takes every block in turn,
    // whole or not at all, so the block lands where the bytes counted before
    // it end. It is written here, on the loop, so that it is in the file
    // when this returns and a write that fails is known at once; only then
    // does the digest get it (from the block buffer), so that waking the
    // digest's thread cannot hold up the write.
    const uint64_t offset = (download ? endpoint.byteCount : job.byteCount) - count;
    const int fd = endpoint.output.Fd();
    const bool written = fd < 0 || WriteAllAt(fd, reinterpret_cast<const char*>(bytes), count, offset);
    AddToDigest(job, digest, bytes, count);
    return written;
}

} // namespace Quintrel
