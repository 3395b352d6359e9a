#include "services/TransferBlock.h"

#include "messages/MessageForwardInfo.h"

#include <openssl/evp.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace Quintrel {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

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
std::size_t Base64Padding(const char* text, std::size_t length)
{
    if (length < 4 || length % 4 != 0 || text[length - 1] != '=')
        return 0;
    return text[length - 2] == '=' ? 2 : 1;
}

} // namespace

uint64_t Base64Bytes(const char* text)
{
    if (!text)
        return 0;
    const std::size_t length = std::strlen(text);
    return length / 4 * 3 - Base64Padding(text, length);
}

bool BuildBlock(TransferJob& job, const MessageForwardInfo& info)
{
    job.preparedBytes = 0;
    std::ostringstream head;
    info.PutHeader(head, true, "block");
    if (!job.input.IsOpen()) {
        head << "{}\n";
        job.preparedLine = head.str();
        return true;
    }
    head << "{\"blockno\":" << job.nextBlock << ",\"data\":\"";
    std::string line = head.str();
    const std::size_t start = line.size();
    // One buffer: the raw bytes are read into its tail and encoded towards
    // its front, each group of three read before its four characters land.
    line.resize(start + job.blockSize + 40);
    auto* area = reinterpret_cast<unsigned char*>(line.data()) + start;
    const std::size_t tail = job.blockSize - job.rawBlockSize;
    const ssize_t count = ReadUpTo(job.input.Fd(), area + tail, job.rawBlockSize);
    if (count < 0) {
        job.input.Close();
        job.preparedLine.clear();
        return false;
    }
    if (count == 0) {
        job.input.Close();
        std::ostringstream empty;
        info.PutHeader(empty, true, "block");
        empty << "{}\n";
        job.preparedLine = empty.str();
        return true;
    }
    job.digest.Update(area + tail, static_cast<uint64_t>(count));
    const int encoded = EVP_EncodeBlock(area, area + tail, static_cast<int>(count));
    line.resize(start + static_cast<std::size_t>(encoded));
    line += "\"}\n";
    job.preparedLine = std::move(line);
    job.preparedBytes = static_cast<uint64_t>(count);
    job.byteCount += job.preparedBytes;
    ++job.nextBlock;
    return true;
}

bool StoreReceivedBlock(TransferJob& job, TransferEndpoint& endpoint)
{
    if (job.receivedData.empty())
        return true;
    std::string& text = job.receivedData;
    const std::size_t length = text.size();
    // The decoder writes three bytes for every four characters, so a block
    // never grows past what the receiver allowed; anything that is not whole
    // Base64 fails the transfer rather than storing garbage.
    if (length % 4 != 0 || length > ReceiveLimit(job)) {
        text.clear();
        return false;
    }
    const std::size_t padding = Base64Padding(text.data(), length);
    auto* bytes = reinterpret_cast<unsigned char*>(text.data());
    const int decoded = EVP_DecodeBlock(bytes, bytes, static_cast<int>(length));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < padding) {
        text.clear();
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(decoded) - padding;
    const bool download = job.direction == TransferJob::Download;
    if (!download && job.byteCount >= job.totalLength) {
        // The block that reaches the announced length may run past it (a
        // sender that cuts its data in fixed chunks sends the last one
        // whole); one that begins beyond it may not: the peer may not fill
        // our disk.
        text.clear();
        return false;
    }
    MD5Digest& digest = download ? endpoint.digest : job.digest;
    digest.Update(bytes, count);
    if (download)
        endpoint.byteCount += count;
    else
        job.byteCount += count;
    const bool written = !endpoint.output.IsOpen() || WriteAll(endpoint.output.Fd(), text.data(), count);
    text.clear();
    return written;
}

} // namespace Quintrel
