// The floor of a block-wise file transfer between two processes on loopback:
// only what the line format itself asks for. Each block is one line
// `block {"blockno":N,"data":"<Base64>"}`, answered by `@block {"blockno":N}`
// before the next goes (one block in flight); the receiver decodes a block
// before it answers; each end takes one MD5 of the file, on a thread of its
// own beside the loop. No engine, no parser, no services: the sender reads,
// encodes and writes, and builds the next block while one is under way; the
// receiver reads, decodes, answers, then writes.
//
//     filetransfer_floor <source> <destination> <block size> [checks]
//
// The block size is that of the Base64 text, as the transfer's setting is
// (three quarters of it are file bytes). Prints
// "FLOOR <bytes> <seconds> <MB/s>" once both digests match. With "checks"
// the receiver also looks through each block's data for what the line
// format gives a meaning there and a reader may not pass over: a backslash
// (an escape in the JSON text) and a carriage return (where the line's body
// ends); it finds neither in the blocks sent here.

#include "messages/Base64.h"
#include "services/BackgroundDigest.h"
#include "transport/WriteAll.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using namespace Quintrel;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::perror(what);
    std::exit(1);
}

void Write(int fd, const char* data, std::size_t size)
{
    if (!WriteAll(fd, data, size))
        Fail("write");
}

// Reads one line ("\n" included) into buf; its length, 0 at the end.
class LineReader {
public:
    LineReader(int fd, std::size_t most) : _fd(fd), _buf(most, '\0'), _most(most) {}
    std::string_view Next()
    {
        if (_start > 0) {
            std::memmove(_buf.data(), _buf.data() + _start, _end - _start);
            _end -= _start;
            _scanned -= _start;
            _start = 0;
        }
        for (;;) {
            if (const void* nl = std::memchr(_buf.data() + _scanned, '\n', _end - _scanned)) {
                const std::size_t length = static_cast<const char*>(nl) - _buf.data() + 1;
                _start = length;
                _scanned = length;
                return {_buf.data(), length};
            }
            _scanned = _end;
            if (_end == _most)
                Fail("line too long");
            const ssize_t n = ::read(_fd, _buf.data() + _end, _most - _end);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Fail("read");
            if (n == 0)
                return {};
            _end += static_cast<std::size_t>(n);
        }
    }

private:
    int _fd;
    std::string _buf;
    std::size_t _most;
    std::size_t _start = 0, _end = 0, _scanned = 0;
};

void NoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Buffers take turns, one more than the hasher may hold chunks of, so the
// one written next is never still being hashed: by the time a buffer comes
// round again, the chunks given since have pushed its own through.
struct HashedBuffers {
    explicit HashedBuffers(std::size_t size)
    {
        for (auto& buffer : buffers)
            buffer = std::make_unique<unsigned char[]>(size);
    }
    unsigned char* Next()
    {
        turn = (turn + 1) % buffers.size();
        return buffers[turn].get();
    }
    std::array<std::unique_ptr<unsigned char[]>, BackgroundDigest::QueuedChunks + 1> buffers;
    std::size_t turn = 0;
};

int Send(int sock, const char* source, std::size_t block)
{
    const int file = ::open(source, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        Fail("open source");
    const std::size_t raw = block / 4 * 3;
    HashedBuffers buffers(raw);
    MD5Digest digest;
    BackgroundDigest hasher;
    std::string line;
    LineReader acks(sock, 4096);
    uint64_t built = 0;
    // The next block's line; false at the end of the file.
    const auto build = [&] {
        unsigned char* bytes = buffers.Next();
        std::size_t count = 0;
        while (count < raw) {
            const ssize_t n = ::read(file, bytes + count, raw - count);
            if (n < 0)
                Fail("read source");
            if (n == 0)
                break;
            count += static_cast<std::size_t>(n);
        }
        if (count == 0)
            return false;
        hasher.Add(digest, bytes, count);
        line.assign("block {\"blockno\":");
        line += std::to_string(built++);
        line += ",\"data\":\"";
        const std::size_t start = line.size();
        line.resize(start + (count + 2) / 3 * 4);
        Base64::EncodeTo(bytes, count, line.data() + start);
        line += "\"}\n";
        return true;
    };
    // The next block is built while the one sent is under way.
    for (bool more = build(); more;) {
        Write(sock, line.data(), line.size());
        const uint64_t blockno = built - 1;
        more = build();
        const std::string_view ack = acks.Next();
        const std::string want = "@block {\"blockno\":" + std::to_string(blockno) + "}\n";
        if (ack != want)
            Fail("unexpected answer");
    }
    hasher.Wait();
    const std::string end = "end " + digest.GetDigest() + "\n";
    Write(sock, end.data(), end.size());
    return acks.Next() == "ok\n" ? 0 : 1;
}

int Receive(int sock, const char* destination, std::size_t block, bool checks)
{
    const int file = ::open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        Fail("open destination");
    HashedBuffers buffers(block / 4 * 3);
    MD5Digest digest;
    BackgroundDigest hasher;
    LineReader lines(sock, block + 256);
    constexpr std::string_view dataKey = "\"data\":\"";
    for (;;) {
        const std::string_view line = lines.Next();
        if (line.empty())
            Fail("sender left");
        if (line.starts_with("end ")) {
            hasher.Wait();
            const bool same = line.substr(4, 32) == digest.GetDigest();
            Write(sock, same ? "ok\n" : "bad\n", same ? 3 : 4);
            return same ? 0 : 1;
        }
        const std::size_t at = line.find(dataKey);
        const std::size_t blockAt = line.find("\"blockno\":");
        if (at == std::string_view::npos || blockAt == std::string_view::npos)
            Fail("not a block");
        const std::size_t from = at + dataKey.size();
        const std::size_t to = line.find('"', from);
        unsigned char* bytes = buffers.Next();
        std::size_t count = 0;
        if (to == std::string_view::npos)
            Fail("bad Base64");
        const std::string_view data = line.substr(from, to - from);
        if (checks && (std::memchr(data.data(), '\\', data.size()) || std::memchr(data.data(), '\r', data.size())))
            Fail("escaped data");
        if (!Base64::DecodeTo(data, bytes, count))
            Fail("bad Base64");
        const std::size_t numberAt = blockAt + 10;
        const std::size_t numberEnd = line.find_first_not_of("0123456789", numberAt);
        std::string ack = "@block {\"blockno\":";
        ack += line.substr(numberAt, numberEnd - numberAt);
        ack += "}\n";
        Write(sock, ack.data(), ack.size());
        Write(file, reinterpret_cast<const char*>(bytes), count);
        hasher.Add(digest, bytes, count);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::string_view(argv[4]) == "checks")) {
        std::fprintf(stderr, "usage: filetransfer_floor <source> <destination> <block size> [checks]\n");
        return 2;
    }
    const bool checks = argc == 5;
    const std::size_t block = std::strtoull(argv[3], nullptr, 10) / 4 * 4;
    if (block < 4)
        return 2;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("listen");
    const pid_t child = ::fork();
    if (child < 0)
        Fail("fork");
    if (child == 0) {
        ::close(listener);
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            Fail("connect");
        NoDelay(sock);
        return Receive(sock, argv[2], block, checks);
    }
    const int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0)
        Fail("accept");
    NoDelay(sock);
    const auto start = std::chrono::steady_clock::now();
    const int sent = Send(sock, argv[1], block);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    ::waitpid(child, &status, 0);
    if (sent != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "digests differ\n");
        return 1;
    }
    const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const off_t bytes = ::lseek(file, 0, SEEK_END);
    ::close(file);
    std::printf("FLOOR %lld %.6f %.1f\n", static_cast<long long>(bytes), seconds, bytes / seconds / 1e6);
    return 0;
}
