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

// The "block" record numbered `blockno` whose data `fill(room, capacity)`
// writes in place (see encodeBlockRecordBinary), in the connection's
// encoding. On a binary connection the bytes go straight into the frame;
// the JSON text is made from a record that holds them.
template <class Fill>
std::string encodeBlockRecord(std::int32_t connection, std::uint64_t blockno, std::uint32_t capacity, Fill&& fill)
{
    if (connection >= 0)
        return encodeBlockRecordBinary(blockno, capacity, fill);
    ICMessageBlock record;
    record.blockno = blockno;
    record.data.resize(capacity);
    record.data.resize(std::min<std::uint32_t>(fill(record.data.data(), capacity), capacity));
    return encodeICMessageJson(record);
}

inline ICMessagePtr decodeICMessage(std::int32_t connection, const void* bytes, std::size_t size)
{
    return connection < 0 ? decodeICMessageJson(bytes, size) : decodeICMessageBinary(bytes, size);
}

} // namespace XModel
