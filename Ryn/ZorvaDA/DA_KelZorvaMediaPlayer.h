#pragma once

#include "Ryn/DeviceServices/MediaPlayerDevice.h"
#include "Ryn/RynDACommon/DA_ryn.h"

#include <optional>

namespace zorva {

// The declaration of the media player, "KelMediaPlayerDA": per slot play,
// pause, the current and the selected file and the play-back status; gain,
// mute, loop, stop and the ramp times for the whole player.
class DA_KelZorvaMediaPlayerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaMediaPlayerInterface();
};

// A media player of a device: control changes become requests to the
// device's media-player service, and its responses (under the device lock)
// set the play-back state of the player and of its "Slot-" children.
class DA_KelZorvaMediaPlayer : public ryn::DA_OAryn, public sdi::MediaPlayerDevice {
public:
    DA_KelZorvaMediaPlayer(ryn::RynHost* host, std::int32_t id, std::string name,
                           const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaMediaPlayer() override;

    // Takes a free instance id (none while 256 players live: an Error line
    // and the player stays uninitialized), connects to "Media" and
    // configures the instance.
    void initialize() override;
    void release() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    void OnAsyncPlaybackRsp(const sdi::MediaPlayerResponse& r) override;
    void OnSetStopRsp(const sdi::MediaPlayerResponse& r) override;
    void OnSetPauseRsp(const sdi::MediaPlayerResponse& r) override;
    void OnSetPlayRsp(const sdi::MediaPlayerResponse& r) override;

    bool isInitialized() const { return initialized_; }
    std::optional<std::uint8_t> instanceId() const { return instanceId_; }

private:
    // The device's report is stored, not sent back to the service.
    void store(std::int32_t id, float value);
    XModel::ModelObject& owner() const;
    XModel::ModelObject& slotChild(std::int32_t slot) const;
    void onPlayOrPause(const sdi::MediaPlayerResponse& r, const char* label, std::int32_t tookEffect,
                       std::int32_t otherId, const char* otherName);
    void setSlot(XModel::ModelObject& child, std::int32_t status, std::optional<bool> play, std::optional<bool> pause);
    std::uint8_t idOrZero() const { return instanceId_.value_or(0); }

    bool initialized_ = false;
    std::shared_ptr<XModel::Log::Writer> logWriter_ = XModel::Log::writerOrNull(nullptr);
    std::optional<std::uint8_t> instanceId_;
};

} // namespace zorva
