#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace Quintrel {

// Cuts a byte stream into protocol lines at "\n". It does no I/O, so the
// TCP and UDP sockets, the tests and the benchmark feed it the same way.
//
// Each line is handed over with its "\n" (and a "\r" before it, if the peer
// sent one), as a view that holds only while the handler runs: a line that
// lies whole in the chunk is viewed where it lies (the chunk must stay as it
// is until the handler returns), one assembled from several chunks in the
// framer's own buffer. Bytes that cannot start a line (control bytes,
// blanks, 0x7F and everything from 0x80 on) are stripped from its front; a
// line that is empty after stripping is skipped, and only that line: the
// rest of the chunk is still framed.
//
// A line being assembled never grows past the limit: Feed reports
// LineTooLong and the caller drops the connection, so a peer that never
// sends "\n" cannot make us buffer without end.
class QNTL_API LineFramer {
public:
    static constexpr std::size_t DefaultMaxLineLength = 1024 * 1024;
    // A buffer grown past this by long lines is given back once a shorter
    // line is through, so that a connection holds only what its lines need.
    static constexpr std::size_t KeptCapacity = 64 * 1024;

    enum class Result {
        Done,        // every byte of the chunk was framed
        Stopped,     // the line handler asked to stop; the rest of the chunk is dropped
        LineTooLong, // a line exceeded the limit; framing stopped
    };

    explicit LineFramer(std::size_t maxLineLength = DefaultMaxLineLength) : _maxLineLength(maxLineLength) {}

    std::size_t MaxLineLength() const { return _maxLineLength; }
    void SetMaxLineLength(std::size_t length) { _maxLineLength = length == 0 ? DefaultMaxLineLength : length; }

    // Bytes of an unfinished line waiting for their "\n".
    std::size_t PendingBytes() const { return _pending.size(); }
    // Memory held for lines, the unfinished one and the last delivered.
    std::size_t BufferBytes() const { return _pending.capacity() + _line.capacity(); }
    void Reset() { _pending.clear(); }
    // Drops the unfinished line and gives its memory back. Safe while a
    // line is being handed over: that line is held apart.
    void Release() { std::string().swap(_pending); }

    // onLine(std::string_view line) -> bool: false stops framing this chunk
    // (the socket closed or changed its transport during the delivery).
    template <typename OnLine>
    Result Feed(const char* data, std::size_t size, OnLine&& onLine);

    // Offset of the first byte that may start a line, or text.size().
    static std::size_t FirstLineByte(std::string_view text);

    // Length of the routing header at the start of line ("[targets][sources]"),
    // 0 when the line does not start with a valid one.
    static std::size_t RoutingHeaderLength(std::string_view line);

    // True when the text after the routing header starts with the reply
    // marker "@".
    static bool IsReply(std::string_view line);

private:
    static bool CanStartLine(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

    // Room for size bytes of the unfinished line. The buffer grows as a
    // string does up to the kept capacity; a line longer than that (a file's
    // block) gets room for the longest line allowed (and its "\n") at once.
    // So such a line is copied into its buffer once instead of at every
    // doubling, and leaves no trail of freed smaller buffers behind; room it
    // never writes costs address space only.
    void Reserve(std::size_t size)
    {
        if (size <= _pending.capacity())
            return;
        const std::size_t limit = _maxLineLength + 1 > size ? _maxLineLength + 1 : size;
        const std::size_t doubled = 2 * _pending.capacity() > size ? 2 * _pending.capacity() : size;
        // A string asked for more room doubles anyway; a new one takes the
        // size it is given.
        std::string bigger;
        bigger.reserve(size > KeptCapacity || doubled > limit ? limit : doubled);
        bigger.append(_pending);
        _pending.swap(bigger);
    }

    std::size_t _maxLineLength;
    std::string _pending;
    std::string _line;
};

template <typename OnLine>
LineFramer::Result LineFramer::Feed(const char* data, std::size_t size, OnLine&& onLine)
{
    const char* pos = data;
    const char* const end = data + size;
    while (pos < end) {
        const auto* nl = static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
        if (nl == nullptr) {
            const auto rest = static_cast<std::size_t>(end - pos);
            if (_pending.size() + rest > _maxLineLength) {
                Release();
                return Result::LineTooLong;
            }
            Reserve(_pending.size() + rest);
            _pending.append(pos, rest);
            return Result::Done;
        }
        const char* lineEnd = nl + 1;
        const auto piece = static_cast<std::size_t>(lineEnd - pos);
        // The "\n" does not count against the limit.
        if (_pending.size() + piece - 1 > _maxLineLength) {
            Release();
            return Result::LineTooLong;
        }
        std::string_view line;
        const bool assembled = !_pending.empty();
        if (!assembled) {
            // Common case: the whole line lies in this chunk and is handed
            // over where it lies, stripped, without a copy.
            const std::size_t skip = FirstLineByte(std::string_view(pos, piece));
            line = std::string_view(pos + skip, piece - skip);
            if (line.size() <= KeptCapacity) {
                if (_pending.capacity() > KeptCapacity)
                    std::string().swap(_pending);
                if (_line.capacity() > KeptCapacity)
                    std::string().swap(_line);
            }
        } else {
            // The line was assembled in _pending: it changes places with
            // _line, which holds it apart while it is handed over.
            Reserve(_pending.size() + piece);
            _pending.append(pos, piece);
            std::size_t skip = FirstLineByte(_pending);
            if (skip > 0)
                _pending.erase(0, skip);
            _line.swap(_pending);
            _pending.clear();
            if (_pending.capacity() > KeptCapacity && _line.size() <= KeptCapacity)
                std::string().swap(_pending);
            line = _line;
        }
        pos = lineEnd;
        if (line.empty())
            continue;
        const bool goOn = onLine(line);
        // The buffer a long line was assembled in goes back to assembling
        // the next, so long lines in a row that each come in several reads
        // take turns in one buffer; the first short line gives it back.
        if (assembled) {
            if (_line.capacity() > KeptCapacity && _line.size() <= KeptCapacity)
                std::string().swap(_line);
            else if (_pending.empty() && _line.capacity() > _pending.capacity()) {
                _line.clear();
                _line.swap(_pending);
            }
        }
        if (!goOn)
            return Result::Stopped;
    }
    return Result::Done;
}

} // namespace Quintrel
