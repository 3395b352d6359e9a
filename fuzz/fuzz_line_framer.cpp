// A connection's bytes cut into reads at places the input chooses, through
// the line framer: the lines handed over must be those of a plain reading of
// the whole stream (cut at each "\n", bytes that cannot start a line taken
// off the front, empty lines skipped, a line over the limit refused), and a
// line that lies whole in one read must be handed over where it lies there.

#include "transport/LineFramer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Reading {
    std::vector<std::string> lines;
    bool tooLong = false;
    std::size_t pending = 0;
};

Reading ReadPlainly(std::string_view stream, std::size_t limit)
{
    Reading out;
    std::size_t pos = 0;
    while (pos < stream.size()) {
        const std::size_t nl = stream.find('\n', pos);
        if (nl == std::string_view::npos) {
            out.pending = stream.size() - pos;
            out.tooLong = out.pending > limit;
            if (out.tooLong)
                out.pending = 0;
            return out;
        }
        if (nl - pos > limit) {
            out.tooLong = true;
            return out;
        }
        std::size_t first = pos;
        while (first <= nl && (static_cast<unsigned char>(stream[first]) < 0x21 ||
                               static_cast<unsigned char>(stream[first]) > 0x7E))
            ++first;
        if (first <= nl)
            out.lines.emplace_back(stream.substr(first, nl + 1 - first));
        pos = nl + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // The limit and the reads' lengths come from the input's first bytes.
    const std::size_t limit = 16 + static_cast<std::size_t>(data[0]) * 64;
    uint32_t state = static_cast<uint32_t>(data[1]) << 8 | data[2];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);

    const Reading expected = ReadPlainly(stream, limit);
    Quintrel::LineFramer framer(limit);
    std::vector<std::string> got;
    bool tooLong = false;
    std::size_t from = 0;
    bool lineStartsHere = true;
    while (from < stream.size() && !tooLong) {
        state = state * 1103515245u + 12345u;
        const std::size_t length = 1 + (state >> 16) % (2 * limit + 64);
        // Each read in a buffer of its own, as a socket's receive is.
        const std::string read(stream.substr(from, length));
        const char* const begin = read.data();
        const char* const end = begin + read.size();
        // Only the line a read finishes may lie outside it: the first one
        // handed over, and only when the read starts inside a line; a line
        // viewed in the read starts after the end of the one it finishes.
        const std::size_t firstEnd = read.find('\n');
        std::size_t handedOver = 0;
        const auto result = framer.Feed(read.data(), read.size(), [&](std::string_view line) {
            got.emplace_back(line);
            const bool inRead = line.data() >= begin && line.data() + line.size() <= end;
            if (!inRead && (lineStartsHere || handedOver > 0))
                std::abort();
            if (inRead && !lineStartsHere && line.data() <= begin + firstEnd)
                std::abort();
            ++handedOver;
            return true;
        });
        if (result == Quintrel::LineFramer::Result::Stopped)
            std::abort();
        tooLong = result == Quintrel::LineFramer::Result::LineTooLong;
        lineStartsHere = !read.empty() && read.back() == '\n';
        from += read.size();
    }
    if (tooLong != expected.tooLong || got != expected.lines)
        std::abort();
    if (!tooLong && framer.PendingBytes() != expected.pending)
        std::abort();
    return 0;
}
