// xtp-sim: a word memory that answers XTP frames on loopback UDP, for the
// live tests. Each datagram is an 8-byte request handle, then the frame; the
// answer repeats the handle. The first output line is the bound port.
//
// Modes: "normal" keeps and returns words; "error" answers 0xED with reason
// 7; "badid" answers with id 0x62; "badlen" appends two stray bytes to each
// read; "late" answers each request only after the next one arrives;
// "never" answers nothing.

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Reply {
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "normal";
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
        return 1;
    socklen_t len = sizeof self;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len);
    std::printf("%u\n", static_cast<unsigned>(ntohs(self.sin_port)));
    std::fflush(stdout);

    // Words by (object key, word index); the key is the address without its offset.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> memory;
    std::vector<Reply> held;
    std::vector<std::uint8_t> in(2048);
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(s, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 8 + 12)
            continue;
        const std::uint8_t* frame = in.data() + 8;
        const std::size_t frameLength = static_cast<std::size_t>(n) - 8;
        const std::uint8_t id = frame[0];
        std::uint64_t key = 0;
        for (int i = 1; i <= 6; ++i)
            key = (key << 8) | frame[i];
        const std::uint32_t offset = (std::uint32_t{frame[7]} << 24) | (std::uint32_t{frame[8]} << 16) |
                                     (std::uint32_t{frame[9]} << 8) | frame[10];
        // Room for the longest answer at once: the request handle, the
        // frame's address, a count and up to 255 bytes of words.
        Reply r{from, {}};
        r.bytes.reserve(8 + 11 + 1 + 255);
        r.bytes.assign(in.begin(), in.begin() + 8);
        if (mode == "error") {
            r.bytes.push_back(0xED);
            r.bytes.push_back(7);
        } else if (id == 0x61 || id == 0x79) {
            const std::size_t words = (frameLength - 11) / 4;
            for (std::size_t w = 0; w < words; ++w) {
                std::uint32_t v = 0;
                std::memcpy(&v, frame + 11 + 4 * w, 4);
                memory[{key, offset / 4 + static_cast<std::uint32_t>(w)}] = v;
            }
            r.bytes.insert(r.bytes.end(), frame, frame + 11);
            r.bytes.push_back(static_cast<std::uint8_t>(words * 4));
        } else if (id == 0x6A || id == 0x7C) {
            const std::size_t words = frame[11] / 4;
            r.bytes.insert(r.bytes.end(), frame, frame + 11);
            for (std::size_t w = 0; w < words; ++w) {
                const auto it = memory.find({key, offset / 4 + static_cast<std::uint32_t>(w)});
                const std::uint32_t v = it == memory.end() ? 0 : it->second;
                const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
                r.bytes.insert(r.bytes.end(), b, b + 4);
            }
            if (mode == "badlen") {
                r.bytes.push_back(0);
                r.bytes.push_back(0);
            }
        } else {
            continue;
        }
        if (mode == "badid")
            r.bytes[8] = 0x62;
        if (mode == "never")
            continue;
        if (mode == "late") {
            held.push_back(r);
            if (held.size() < 2)
                continue;
            r = held.front();
            held.erase(held.begin());
        }
        ::sendto(s, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&r.to), sizeof r.to);
    }
}
