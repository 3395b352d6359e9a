#pragma once

#include "Link/ICMessageBinary.h"
#include "Link/ICMessageJson.h"

namespace XModel {

// The encoding of a connection follows the sign of its id: below zero JSON,
// zero or more the binary form; for received and sent records alike.
template <class Record>
std::string encodeICMessage(std::int32_t connection, const Record& record)
{
    return connection < 0 ? encodeICMessageJson(record) : encodeICMessageBinary(record);
}

inline ICMessagePtr decodeICMessage(std::int32_t connection, const void* bytes, std::size_t size)
{
    return connection < 0 ? decodeICMessageJson(bytes, size) : decodeICMessageBinary(bytes, size);
}

} // namespace XModel
