// Feeds arbitrary disco reply bodies, as a controller receives them by
// datagram or on a connection, into the device record it keeps: first as a
// new device, then as an update, and the whole input once more as the
// protocol version alone. Nothing may crash, and the record keeps the
// version text the message holds.

#include "discovery/DeviceRecord.h"
#include "messages/Disco.h"
#include "messages/ScopedLogCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScopedLogCapture silence(0);
    const std::string input(reinterpret_cast<const char*>(data), size);

    Quintrel::Disco reply;
    std::string error;
    if (reply.FromNetworkFormat(false, input, error)) {
        Quintrel::DeviceRecord record(Quintrel::DeviceRecord::Guid{});
        (void)record.FromDiscoReply(&reply);
        (void)record.FromDiscoReply(&reply);
        Quintrel::DeviceRecord listed(Quintrel::DeviceRecord::Guid{});
        (void)listed.FromParameterList(reply.GetParameters());
    }

    // The version as one member of any length and content.
    const std::string version = input.substr(0, input.find('\0'));
    Quintrel::Disco versionOnly;
    versionOnly.SetParameter("protocolversion", version.c_str());
    Quintrel::DeviceRecord record(Quintrel::DeviceRecord::Guid{});
    // The text lives until the next look-up of a parameter.
    const char* text = versionOnly.GetParameter("protocolversion");
    const std::string held = text ? text : "";
    if (record.FromDiscoReply(&versionOnly) && text && record.info.protocolVersion != held)
        std::abort();
    return 0;
}
