#pragma once

#include "Ryn/DeviceServices/ServiceDevice.h"

#include <future>
#include <utility>

namespace sdi {

struct VoipErrorRecord {
    std::string error;
    template <class A>
    void members(A& a)
    {
        a("error", error);
    }
};
struct VoipGainRecord {
    std::string error;
    float value = 0;
};
struct VoipTextRecord {
    std::string value;
    std::string error;
};

struct VoipUserAccount {
    std::string localuri, registeruri, realm, username, password;
    std::uint16_t signallingport = 0;
    template <class A>
    void members(A& a)
    {
        a("localuri", localuri);
        a("registeruri", registeruri);
        a("realm", realm);
        a("username", username);
        a("password", password);
        a("signallingport", signallingport);
    }
};
struct VoipDtmfTones {
    std::uint16_t mode = 0, onTime = 0, offTime = 0;
    template <class A>
    void members(A& a)
    {
        a("DtmfMode", mode);
        a("DtmfOnTime", onTime);
        a("DtmfOffTime", offTime);
    }
};

// The responses of the VoIP service with a callback, in slot order:
// E an error record (true: a service error stops the callback), G a gain
// record read from the named number, T a text record read from the named
// member, S the call status, C the caller id. Each response <name> is
// handed to VoipDevice::On<name> (declared there by name); a response without
// its handler does not compile.
#define SDI_VOIP_RESPONSES(E, G, T, S, C)                                                                    \
    E(SetCodecRsp, true) E(SetDtmfTonesRsp, true) T(GetCodecInUseRsp, "codec")                               \
    T(GetCallDurationRsp, "duration") E(GetLineStatusLEDRsp, true) E(DNDRsp, true) E(RedialCallRsp, true)    \
    E(SetDtmfToneLevelRsp, true) E(SetDialStringClearRsp, true) E(SetDialStringBackSpaceRsp, true)           \
    E(SetEndToneMuteRsp, true) G(GetEndToneMeterRsp, "gain") E(SetEndToneGainRsp, true)                      \
    E(SetEndToneRsp, true) E(SetAnswerToneMuteRsp, true) G(GetAnswerToneMeterRsp, "gain")                    \
    E(SetAnswerToneGainRsp, true) E(SetAnswerToneRsp, true) E(SetRingToneMuteRsp, true)                      \
    G(GetRingToneMeterRsp, "gain") E(SetRingToneGainRsp, true) E(SetRingToneRsp, true)                       \
    E(SetLocalDTMFMuteRsp, true) G(GetLocalDTMFMeterRsp, "gain") E(SetLocalDTMFGainRsp, true)                \
    G(GetTxMeterRsp, "txgain") E(SetTxMuteRsp, true) E(SetRxMuteRsp, true) E(SetAutoAnswerRsp, true)         \
    E(SetKeyPressRsp, true) T(SetDialStringRsp, "number") E(SetVoipSipConfigRsp, true)                       \
    E(SetVoipUserAccountRsp, true) S(GetCallStatusRsp) T(GetLastDialNumberRsp, "lastdail")                   \
    C(GetCallerIDRsp) E(GetLineStatusRsp, false) E(SetTxGainRsp, true) E(SetRxGainRsp, true)

// The client of a device's VoIP service. Its owner hands it the log writer
// and the lock provider, stores the account, sets the path and connects;
// requests go out on the owner's thread, responses come back under the
// device lock.
class VoipDevice : public ServiceClient<VoipDevice> {
public:
    static constexpr const char* kLogChannel = "Voip";
    using CommandAnswer = std::pair<std::string, std::string>;

    VoipDevice() = default;
    // Out of the registry first, so that no response reaches the members
    // while they go.
    ~VoipDevice() override;

    // The handlers of the responses above, one for each, in the same order:
    // the response "<name>" reaches On<name> with its record.
    virtual void OnSetCodecRsp(const VoipErrorRecord&) {}
    virtual void OnSetDtmfTonesRsp(const VoipErrorRecord&) {}
    virtual void OnGetCodecInUseRsp(const VoipTextRecord&) {}
    virtual void OnGetCallDurationRsp(const VoipTextRecord&) {}
    virtual void OnGetLineStatusLEDRsp(const VoipErrorRecord&) {}
    virtual void OnDNDRsp(const VoipErrorRecord&) {}
    virtual void OnRedialCallRsp(const VoipErrorRecord&) {}
    virtual void OnSetDtmfToneLevelRsp(const VoipErrorRecord&) {}
    virtual void OnSetDialStringClearRsp(const VoipErrorRecord&) {}
    virtual void OnSetDialStringBackSpaceRsp(const VoipErrorRecord&) {}
    virtual void OnSetEndToneMuteRsp(const VoipErrorRecord&) {}
    virtual void OnGetEndToneMeterRsp(const VoipGainRecord&) {}
    virtual void OnSetEndToneGainRsp(const VoipErrorRecord&) {}
    virtual void OnSetEndToneRsp(const VoipErrorRecord&) {}
    virtual void OnSetAnswerToneMuteRsp(const VoipErrorRecord&) {}
    virtual void OnGetAnswerToneMeterRsp(const VoipGainRecord&) {}
    virtual void OnSetAnswerToneGainRsp(const VoipErrorRecord&) {}
    virtual void OnSetAnswerToneRsp(const VoipErrorRecord&) {}
    virtual void OnSetRingToneMuteRsp(const VoipErrorRecord&) {}
    virtual void OnGetRingToneMeterRsp(const VoipGainRecord&) {}
    virtual void OnSetRingToneGainRsp(const VoipErrorRecord&) {}
    virtual void OnSetRingToneRsp(const VoipErrorRecord&) {}
    virtual void OnSetLocalDTMFMuteRsp(const VoipErrorRecord&) {}
    virtual void OnGetLocalDTMFMeterRsp(const VoipGainRecord&) {}
    virtual void OnSetLocalDTMFGainRsp(const VoipErrorRecord&) {}
    virtual void OnGetTxMeterRsp(const VoipGainRecord&) {}
    virtual void OnSetTxMuteRsp(const VoipErrorRecord&) {}
    virtual void OnSetRxMuteRsp(const VoipErrorRecord&) {}
    virtual void OnSetAutoAnswerRsp(const VoipErrorRecord&) {}
    virtual void OnSetKeyPressRsp(const VoipErrorRecord&) {}
    virtual void OnSetDialStringRsp(const VoipTextRecord&) {}
    virtual void OnSetVoipSipConfigRsp(const VoipErrorRecord&) {}
    virtual void OnSetVoipUserAccountRsp(const VoipErrorRecord&) {}
    virtual void OnGetCallStatusRsp(std::uint16_t) {}
    virtual void OnGetLastDialNumberRsp(const VoipTextRecord&) {}
    virtual void OnGetCallerIDRsp(const std::string&) {}
    virtual void OnGetLineStatusRsp(const VoipErrorRecord&) {}
    virtual void OnSetTxGainRsp(const VoipErrorRecord&) {}
    virtual void OnSetRxGainRsp(const VoipErrorRecord&) {}

    void AnswerCall();
    void EndCall();
    void MakeCall(const std::string& uri);
    void SetAutoAnswer(std::int32_t value);
    void SetCodec(std::int32_t value);
    void SetKeyPress(std::int32_t key);
    void SetObjectUniqueId(std::uint32_t id);
    void SetRxMute(bool mute);
    void SetTxMute(bool mute);
    // A fixed length sends 160 for both times.
    void SetDtmfTones(std::uint16_t mode, std::uint16_t fixedLength, std::uint16_t onTime, std::uint16_t offTime);
    void SetGain(const std::string& name, float gain);
    void SetMute(const std::string& name, bool mute);
    void SetAccountInfo(const std::string& localUri, const std::string& registerUri, const std::string& userName,
                        const std::string& password, std::int32_t signallingPort);
    // A signalling port outside 0 to 65535 is refused with an Error line
    // rather than sent cut to 16 bits.
    void SetVoipUserAccount();
    // Ready with ("SendCommandRsp", payload) when a "SendCommandRsp" whose
    // "command" is "init" arrives; other commands give a broken promise at
    // once, and no channel an empty future.
    std::future<CommandAnswer> SendCommand(const std::string& command, const std::string& payload);

    void OnResponse(const std::string& response, std::int32_t context, const std::string& payload);

    const VoipUserAccount& account() const { return account_; }

private:
    template <class R>
    void sendLogged(const char* command, const R& record)
    {
        send(command, record, contextId(), true);
    }
    void handleResponse(const std::string& response, std::uint32_t context, const std::string& payload);

    VoipUserAccount account_;
    std::int32_t signallingPort_ = 0;
    std::function<void(const std::string&, const std::string&)> commandWaiter_;
};

} // namespace sdi
