#include "Ryn/DeviceServices/MediaPlayerDevice.h"

#include <bitset>
#include <cmath>
#include <limits>

namespace sdi {

namespace {

constexpr const char* kMediaPlayerChannel = "MediaPlayer";

template <class V>
struct PlayerRequest {
    const char* member;
    V value;
    std::uint8_t objectuniqueid;
    std::optional<std::int32_t> slotid;
    template <class A>
    void members(A& a)
    {
        a(member, value);
        a("objectuniqueid", objectuniqueid);
        a("slotid", slotid);
    }
};

struct InstanceRequest {
    std::uint8_t objectuniqueid;
    std::uint32_t numSlots;
    template <class A>
    void members(A& a)
    {
        a("objectuniqueid", objectuniqueid);
        a("numSlots", numSlots);
    }
};

struct ResponseReader {
    MediaPlayerResponse& r;
    const char* flag;     // null: none
    bool slot;
    bool complete;
    template <class A>
    void members(A& a)
    {
        if (flag != nullptr)
            a(flag, r.flag);
        a("objectuniqueid", r.objectuniqueid);
        if (slot)
            a("slotid", r.slotid);
        a("playbackstatus", r.playbackstatus);
        if (complete)
            a("playbackcomplete", r.playbackcomplete);
        a("error", r.error);
    }
};

struct IdSet {
    std::mutex mutex;
    std::bitset<MediaPlayerDevice::kInstanceIds> taken;
};
IdSet& instanceIds()
{
    static IdSet ids;
    return ids;
}

} // namespace

MediaPlayerDevice::~MediaPlayerDevice()
{
    retire();
}

void MediaPlayerDevice::ConfigureInstance(std::uint8_t instanceId, std::uint32_t slots)
{
    send("configureMediaPlayerInstance", InstanceRequest{instanceId, slots}, contextId(), true);
}

std::int32_t MediaPlayerDevice::statusFromFloat(float value)
{
    const double t = std::trunc(static_cast<double>(value));
    if (std::isnan(t) || t < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

void MediaPlayerDevice::SendParameter(const std::string& name, float value, std::uint8_t instanceId,
                                      std::int32_t slot)
{
    sendParameter(name, Value{value != 0.0f || std::isnan(value), value, statusFromFloat(value)}, instanceId, slot);
}

void MediaPlayerDevice::SendParameter(const std::string& name, std::uint8_t value, std::uint8_t instanceId,
                                      std::int32_t slot)
{
    sendParameter(name, Value{value != 0, static_cast<float>(value), value}, instanceId, slot);
}

void MediaPlayerDevice::sendParameter(const std::string& name, const Value& v, std::uint8_t id, std::int32_t slot)
{
    const std::uint32_t ctx = contextId();
    if (name == "Play")
        send("SetPlay", PlayerRequest<bool>{"play", v.flag, id, slot}, ctx, true);
    else if (name == "Pause")
        send("SetPause", PlayerRequest<bool>{"pause", v.flag, id, slot}, ctx, true);
    else if (name == "Stop")
        send("SetStop", PlayerRequest<bool>{"stop", v.flag, id, {}}, ctx, true);
    else if (name == "Loop")
        send("SetLoop", PlayerRequest<bool>{"loop", v.flag, id, {}}, ctx, true);
    else if (name == "Gain")
        send("SetGain", PlayerRequest<float>{"gain", v.number, id, {}}, ctx, true);
    else if (name == "Mute")
        send("SetMute", PlayerRequest<bool>{"mute", v.flag, id, {}}, ctx, true);
    else if (name == "Rise Time")
        send("SetRiseTime", PlayerRequest<float>{"risetime", v.number, id, {}}, ctx, true);
    else if (name == "Fall Time")
        send("SetFallTime", PlayerRequest<float>{"falltime", v.number, id, {}}, ctx, true);
    else if (name == "Offset")
        send("SetOffset", PlayerRequest<float>{"offset", v.number, id, {}}, ctx, true);
    else if (name == "Playback Status")
        send("SetPlaybackStatus", PlayerRequest<std::int32_t>{"playbackstatus", v.status, id, slot}, ctx, true);
}

void MediaPlayerDevice::SetFileSelect(const std::string& file, std::uint8_t instanceId, std::int32_t slot)
{
    send("SetFileSelect", PlayerRequest<std::string>{"fileselect", file, instanceId, slot}, contextId(), true);
}

void MediaPlayerDevice::OnResponse(const std::string& response, std::int32_t context, const std::string& payload)
{
    deliver(kMediaPlayerChannel, false, response,
            [&] { handleResponse(response, static_cast<std::uint32_t>(context), payload); });
}

void MediaPlayerDevice::handleResponse(const std::string& response, std::uint32_t context,
                                       const std::string& payload)
{
    struct Kind {
        const char* name;
        const char* flag;
        bool slot;
        bool complete;
        void (MediaPlayerDevice::*callback)(const MediaPlayerResponse&);
    };
    static const Kind kinds[] = {
        {"SetPlayRsp", "play", true, false, &MediaPlayerDevice::OnSetPlayRsp},
        {"SetPauseRsp", "pause", true, false, &MediaPlayerDevice::OnSetPauseRsp},
        {"SetStopRsp", "stop", false, false, &MediaPlayerDevice::OnSetStopRsp},
        {"AsyncPlaybackRsp", nullptr, true, true, &MediaPlayerDevice::OnAsyncPlaybackRsp},
    };
    for (const Kind& k : kinds) {
        if (response != k.name)
            continue;
        MediaPlayerResponse r;
        ResponseReader reader{r, k.flag, k.slot, k.complete};
        parse(k.name, context, payload, reader, true);
        // A play-back report reaches its callback whatever its error says.
        if (k.complete || r.error.empty())
            (this->*k.callback)(r);
        else
            logLine(XModel::Log::Error, kMediaPlayerChannel, std::string(k.name) + ": " + r.error + "\n");
        return;
    }
}

std::optional<std::uint8_t> MediaPlayerDevice::takeInstanceId()
{
    IdSet& ids = instanceIds();
    std::lock_guard<std::mutex> lock(ids.mutex);
    for (std::size_t i = 0; i < kInstanceIds; ++i)
        if (!ids.taken[i]) {
            ids.taken[i] = true;
            return static_cast<std::uint8_t>(i);
        }
    return std::nullopt;
}

void MediaPlayerDevice::giveBackInstanceId(std::uint8_t id)
{
    IdSet& ids = instanceIds();
    std::lock_guard<std::mutex> lock(ids.mutex);
    ids.taken[id] = false;
}

} // namespace sdi
