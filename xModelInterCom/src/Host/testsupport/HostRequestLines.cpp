/*
 * Turns the requests that devices queue for the host into text lines a test can compare. The drain
 * points a thread-local list at its own vector and pumps the queue until it is empty, while a
 * callback formats each request and appends the line. Callbacks that run on another thread see
 * their own null list and record nothing.
 */
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include "Host/HostRequest.h"
#include "Link/ICMessageCodec.h"
#include "Host/ZorvaInterCom.h"

#include <string_view>

namespace XModel::testsupport {

namespace {

std::string recordLine(std::int32_t connection, const char* data, std::int32_t length)
{
    const ICMessagePtr record = decodeICMessage(connection, data, static_cast<std::size_t>(length));
    if (!record)
        return "<no record>";
    std::string text = record->tag;
    // The visitor asks at compile time whether a record type has a path or a format, so a record
    // without them adds nothing to its tag.
    visitLinkRecord(*record, [&](const auto& r) {
        if constexpr (requires { r.path; })
            text += " " + r.path;
        if constexpr (requires { r.format; })
            text += " " + std::to_string(r.format);
    });
    return text;
}

thread_local std::vector<std::string>* heard = nullptr;

void hear(std::int32_t kind, std::int32_t, std::int32_t connection, const char* data, std::int32_t length)
{
    // Kind 0 adds no line, and outside a drain the null list makes this do nothing.
    if (heard != nullptr && kind != 0)
        heard->push_back(hostRequestLine(kind, connection, data, length));
}

} // namespace

std::string hostRequestLine(std::int32_t kind, std::int32_t connection, const char* data, std::int32_t length)
{
    // Only a connect or a text shows its bytes.
    const std::string_view text(data, static_cast<std::size_t>(length));
    switch (static_cast<HostRequestKind>(kind)) {
    case HostRequestKind::Connect: return "connect " + std::string(text);
    case HostRequestKind::Close: return "close " + std::to_string(connection);
    case HostRequestKind::DeviceRemoved: return "removed";
    case HostRequestKind::Send: return "send " + std::to_string(connection) + " " + recordLine(connection, data, length);
    case HostRequestKind::Text: return "text " + std::string(text);
    }
    // A kind that no case names still gives a line with its number, so a test sees it.
    return "kind " + std::to_string(kind);
}

std::vector<std::string> takeHostRequests()
{
    std::vector<std::string> all;
    heard = &all;
    while (hostRequestQueue().size() > 0)
        libRouterRequestWaitFor(0, &hear);
    // Cleared before the vector is handed back, so a later callback on this thread does not write
    // to a list that is gone.
    heard = nullptr;
    return all;
}

} // namespace XModel::testsupport
