// A service's answer as the channel hands it over: the first byte picks a
// response name of the VoIP, media-player or ethernet-trigger client (or the device-name
// parser), the rest is the payload. Every answer ends in a callback or in one
// log line; nothing escapes the delivery.
#include "Ryn/DeviceServices/EthernetTriggerDevice.h"
#include "Ryn/DeviceServices/MediaPlayerDevice.h"
#include "Ryn/DeviceServices/VoipDevice.h"

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& responseNames()
{
#define FUZZ_NAME_E(n, stops) #n,
#define FUZZ_NAME_M(n, member) #n,
#define FUZZ_NAME_S(n) #n,
    static const std::vector<std::string> names = {
        SDI_VOIP_RESPONSES(FUZZ_NAME_E, FUZZ_NAME_M, FUZZ_NAME_M, FUZZ_NAME_S, FUZZ_NAME_S) "SendCommandRsp"};
    return names;
}

const char* const kPlayerResponses[] = {"SetPlayRsp", "SetPauseRsp", "SetStopRsp", "AsyncPlaybackRsp"};
const char* const kTriggerResponses[] = {"ConnectRsp", "SendRsp", "DisconnectRsp"};

std::recursive_mutex& fuzzDeviceLock()
{
    static std::recursive_mutex m;
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t pick = data[0];
    const std::size_t voipNames = responseNames().size();
    if (pick >= voipNames + 7) {
        const std::string name = sdi::serviceNameFromPath(payload);
        if (!name.empty() && std::isalpha(static_cast<unsigned char>(payload[0])) == 0)
            std::abort();
        (void)sdi::maskedPayload(payload);
        return 0;
    }
    if (pick < voipNames) {
        sdi::VoipDevice voip;
        voip.setLockProvider(fuzzDeviceLock);
        (void)voip.SendCommand("SendCommand", "{}");
        voip.OnResponse(responseNames()[pick], static_cast<std::int32_t>(voip.contextId()), payload);
    } else if (pick >= voipNames + 4) {
        sdi::EthernetTriggerDevice trigger;
        trigger.setLockProvider(fuzzDeviceLock);
        trigger.OnResponse(kTriggerResponses[pick - voipNames - 4], static_cast<std::int32_t>(trigger.contextId()),
                           payload);
    } else {
        sdi::MediaPlayerDevice player;
        player.setLockProvider(fuzzDeviceLock);
        player.OnResponse(kPlayerResponses[pick - voipNames], static_cast<std::int32_t>(player.contextId()), payload);
    }
    return 0;
}
