#pragma once

#include "Link/ICMessageBinary.h"
#include "Link/ICMessageJson.h"

#include <algorithm>

namespace XModel {

// The encoding of a connection follows the sign of its id: below zero JSON,
// zero or more the binary form; for received and sent records alike.
template <class Record>
std::string encodeICMessage(std::int32_t connection, const Record& record)
{
    return connection < 0 ? encodeICMessageJson(record) : encodeICMessageBinary(record);
}

// The "block" record numbered `blockno` whose data `fill(out, capacity)`
// appends (see encodeBlockRecordBinary), in the connection's encoding. On a
// binary connection the bytes go straight into the frame; the JSON text is
// made from a record that holds them.
template <class Fill>
std::string encodeBlockRecord(std::int32_t connection, std::uint64_t blockno, std::uint32_t capacity, Fill&& fill)
{
    if (connection >= 0)
        return encodeBlockRecordBinary(blockno, capacity, fill);
    std::string data;
    fill(data, capacity);
    data.resize(std::min<std::size_t>(data.size(), capacity));
    const ICMessageBlock record(blockno, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return encodeICMessageJson(record);
}

inline ICMessagePtr decodeICMessage(std::int32_t connection, const void* bytes, std::size_t size)
{
    return connection < 0 ? decodeICMessageJson(bytes, size) : decodeICMessageBinary(bytes, size);
}

} // namespace XModel
