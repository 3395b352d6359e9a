#include "Link/ICMessageBinary.h"

#include "Exceptions/ModelExceptions.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace XModel {

void writeValueWithMembers(ModelStream& stream, const ValueWithMembers& value)
{
    value.value.write(stream);
    stream.writeUInt32(static_cast<std::uint32_t>(value.members.size()));
    for (const auto& [name, member] : value.members) {
        stream.writeString(name);
        member.write(stream);
    }
}

void readValueWithMembers(ModelStream& stream, ValueWithMembers& value)
{
    ValueWithMembers read;
    read.value.read(stream);
    // Members are read one at a time and nothing is sized from the count, so
    // a count larger than the bytes left fails at the first missing byte.
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        stream.readString(name);
        AnyValue member;
        member.read(stream);
        read.members.emplace(std::move(name), std::move(member));
    }
    value.swap(read);
}

void LinkBytesOut::writeRaw(const void* source, std::uint32_t count)
{
    bytes_.append(static_cast<const char*>(source), count);
    writeCount_ += count;
}

namespace {

// A read-only model stream over bytes the caller keeps: the decoder reads
// received bytes where they lie, with the memory stream's reads and
// failures (a read past the end throws ModelStreamReadException at the
// byte count).
class LinkBytesIn final : public ModelStream {
public:
    LinkBytesIn(const unsigned char* bytes, std::uint32_t size) : bytes_(bytes), size_(size) {}

    void readRaw(void* destination, std::uint32_t count) override
    {
        if (count == 0)
            return;
        const std::uint32_t left = size_ - position_;
        if (count > left) {
            if (left != 0)
                std::memcpy(destination, bytes_ + position_, left);
            failPastEnd();
        }
        std::memcpy(destination, bytes_ + position_, count);
        advance(count);
    }

    void skip(std::uint32_t count) override
    {
        if (count > size_ - position_)
            throw ModelStreamReadException(position_);
        advance(count);
    }

    std::uint8_t readUInt8() override
    {
        if (position_ >= size_)
            throw ModelStreamReadException(position_);
        const std::uint8_t value = bytes_[position_];
        advance(1);
        return value;
    }
    std::int8_t readInt8() override { return static_cast<std::int8_t>(readUInt8()); }
    std::int16_t readInt16() override { return static_cast<std::int16_t>(readFixed<std::uint16_t>()); }
    std::uint16_t readUInt16() override { return readFixed<std::uint16_t>(); }
    std::int32_t readInt32() override { return static_cast<std::int32_t>(readFixed<std::uint32_t>()); }
    std::uint32_t readUInt32() override { return readFixed<std::uint32_t>(); }
    std::int64_t readInt64() override { return static_cast<std::int64_t>(readFixed<std::uint64_t>()); }
    std::uint64_t readUInt64() override { return readFixed<std::uint64_t>(); }
    float readFloat() override { return std::bit_cast<float>(readFixed<std::uint32_t>()); }
    double readDouble() override { return std::bit_cast<double>(readFixed<std::uint64_t>()); }

    // Texts and blocks are made from the bytes in place, once their length
    // is known to fit.
    void readString(std::string& text) override
    {
        const std::uint32_t length = readUInt32();
        text.assign(reinterpret_cast<const char*>(take(length)), length);
    }
    void readMString(MString& text) override { readString(text); }
    void readBlock(MBlock& block) override
    {
        const std::uint32_t length = readUInt32();
        block = MBlock(take(length), length);
    }

protected:
    std::uint64_t bytesLeft() const override { return size_ - position_; }

    [[noreturn]] void failPastEnd() override
    {
        advance(size_ - position_);
        throw ModelStreamReadException(size_);
    }

private:
    void advance(std::uint32_t count)
    {
        position_ += count;
        readCount_ += count;
    }

    // The next `count` bytes, which the caller then uses.
    const unsigned char* take(std::uint32_t count)
    {
        if (count > size_ - position_)
            failPastEnd();
        const unsigned char* start = bytes_ + position_;
        advance(count);
        return start;
    }

    template <class U>
    U readFixed()
    {
        const unsigned char* p = take(sizeof(U));
        U value = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i)
            value = static_cast<U>((value << 8) | p[i]);
        return value;
    }

    const unsigned char* bytes_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
};

// The tag is read once: the field list's own tag takes the text already
// read, and every other field is read from the stream in its turn.
ICMessagePtr readRecord(ModelStream& stream)
{
    std::string tag;
    stream.readString(tag);
    return makeLinkRecord(tag, [&](auto& record) {
        forEachLinkField(record, [&]<class T>(const char*, T& field) {
            if constexpr (std::is_same_v<T, std::string>) {
                if (&field == &record.tag) {
                    field = tag;
                    return;
                }
            }
            readLinkField(stream, field);
        });
    });
}

} // namespace

ICMessagePtr readICMessage(LinkStreamIn& stream)
{
    return readRecord(stream);
}

ICMessagePtr decodeICMessageBinary(const void* bytes, std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw ModelStreamReadException(0);
    LinkBytesIn stream(static_cast<const unsigned char*>(bytes), static_cast<std::uint32_t>(size));
    return readRecord(stream);
}

} // namespace XModel
