/*
 * Builds the typed reads and writes of the model stream on two virtual calls, readRaw and
 * writeRaw, which a concrete stream overrides to move real bytes; here they only count. Numbers
 * pass through a small local buffer in big-endian order, and texts, blocks and lists are put
 * together from those numbers and raw runs. Readers of counted data take the count, check it with
 * requireBytes, fill a local value and swap it into the target last, so an exception on the way
 * leaves the target alone. The read count doubles as the offset that failures report.
 */
#include "Stream/ModelStream.h"

#include "Exceptions/ModelExceptions.h"
#include "Stream/StreamEncoding.h"

#include <bit>

namespace XModel {

namespace {

// Takes all bytes of the value in one readRaw call, so a stream that runs out throws before
// anything is decoded.
template <class U>
U readBig(ModelStream& stream)
{
    unsigned char bytes[sizeof(U)];
    stream.readRaw(bytes, sizeof(U));
    return takeFixed<U>(bytes);
}

// U has to be unsigned, as putFixed asserts, which is why the signed writers cast first: -2 as
// Int16 becomes 0xFFFE and goes out as FF FE.
template <class U>
void writeBig(ModelStream& stream, U value)
{
    unsigned char bytes[sizeof(U)];
    putFixed(bytes, value);
    stream.writeRaw(bytes, sizeof(U));
}

} // namespace

ModelStream::~ModelStream() = default;

// Moves no bytes. An override has to keep readCount_ up to date itself, or failPastEnd names a
// wrong offset.
void ModelStream::readRaw(void*, std::uint32_t count)
{
    readCount_ += count;
}

void ModelStream::writeRaw(const void*, std::uint32_t count)
{
    writeCount_ += count;
}

void ModelStream::flush() {}

// Any kind other than 0 and 1, negative ones included, answers all bits set.
std::uint32_t ModelStream::getVersion(int kind) const
{
    switch (kind) {
    case 0: return kDataVersion;
    case 1: return 0; // texts: a 32-bit length and the bytes
    default: return 0xFFFFFFFFu;
    }
}

void ModelStream::skip(std::uint32_t count)
{
    // A stream that cannot jump reads and drops; each byte read is checked,
    // so a count beyond the end stops at the end.
    for (std::uint32_t i = 0; i < count; ++i)
        readInt8();
}

const unsigned char* ModelStream::unreadBytes(std::uint32_t& size) const
{
    size = 0;
    return nullptr;
}

std::uint64_t ModelStream::bytesLeft() const
{
    return kUnknownLength;
}

// Reports the running count, not a position, so the offset follows whatever an override has
// counted up to then.
void ModelStream::failPastEnd()
{
    throw ModelStreamReadException(readCount_);
}

void ModelStream::requireBytes(std::uint64_t needed)
{
    // Needing exactly what is left passes. Where the length is unknown nothing is refused here,
    // and the end shows only when readRaw meets it.
    const std::uint64_t left = bytesLeft();
    if (left != kUnknownLength && needed > left)
        failPastEnd();
}

std::int8_t ModelStream::readInt8() { return static_cast<std::int8_t>(readBig<std::uint8_t>(*this)); }
std::uint8_t ModelStream::readUInt8() { return readBig<std::uint8_t>(*this); }
std::int16_t ModelStream::readInt16() { return static_cast<std::int16_t>(readBig<std::uint16_t>(*this)); }
std::uint16_t ModelStream::readUInt16() { return readBig<std::uint16_t>(*this); }
// Int32 and Float go through the virtual readUInt32, and Double through readUInt64, so an override
// of those serves them too. The other integers call readBig directly.
std::int32_t ModelStream::readInt32() { return static_cast<std::int32_t>(readUInt32()); }
std::uint32_t ModelStream::readUInt32() { return readBig<std::uint32_t>(*this); }
std::int64_t ModelStream::readInt64() { return static_cast<std::int64_t>(readBig<std::uint64_t>(*this)); }
std::uint64_t ModelStream::readUInt64() { return readBig<std::uint64_t>(*this); }
float ModelStream::readFloat() { return std::bit_cast<float>(readUInt32()); }
double ModelStream::readDouble() { return std::bit_cast<double>(readUInt64()); }

void ModelStream::readString(std::string& text)
{
    const std::uint32_t length = readUInt32();
    requireBytes(length);
    // Sized only after the check above; a length of 0 gives an empty text.
    std::string bytes(length, '\0');
    readRaw(bytes.data(), length);
    text.swap(bytes);
}

void ModelStream::readMString(MString& text)
{
    readString(text);
}

void ModelStream::readBlock(MBlock& block)
{
    const std::uint32_t length = readUInt32();
    requireBytes(length);
    MBlock bytes;
    bytes.resize(length);
    readRaw(bytes.data(), length);
    // Last step, after everything that can throw.
    block.swap(bytes);
}

void ModelStream::writeInt8(std::int8_t value) { writeBig(*this, static_cast<std::uint8_t>(value)); }
void ModelStream::writeUInt8(std::uint8_t value) { writeBig(*this, value); }
void ModelStream::writeInt16(std::int16_t value) { writeBig(*this, static_cast<std::uint16_t>(value)); }
void ModelStream::writeUInt16(std::uint16_t value) { writeBig(*this, value); }
void ModelStream::writeInt32(std::int32_t value) { writeBig(*this, static_cast<std::uint32_t>(value)); }
void ModelStream::writeUInt32(std::uint32_t value) { writeBig(*this, value); }
void ModelStream::writeInt64(std::int64_t value) { writeBig(*this, static_cast<std::uint64_t>(value)); }
void ModelStream::writeUInt64(std::uint64_t value) { writeBig(*this, value); }
// Mirrors the reads: the bit pattern goes out through the virtual integer write of the same width.
void ModelStream::writeFloat(float value) { writeUInt32(std::bit_cast<std::uint32_t>(value)); }
void ModelStream::writeDouble(double value) { writeUInt64(std::bit_cast<std::uint64_t>(value)); }

void ModelStream::writeString(const std::string& text)
{
    writeUInt32(static_cast<std::uint32_t>(text.size()));
    writeRaw(text.data(), static_cast<std::uint32_t>(text.size()));
}

void ModelStream::writeMString(const MString& text)
{
    writeString(text);
}

void ModelStream::writeBlock(const MBlock& block)
{
    writeUInt32(static_cast<std::uint32_t>(block.size()));
    writeRaw(block.data(), static_cast<std::uint32_t>(block.size()));
}

void ModelStream::readUntil(std::string& text, char delimiter)
{
    text.clear();
    char chunk[100];
    std::size_t used = 0;
    for (;;) {
        const char c = static_cast<char>(readUInt8());
        chunk[used++] = c;
        // Flushes when the chunk is full or the delimiter has come. The delimiter is stored first,
        // so it is part of the text, and a delimiter that fills the chunk is still appended once.
        if (used == sizeof chunk || c == delimiter) {
            text.append(chunk, used);
            used = 0;
        }
        if (c == delimiter)
            return;
    }
}

void ModelStream::readMDString(MDString& list)
{
    const std::uint32_t count = readUInt32();
    // Each item takes at least its 4-byte length.
    requireBytes(std::uint64_t{count} * 4);
    MDString items;
    // Bounded by the check above: count is at most a quarter of the bytes left, where the stream
    // knows them.
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string item;
        readString(item);
        items.push_back(std::move(item));
    }
    list.swap(items);
}

void ModelStream::writeMDString(const MDString& list)
{
    writeUInt32(static_cast<std::uint32_t>(list.size()));
    for (const std::string& item : list)
        writeString(item);
}

void ModelStream::readStringTable(std::vector<std::vector<std::string>>& table)
{
    const std::uint32_t rows = readUInt32();
    // Each row takes at least its 4-byte item count. The product is made in 64 bits, as 0x40000000
    // rows times 4 would wrap to 0 in 32 and pass.
    requireBytes(std::uint64_t{rows} * 4);
    std::vector<std::vector<std::string>> read;
    read.reserve(rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        // A fresh list per row; readMDString checks that row's own count against what is left by
        // then.
        MDString row;
        readMDString(row);
        // Move iterators hand over the texts without copying their characters.
        read.emplace_back(std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    }
    table.swap(read);
}

void ModelStream::readBoolVector(std::vector<bool>& list)
{
    const std::uint32_t count = readUInt32();
    // One byte per entry, so the count is itself the number of bytes needed.
    requireBytes(count);
    // The bytes are known to be there: taken in one read.
    std::vector<unsigned char> bytes(count);
    readRaw(bytes.data(), count);
    // std::vector<bool> packs its entries and has no byte array to read into, hence the separate
    // buffer.
    std::vector<bool> read(count);
    for (std::uint32_t i = 0; i < count; ++i)
        read[i] = bytes[i] != 0;
    list.swap(read);
}

ModelStream::NestingGuard::NestingGuard(ModelStream& stream) : stream_(stream)
{
    // Checked before counting: a constructor that throws gets no destructor call, so a depth
    // raised first would never come down again.
    if (stream_.nesting_ >= kMaxNesting)
        throw ModelStreamReadException();
    ++stream_.nesting_;
}

// Runs during exception unwinding too, so a failed nested read gives its level back.
ModelStream::NestingGuard::~NestingGuard()
{
    --stream_.nesting_;
}

} // namespace XModel
