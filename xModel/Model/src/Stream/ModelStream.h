#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace XModel {

class AnyValue;

// The binary model stream: every multi-byte integer big-endian, floating-point
// values as their IEEE 754 bit patterns, texts and blocks as a UInt32 byte
// count and the bytes.
//
// Readers meet bytes from outside (host records, device messages), so every
// length or count read from the stream is checked against the bytes left
// before any storage is sized for it, and a reader that fails leaves its
// target as it was. Readers of nested records hold a NestingGuard, which
// bounds how deep they may go.
//
// Thread contract: one thread at a time; nothing is locked.
class XMODEL_API ModelStream {
public:
    // The data version of the stream format, answered by getVersion(0).
    static constexpr std::uint32_t kDataVersion = 19;
    // How deep nested records may go before a reader refuses them.
    static constexpr unsigned kMaxNesting = 64;

    ModelStream() = default;
    ModelStream(const ModelStream&) = default;
    ModelStream& operator=(const ModelStream&) = default;

    virtual void readRaw(void* destination, std::uint32_t count);
    virtual void writeRaw(const void* source, std::uint32_t count);
    virtual void flush();
    virtual std::uint32_t getVersion(int kind) const;
    virtual void skip(std::uint32_t count);
    // The unread bytes where the stream holds them in one piece in memory,
    // for a reader that decodes many records in place and then skips what
    // it took; null, with size 0, on a stream that cannot show them.
    virtual const unsigned char* unreadBytes(std::uint32_t& size) const;
    virtual ~ModelStream();

    virtual std::int8_t readInt8();
    virtual std::uint8_t readUInt8();
    virtual std::int16_t readInt16();
    virtual std::uint16_t readUInt16();
    virtual std::int32_t readInt32();
    virtual std::uint32_t readUInt32();
    virtual std::int64_t readInt64();
    virtual std::uint64_t readUInt64();
    virtual float readFloat();
    virtual double readDouble();
    virtual void readString(std::string& text);
    virtual void readMString(MString& text);
    virtual void readBlock(MBlock& block);

    virtual void writeInt8(std::int8_t value);
    virtual void writeUInt8(std::uint8_t value);
    virtual void writeInt16(std::int16_t value);
    virtual void writeUInt16(std::uint16_t value);
    virtual void writeInt32(std::int32_t value);
    virtual void writeUInt32(std::uint32_t value);
    virtual void writeInt64(std::int64_t value);
    virtual void writeUInt64(std::uint64_t value);
    virtual void writeFloat(float value);
    virtual void writeDouble(double value);
    virtual void writeString(const std::string& text);
    virtual void writeMString(const MString& text);
    virtual void writeBlock(const MBlock& block);

    // Reads up to and including the first byte equal to the delimiter.
    virtual void readUntil(std::string& text, char delimiter);

    // UInt32 item count, then each item as a text.
    void readMDString(MDString& list);
    void writeMDString(const MDString& list);
    // UInt32 row count, then per row a UInt32 item count and the texts.
    void readStringTable(std::vector<std::vector<std::string>>& table);
    // UInt32 count, then one byte per entry, any non-zero byte true.
    void readBoolVector(std::vector<bool>& list);

    std::uint32_t readCount() const { return readCount_; }
    std::uint32_t writeCount() const { return writeCount_; }

    // Throws through failPastEnd when fewer than `needed` bytes are left:
    // a reader checks a count against the bytes its entries take at least.
    void requireBytes(std::uint64_t needed);

    // Held while a reader of a nested record runs; throws
    // ModelStreamReadException when records nest deeper than kMaxNesting.
    class XMODEL_API NestingGuard {
    public:
        explicit NestingGuard(ModelStream& stream);
        ~NestingGuard();
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        ModelStream& stream_;
    };

protected:
    static constexpr std::uint64_t kUnknownLength = std::numeric_limits<std::uint64_t>::max();

    // The bytes a reader may still take; kUnknownLength when the stream
    // cannot tell.
    virtual std::uint64_t bytesLeft() const;
    // Ends a read that needs more bytes than are left, the way a read past
    // the end does on this stream.
    [[noreturn]] virtual void failPastEnd();

    std::uint32_t readCount_ = 0;
    std::uint32_t writeCount_ = 0;

private:
    unsigned nesting_ = 0;
};

} // namespace XModel
