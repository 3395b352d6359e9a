#pragma once

#include "Stream/ModelStream.h"
#include "Stream/StreamEncoding.h"
#include "Types/Export.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace XModel {

// The in-memory model stream: writes append to a byte buffer, reads take
// bytes from a read position. A read past the end throws
// ModelStreamReadException with the offset it stopped at.
//
// Thread contract: one thread at a time; nothing is locked.
class XMODEL_API MemoryStream : public ModelStream {
public:
    explicit MemoryStream(std::uint32_t reserve = 0);
    ~MemoryStream() override;

    void readRaw(void* destination, std::uint32_t count) override;
    void writeRaw(const void* source, std::uint32_t count) override;
    // Refuses a skip past the end and leaves the stream unchanged, so no
    // later read can start outside the buffer.
    void skip(std::uint32_t count) override;
    const unsigned char* unreadBytes(std::uint32_t& size) const override
    {
        size = static_cast<std::uint32_t>(buffer_.size()) - readPosition_;
        return buffer_.data() + readPosition_;
    }

    std::int8_t readInt8() override;
    std::uint8_t readUInt8() override;
    std::int16_t readInt16() override;
    std::uint16_t readUInt16() override;
    std::int32_t readInt32() override;
    std::uint32_t readUInt32() override;
    float readFloat() override;

    // The fixed-width writes and the texts append straight to the buffer,
    // in the same bytes as the plain stream's writes through writeRaw.
    void writeInt8(std::int8_t value) override;
    void writeUInt8(std::uint8_t value) override;
    void writeInt16(std::int16_t value) override;
    void writeUInt16(std::uint16_t value) override;
    void writeInt32(std::int32_t value) override;
    void writeUInt32(std::uint32_t value) override;
    void writeInt64(std::int64_t value) override;
    void writeUInt64(std::uint64_t value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const std::string& text) override;
    void writeMString(const MString& text) override;

    // The bytes of writeString and of the fixed-width writes, appended
    // without a virtual call and inlined: for a writer of many small fields
    // that knows its stream is this one. The writes above are these. The
    // fixed-width values are put with the encodings of StreamEncoding.h into
    // room made at the end, as a writer of a run of fields puts them through
    // appendRoom; a single byte, its own encoding, is pushed. A text's bytes
    // follow its count by a range insert, which fills no room first.
    void appendString(std::string_view text)
    {
        const auto length = static_cast<std::uint32_t>(text.size());
        ensureRoom(textSize(text));
        appendFixed(length);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        writeCount_ += length;
    }
    template <class U>
    void appendFixed(U value)
    {
        static_assert(std::is_unsigned_v<U>, "the bytes of an unsigned value, most significant first");
        if constexpr (sizeof(U) == 1) {
            buffer_.push_back(value);
            ++writeCount_;
        } else {
            putFixed(appendRoom(sizeof(U)), value);
        }
    }
    void appendFloat(float value) { putNumber(appendRoom(sizeof(float)), value); }
    void appendDouble(double value) { putNumber(appendRoom(sizeof(double)), value); }
    // Room for a run of `count` bytes at the end, for a writer that puts
    // several fields by pointer with the encodings of StreamEncoding.h: the
    // bytes count as written at once (zero until the writer puts its own)
    // and the pointer holds until the stream's next write.
    unsigned char* appendRoom(std::size_t count)
    {
        ensureRoom(count);
        const std::size_t at = buffer_.size();
        buffer_.resize(at + count);
        writeCount_ += static_cast<std::uint32_t>(count);
        return buffer_.data() + at;
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(buffer_.size()); }
    const std::vector<unsigned char>& buffer() const { return buffer_; }
    const unsigned char* data() const { return buffer_.data(); }
    std::uint32_t readPosition() const { return readPosition_; }

    // Read position back to 0; the counts stay.
    void rewind() { readPosition_ = 0; }
    // Empty again, counts and read position at 0; the buffer keeps its
    // room, so a stream written over and over allocates only while it grows.
    void clear()
    {
        buffer_.clear();
        readPosition_ = 0;
        readCount_ = 0;
        writeCount_ = 0;
    }
    // Sets the read count and returns the previous one.
    std::uint32_t setReadCount(std::uint32_t count);

protected:
    std::uint64_t bytesLeft() const override { return buffer_.size() - readPosition_; }
    [[noreturn]] void failPastEnd() override;

private:
    template <class U> U readFixed();
    // Capacity for `count` more bytes, growing the buffer geometrically;
    // the check inline, the growth out of line.
    void ensureRoom(std::size_t count)
    {
        if (buffer_.capacity() - buffer_.size() < count)
            makeRoom(count);
    }
    void makeRoom(std::size_t count);

    std::uint32_t readPosition_ = 0;
    std::vector<unsigned char> buffer_;
};

// The device message link's message reader and writer: memory streams whose
// operations are those of the stream they wrap.
template <class Stream>
class StreamIn : public Stream {
public:
    using Stream::Stream;
};

template <class Stream>
class StreamOut : public Stream {
public:
    using Stream::Stream;
};

} // namespace XModel
