#include "Ryn/ZorvaDA/DA_KelZorvaMediaPlayer.h"

#include "Address/LocalObjectAddress.h"
#include "Ryn/ZorvaDA/PoParameterSetters.h"
#include "Structure/Object/ModelObject.h"

namespace zorva {

namespace {

constexpr const char* kPlayerLog = "mediaplayer";
constexpr std::int32_t kNoStatus = 15;

enum : std::int32_t {
    Play = 1, Pause = 2, Stop = 3, Loop = 4, FileSelect = 6, Gain = 7, Mute = 8, RiseTime = 12, FallTime = 13,
    Offset = 14, PlaybackStatus = 15,
};

} // namespace

DA_KelZorvaMediaPlayerInterface::DA_KelZorvaMediaPlayerInterface() : DeviceAbstractionInterface("KelMediaPlayerDA")
{
    properties["slots"] = XModel::AnyValue(1u);
    properties["mediaFile"] = XModel::AnyValue(XModel::MString());
    properties["stereo"] = XModel::AnyValue(0u);
    addOutPort({.id = 17, .name = "o_out"});
    addBoolParameter({.id = 1, .name = "p_play", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "slots"});
    addBoolParameter({.id = 2, .name = "p_pause", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "slots"});
    addBoolParameter({.id = 3, .name = "p_stop", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 4, .name = "p_loop", .min = false, .max = true, .defaultValue = false});
    addStringParameter({.id = 5, .name = "p_current_file", .min = "", .max = "", .defaultValue = "",
                        .widthProperty = "slots"});
    addStringParameter({.id = 6, .name = "p_file_select", .min = "", .max = "", .defaultValue = "",
                        .widthProperty = "slots"});
    addFloatParameter({.id = 7, .name = "p_gain", .min = -80.0f, .max = 10.0f, .defaultValue = 0.0f});
    addBoolParameter({.id = 8, .name = "p_mute", .min = false, .max = true, .defaultValue = true});
    addFloatParameter({.id = 12, .name = "p_rise_time", .min = 0.00002f, .max = 1.5f, .defaultValue = 0.02f});
    addFloatParameter({.id = 13, .name = "p_fall_time", .min = 0.00002f, .max = 1.5f, .defaultValue = 0.02f});
    addFloatParameter({.id = 14, .name = "p_offset", .min = -50.0f, .max = 20.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 15, .name = "p_playback_status", .min = 0.0f, .max = 2.0f, .defaultValue = 2.0f,
                       .widthProperty = "slots"});
}

DA_KelZorvaMediaPlayer::DA_KelZorvaMediaPlayer(ryn::RynHost* host, std::int32_t id, std::string name,
                                               const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaMediaPlayerInterface(), context)
{
}

DA_KelZorvaMediaPlayer::~DA_KelZorvaMediaPlayer()
{
    release();
    retire();
}

void DA_KelZorvaMediaPlayer::initialize()
{
    if (initialized_)
        return;
    const sdi::LockProvider lock = responseLockOf(*this);
    const std::optional<std::uint8_t> id = takeInstanceId();
    if (!id) {
        XModel::Log::message(logWriter_, XModel::Log::Error, "MediaPlayer").stream()
            << "initialize: all 256 media-player instance ids are taken; " << getPath() << " stays uninitialized";
        return;
    }
    instanceId_ = id;
    setLogWriter(logWriter_);
    setLockProvider(lock);
    SetPath("Media-0");
    Connect(this);
    initialized_ = true;
    const std::uint32_t slots = getProperty("slots", XModel::AnyValue(XModel::MString())).as<unsigned int>();
    ConfigureInstance(*instanceId_, slots);
}

void DA_KelZorvaMediaPlayer::release()
{
    if (!initialized_)
        return;
    initialized_ = false;
    XModel::Log::message(logWriter_, XModel::Log::Info, "MediaPlayer").stream() << "Releasing MediaPlayer DA";
    disconnect();
    if (instanceId_)
        giveBackInstanceId(*instanceId_);
    instanceId_.reset();
}

bool DA_KelZorvaMediaPlayer::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                           bool)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    const std::int32_t slot = index.x;
    const XModel::DAParameterIndex at{index.x, 0};
    const auto flag = [&](const char* name) {
        SendParameter(name, static_cast<std::uint8_t>(parameterValue<bool>(id, at) ? 1 : 0), idOrZero(), slot);
    };
    switch (id) {
    case Play:
    case Pause:
    case Stop:
        if (parameterValue<bool>(id, at))
            flag(id == Play ? "Play" : id == Pause ? "Pause" : "Stop");
        break;
    case Loop: flag("Loop"); break;
    case Mute: flag("Mute"); break;
    case FileSelect: SetFileSelect(parameterValue<XModel::MString>(id, at), idOrZero(), slot); break;
    case Gain: SendParameter("Gain", parameterValue<float>(id, at), idOrZero(), slot); break;
    case RiseTime: SendParameter("Rise Time", parameterValue<float>(id, at), idOrZero(), slot); break;
    case FallTime: SendParameter("Fall Time", parameterValue<float>(id, at), idOrZero(), slot); break;
    case Offset: SendParameter("Offset", parameterValue<float>(id, at), idOrZero(), slot); break;
    default: break;
    }
    return true;
}

XModel::DspObjectConfig DA_KelZorvaMediaPlayer::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config;
    config.InstanceName = instanceName;
    config.TypeId = "5001";
    if (getProperty("stereo", XModel::AnyValue(1u)).as<unsigned int>() == 0)
        config.OutputBuffers = {0};
    else
        config.OutputBuffers = {0, 1};
    return config;
}

void DA_KelZorvaMediaPlayer::store(std::int32_t id, float value)
{
    XModel::DAParameterBase& p = parameter(id);
    if (p.getType() == XModel::valueTypeId<bool>)
        typedParameter<bool>(id).setValue(value != 0.0f, {0, 0});
    else
        typedParameter<float>(id).setValue(value, {0, 0});
}

XModel::ModelObject& DA_KelZorvaMediaPlayer::owner() const
{
    return dynamic_cast<XModel::ModelObject&>(parentPO());
}

XModel::ModelObject& DA_KelZorvaMediaPlayer::slotChild(std::int32_t slot) const
{
    return owner().findChild("Slot-" + std::to_string(static_cast<std::int64_t>(slot) + 1),
                             XModel::kAdministratorAddress);
}

void DA_KelZorvaMediaPlayer::setSlot(XModel::ModelObject& child, std::int32_t status, std::optional<bool> play,
                                     std::optional<bool> pause)
{
    setPoParameterUInt(child, "PlaybackStatus", static_cast<std::uint32_t>(status), XModel::kAdministratorAddress,
                       true);
    if (play)
        setPoParameterBool(child, "Play", *play, XModel::kAdministratorAddress, true);
    if (pause)
        setPoParameterBool(child, "Pause", *pause, XModel::kAdministratorAddress, true);
}

void DA_KelZorvaMediaPlayer::OnAsyncPlaybackRsp(const sdi::MediaPlayerResponse& r)
{
    XModel::Log::message(logWriter_, XModel::Log::Info, kPlayerLog).stream()
        << "AsyncPlaybackRsp: Playback complete =" << (r.playbackcomplete ? 1 : 0) << " error = " << r.error << "\n";
    if (!r.playbackcomplete)
        XModel::Log::message(logWriter_, XModel::Log::Error, "MediaPlayer").stream()
            << "AsyncPlaybackRsp: " << r.error << "\n";
    if (r.playbackstatus == kNoStatus)
        return;
    store(PlaybackStatus, static_cast<float>(r.playbackstatus));
    XModel::ModelObject& child = slotChild(r.slotid);
    store(Play, r.playbackstatus == 0 ? 1.0f : 0.0f);
    store(Pause, r.playbackstatus == 1 ? 1.0f : 0.0f);
    setSlot(child, r.playbackstatus, r.playbackstatus == 0, r.playbackstatus == 1);
}

void DA_KelZorvaMediaPlayer::OnSetPlayRsp(const sdi::MediaPlayerResponse& r)
{
    onPlayOrPause(r, "setPlayRsp:", 0, Pause, "Pause");
}

void DA_KelZorvaMediaPlayer::OnSetPauseRsp(const sdi::MediaPlayerResponse& r)
{
    onPlayOrPause(r, "setPauseRsp:", 1, Play, "Play");
}

// A play (status 0) or pause (status 1) that took effect ends the other
// state and the stop.
void DA_KelZorvaMediaPlayer::onPlayOrPause(const sdi::MediaPlayerResponse& r, const char* label,
                                           std::int32_t tookEffect, std::int32_t otherId, const char* otherName)
{
    XModel::Log::message(logWriter_, XModel::Log::Info, kPlayerLog).stream() << label << r.playbackstatus;
    if (r.playbackstatus == kNoStatus)
        return;
    store(PlaybackStatus, static_cast<float>(r.playbackstatus));
    XModel::ModelObject& child = slotChild(r.slotid);
    setPoParameterUInt(child, "PlaybackStatus", static_cast<std::uint32_t>(r.playbackstatus),
                       XModel::kAdministratorAddress, true);
    if (r.playbackstatus == tookEffect) {
        store(otherId, 0.0f);
        setPoParameterBool(child, otherName, false, XModel::kAdministratorAddress, true);
        store(Stop, 0.0f);
        setPoParameterBool(owner(), "Stop", false, XModel::kAdministratorAddress, true);
    }
}

void DA_KelZorvaMediaPlayer::OnSetStopRsp(const sdi::MediaPlayerResponse& r)
{
    XModel::Log::message(logWriter_, XModel::Log::Info, kPlayerLog).stream() << "setStopRsp:" << r.playbackstatus;
    if (r.playbackstatus == kNoStatus)
        return;
    store(PlaybackStatus, static_cast<float>(r.playbackstatus));
    const std::uint32_t slots = getProperty("slots", XModel::AnyValue(XModel::MString())).as<unsigned int>();
    const bool stopped = r.playbackstatus == 2;
    if (stopped) {
        store(Play, 0.0f);
        store(Pause, 0.0f);
    }
    for (std::uint32_t i = 0; i < slots; ++i)
        setSlot(slotChild(static_cast<std::int32_t>(i)), r.playbackstatus,
                stopped ? std::optional<bool>(false) : std::nullopt, stopped ? std::optional<bool>(false) : std::nullopt);
}

} // namespace zorva
