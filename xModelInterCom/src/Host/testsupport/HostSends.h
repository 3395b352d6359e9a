#pragma once

#include "Host/HostRequest.h"
#include "Link/ICMessageCodec.h"
#include "Host/ZorvaInterCom.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace XModel::testsupport {

// One record a device handed to the host, decoded in its connection's form.
struct SentRecord {
    std::int32_t connection;
    ICMessagePtr record;

    template <class Record>
    std::shared_ptr<Record> as() const
    {
        return record && record->tag == Record::kTag ? std::static_pointer_cast<Record>(record) : nullptr;
    }
};

namespace detail {
inline thread_local std::vector<SentRecord>* sentRecords = nullptr;
inline void hearSent(std::int32_t kind, std::int32_t, std::int32_t connection, const char* data, std::int32_t length)
{
    if (sentRecords != nullptr && kind == static_cast<std::int32_t>(HostRequestKind::Send))
        sentRecords->push_back({connection, decodeICMessage(connection, data, static_cast<std::size_t>(length))});
}
} // namespace detail

// Drains the host request queue on the calling thread: every Send request
// queued so far, in order; other requests are dropped.
inline std::vector<SentRecord> takeSentRecords()
{
    std::vector<SentRecord> all;
    detail::sentRecords = &all;
    while (hostRequestQueue().size() > 0)
        libRouterRequestWaitFor(0, &detail::hearSent);
    detail::sentRecords = nullptr;
    return all;
}

} // namespace XModel::testsupport
