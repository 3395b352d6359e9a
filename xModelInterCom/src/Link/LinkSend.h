#pragma once

#include "HostRequest.h"
#include "Link/ICMessageCodec.h"

#include <cstdint>
#include <memory>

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

} // namespace XModel
