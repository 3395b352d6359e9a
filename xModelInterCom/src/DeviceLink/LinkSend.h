#pragma once

#include "Host/HostRequest.h"
#include "Link/ICMessageCodec.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

// Hands one record to the host as a Send request for the device's
// connection, in that connection's encoding. False, with nothing queued,
// while the host link is off.
template <class Record>
bool sendICMessage(std::int32_t device, std::int32_t connection, const std::shared_ptr<Record>& record)
{
    if (!record || !routerServiceActive.load())
        return false;
    return enqueueHostRequestSend(device, connection, encodeICMessage(connection, *record));
}

// A record of any kind held as a plain record, in the connection's
// encoding; empty when its tag names no kind.
inline std::string encodeLinkRecord(std::int32_t connection, const ICMessage& record)
{
    std::string bytes;
    visitLinkRecord(record, [&](const auto& kind) { bytes = encodeICMessage(connection, kind); });
    return bytes;
}

// sendICMessage for a record held as a plain record, as a client file
// transfer hands them over.
inline bool sendLinkRecord(std::int32_t device, std::int32_t connection, const ICMessagePtr& record)
{
    if (!record || !routerServiceActive.load())
        return false;
    std::string bytes = encodeLinkRecord(connection, *record);
    return !bytes.empty() && enqueueHostRequestSend(device, connection, std::move(bytes));
}

} // namespace XModel
