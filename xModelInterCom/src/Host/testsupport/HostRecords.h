/*
 * Builds the argument records a host passes to the C face and unpacks the ones it gets back. Each
 * builder writes its values to a MemoryStream and copies the bytes into a HostRecord, whose XData
 * points at that copy; takeBytes goes the other way and frees the record.
 */
#pragma once

#include "Host/ZorvaInterCom.h"
#include "Stream/MemoryStream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// A host argument record over bytes the test keeps alive.
struct HostRecord {
    explicit HostRecord(const MemoryStream& stream) : bytes(stream.buffer().begin(), stream.buffer().end())
    {
        record.data = bytes.empty() ? nullptr : bytes.data();
        record.length = static_cast<std::int32_t>(bytes.size());
        record.owns = 0;
        record.self = nullptr;
    }
    // Lets a test write &objectRecord(7) where an XData* is expected. With such a temporary the
    // pointer holds until the end of the full expression, so a callee that keeps it longer needs a
    // named HostRecord.
    XData* operator&() { return &record; }

    std::vector<char> bytes;
    XData record;
};

inline HostRecord objectRecord(std::uint32_t id)
{
    MemoryStream stream;
    stream.writeUInt32(id);
    return HostRecord(stream);
}

inline HostRecord memberRecord(std::uint16_t member, std::uint32_t object)
{
    MemoryStream stream;
    stream.writeUInt16(member);
    stream.writeUInt32(object);
    return HostRecord(stream);
}

// A text list record, and a record of text pairs (named arguments,
// settings).
inline HostRecord textListRecord(const std::vector<std::string>& texts)
{
    MemoryStream stream;
    stream.writeUInt32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts)
        stream.writeString(text);
    return HostRecord(stream);
}

inline HostRecord textPairsRecord(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    MemoryStream stream;
    stream.writeUInt32(static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [name, value] : pairs) {
        stream.writeString(name);
        stream.writeString(value);
    }
    return HostRecord(stream);
}

// The bytes of a handed-out record; frees it.
inline std::vector<unsigned char> takeBytes(XData* record)
{
    std::vector<unsigned char> out;
    if (record == nullptr)
        return out;
    // The bytes are copied out first because freeing the record takes its payload along.
    if (record->length > 0)
        out.assign(record->data, record->data + record->length);
    libXDataFreePointer(record);
    return out;
}

} // namespace XModel::testsupport
