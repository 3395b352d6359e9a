#pragma once

#include "Link/ICMessage.h"
#include "Stream/MemoryStream.h"
#include "Types/Export.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace XModel {

using LinkStreamIn = StreamIn<MemoryStream>;
using LinkStreamOut = StreamOut<MemoryStream>;

// The binary form of link records, on connections whose id is 0 or more: the
// record's fields in their declared order, tag first, with no names and no
// framing. Texts, blocks and lists are a UInt32 count and their contents,
// numbers big-endian, a flag one byte, and a value its main value, a UInt32
// member count and each member's name and value.
XMODEL_API void writeValueWithMembers(ModelStream& stream, const ValueWithMembers& value);
// A repeated member name keeps its first value.
XMODEL_API void readValueWithMembers(ModelStream& stream, ValueWithMembers& value);

inline void writeLinkField(ModelStream& s, const std::string& v) { s.writeString(v); }
inline void writeLinkField(ModelStream& s, std::int32_t v) { s.writeInt32(v); }
inline void writeLinkField(ModelStream& s, std::uint64_t v) { s.writeUInt64(v); }
inline void writeLinkField(ModelStream& s, bool v) { s.writeUInt8(v ? 1 : 0); }
inline void writeLinkField(ModelStream& s, const MDString& v) { s.writeMDString(v); }
inline void writeLinkField(ModelStream& s, const MBlock& v) { s.writeBlock(v); }
inline void writeLinkField(ModelStream& s, const ValueWithMembers& v) { writeValueWithMembers(s, v); }

inline void readLinkField(ModelStream& s, std::string& v) { s.readString(v); }
inline void readLinkField(ModelStream& s, std::int32_t& v) { v = s.readInt32(); }
inline void readLinkField(ModelStream& s, std::uint64_t& v) { v = s.readUInt64(); }
inline void readLinkField(ModelStream& s, bool& v) { v = s.readUInt8() != 0; }
inline void readLinkField(ModelStream& s, MDString& v) { s.readMDString(v); }
inline void readLinkField(ModelStream& s, MBlock& v) { s.readBlock(v); }
inline void readLinkField(ModelStream& s, ValueWithMembers& v) { readValueWithMembers(s, v); }

// A write-only model stream that appends to a text: a record is written
// straight into the bytes handed on to the host, with no buffer of its own
// to copy them out of.
class XMODEL_API LinkBytesOut final : public ModelStream {
public:
    explicit LinkBytesOut(std::size_t reserve) { bytes_.reserve(reserve); }

    void writeRaw(const void* source, std::uint32_t count) override;

    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

// Writes the record's fields into the stream.
template <class Record>
void writeICMessage(ModelStream& stream, const Record& record)
{
    forEachLinkField(record, [&](const char*, const auto& field) { writeLinkField(stream, field); });
}

// The record's bytes in the binary form. A record that carries a block is
// given room for it up front, so its bytes are copied once.
template <class Record>
std::string encodeICMessageBinary(const Record& record)
{
    std::size_t room = 100;
    if constexpr (requires { record.data.size(); })
        room += record.data.size();
    LinkBytesOut out(room);
    writeICMessage(out, record);
    return std::move(out.bytes());
}

// The binary "block" record numbered `blockno` whose data `fill(out,
// capacity)` appends to the frame: the bytes of an ICMessageBlock holding
// them, with no record between the source and the frame. Bytes beyond the
// capacity are cut; what fill throws is passed on.
template <class Fill>
std::string encodeBlockRecordBinary(std::uint64_t blockno, std::uint32_t capacity, Fill&& fill)
{
    LinkBytesOut out(ICMessageBlock::kTag.size() + 16 + capacity);
    out.writeString(std::string(ICMessageBlock::kTag));
    out.writeUInt64(blockno);
    out.writeUInt32(0);
    std::string& bytes = out.bytes();
    const std::size_t dataAt = bytes.size();
    fill(bytes, capacity);
    if (bytes.size() - dataAt > capacity)
        bytes.resize(dataAt + capacity);
    const auto count = static_cast<std::uint32_t>(bytes.size() - dataAt);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[dataAt - 4 + i] = static_cast<char>(count >> (8 * (3 - i)));
    return std::move(bytes);
}

// One record from the stream's read position: an empty pointer for an empty
// tag or one that names no kind. Bytes that end inside a field throw
// ModelStreamReadException; bytes after the last field are ignored.
XMODEL_API ICMessagePtr readICMessage(LinkStreamIn& stream);

// The same over received bytes, read where they lie.
XMODEL_API ICMessagePtr decodeICMessageBinary(const void* bytes, std::size_t size);

} // namespace XModel
