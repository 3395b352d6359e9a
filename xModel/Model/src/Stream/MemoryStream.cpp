/*
 * Keeps a model stream in one byte vector: writes append at its end, while reads advance a
 * separate position, so what was written can be read from the start without a rewind. The typed
 * writes forward to the inline append functions of the header, and the typed reads wider than a
 * byte go through readFixed. Every read checks the bytes left before it moves, which keeps the
 * position from passing the end of the buffer.
 */
#include "Stream/MemoryStream.h"

#include "Exceptions/ModelExceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace XModel {

MemoryStream::MemoryStream(std::uint32_t reserve)
{
    buffer_.reserve(reserve);
}

MemoryStream::~MemoryStream() = default;

// Uses up what is left before it throws. With 10 bytes and the position at 8, a failed 4-byte read
// adds 2 to the read count, moves the position to 10 and reports offset 10.
void MemoryStream::failPastEnd()
{
    const auto end = static_cast<std::uint32_t>(buffer_.size());
    readCount_ += end - readPosition_;
    readPosition_ = end;
    throw ModelStreamReadException(end);
}

void MemoryStream::readRaw(void* destination, std::uint32_t count)
{
    if (count == 0)
        return;
    // Comparing count with the bytes left avoids the sum of position and count, which could wrap
    // in 32 bits.
    const std::uint32_t left = static_cast<std::uint32_t>(buffer_.size()) - readPosition_;
    if (count > left) {
        // A short read still delivers what there is: asked for 8 bytes with 3 left, it copies 3
        // and then throws.
        if (left != 0)
            std::memcpy(destination, buffer_.data() + readPosition_, left);
        failPastEnd();
    }
    std::memcpy(destination, buffer_.data() + readPosition_, count);
    readPosition_ += count;
    readCount_ += count;
}

void MemoryStream::writeRaw(const void* source, std::uint32_t count)
{
    if (count == 0)
        return;
    const auto* bytes = static_cast<const unsigned char*>(source);
    // The source must not lie in this stream's own buffer, which a vector's range insert does not
    // allow.
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    writeCount_ += count;
}

void MemoryStream::makeRoom(std::size_t count)
{
    // Takes the larger of the exact need and twice the capacity, so many small writes do not each
    // reallocate. With capacity 16 and 14 bytes used, 4 more give 32, while 100 more give 114.
    const std::size_t used = buffer_.size();
    if (buffer_.capacity() - used < count)
        buffer_.reserve(std::max(used + count, 2 * buffer_.capacity()));
}

// appendFixed accepts only unsigned types, so signed values are converted first, which keeps their
// two's complement bits: -2 in 16 bits goes out as 0xFFFE.
void MemoryStream::writeInt8(std::int8_t value) { appendFixed(static_cast<std::uint8_t>(value)); }
void MemoryStream::writeUInt8(std::uint8_t value) { appendFixed(value); }
void MemoryStream::writeInt16(std::int16_t value) { appendFixed(static_cast<std::uint16_t>(value)); }
void MemoryStream::writeUInt16(std::uint16_t value) { appendFixed(value); }
void MemoryStream::writeInt32(std::int32_t value) { appendFixed(static_cast<std::uint32_t>(value)); }
void MemoryStream::writeUInt32(std::uint32_t value) { appendFixed(value); }
void MemoryStream::writeInt64(std::int64_t value) { appendFixed(static_cast<std::uint64_t>(value)); }
void MemoryStream::writeUInt64(std::uint64_t value) { appendFixed(value); }
void MemoryStream::writeFloat(float value) { appendFloat(value); }
void MemoryStream::writeDouble(double value) { appendDouble(value); }
void MemoryStream::writeString(const std::string& text) { appendString(text); }

void MemoryStream::writeMString(const MString& text)
{
    writeString(text);
}

void MemoryStream::skip(std::uint32_t count)
{
    // Reports the unchanged position, where failPastEnd would report the end.
    if (count > buffer_.size() - readPosition_)
        throw ModelStreamReadException(readPosition_);
    readPosition_ += count;
    readCount_ += count;
}

template <class U>
U MemoryStream::readFixed()
{
    if (buffer_.size() - readPosition_ < sizeof(U))
        failPastEnd();
    const U value = takeFixed<U>(buffer_.data() + readPosition_);
    readPosition_ += sizeof(U);
    readCount_ += sizeof(U);
    return value;
}

std::uint8_t MemoryStream::readUInt8()
{
    // Unlike the wider reads, a failed byte read leaves the position where
    // it was.
    if (readPosition_ >= buffer_.size())
        throw ModelStreamReadException(readPosition_);
    ++readCount_;
    return buffer_[readPosition_++];
}

std::int8_t MemoryStream::readInt8() { return static_cast<std::int8_t>(readUInt8()); }
std::int16_t MemoryStream::readInt16() { return static_cast<std::int16_t>(readFixed<std::uint16_t>()); }
std::uint16_t MemoryStream::readUInt16() { return readFixed<std::uint16_t>(); }
std::int32_t MemoryStream::readInt32() { return static_cast<std::int32_t>(readFixed<std::uint32_t>()); }
std::uint32_t MemoryStream::readUInt32() { return readFixed<std::uint32_t>(); }
// Takes the 32 bits as they are, with no numeric conversion.
float MemoryStream::readFloat() { return std::bit_cast<float>(readFixed<std::uint32_t>()); }

// Leaves the read position alone: after setReadCount(0) at position 10, a 4-byte read gives count
// 4 and position 14.
std::uint32_t MemoryStream::setReadCount(std::uint32_t count)
{
    const std::uint32_t previous = readCount_;
    readCount_ = count;
    return previous;
}

} // namespace XModel
