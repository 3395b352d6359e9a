#pragma once

#include "Ryn/DeviceServices/ServiceDevice.h"

#include <optional>

namespace sdi {

// A media player's answer: the flag member ("play", "pause" or "stop") is
// read only by the responses that carry it, the slot only by those with one.
struct MediaPlayerResponse {
    bool flag = false;
    std::uint8_t objectuniqueid = 0;
    std::int32_t slotid = 0;
    std::int32_t playbackstatus = 0;
    bool playbackcomplete = false;
    std::string error;
};

// The client of a device's media-player service; every player of a process
// shares the channel "Media" and is told apart by its context id and its
// instance id.
class MediaPlayerDevice : public ServiceClient<MediaPlayerDevice> {
public:
    static constexpr const char* kLogChannel = "MediaPlayer";
    // The instance ids a live player may hold.
    static constexpr std::size_t kInstanceIds = 256;

    MediaPlayerDevice() = default;
    ~MediaPlayerDevice() override;

    virtual void OnAsyncPlaybackRsp(const MediaPlayerResponse&) {}
    virtual void OnSetStopRsp(const MediaPlayerResponse&) {}
    virtual void OnSetPauseRsp(const MediaPlayerResponse&) {}
    virtual void OnSetPlayRsp(const MediaPlayerResponse&) {}

    void ConfigureInstance(std::uint8_t instanceId, std::uint32_t slots);
    // The request the parameter name selects; an unknown name sends nothing.
    void SendParameter(const std::string& name, float value, std::uint8_t instanceId, std::int32_t slot);
    void SendParameter(const std::string& name, std::uint8_t value, std::uint8_t instanceId, std::int32_t slot);
    void SetFileSelect(const std::string& file, std::uint8_t instanceId, std::int32_t slot);

    void OnResponse(const std::string& response, std::int32_t context, const std::string& payload);

    // The lowest free instance id, taken; none when 256 players live.
    static std::optional<std::uint8_t> takeInstanceId();
    static void giveBackInstanceId(std::uint8_t id);

    // The play-back status a float asks for: truncated toward zero; NaN and
    // values outside 32 bits give the smallest 32-bit integer.
    static std::int32_t statusFromFloat(float value);

private:
    struct Value {
        bool flag;
        float number;
        std::int32_t status;
    };
    void sendParameter(const std::string& name, const Value& v, std::uint8_t instanceId, std::int32_t slot);
    void handleResponse(const std::string& response, std::uint32_t context, const std::string& payload);
};

} // namespace sdi
