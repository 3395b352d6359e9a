#include "Ryn/DeviceServices/VoipDevice.h"

#include <array>
#include <string_view>

namespace sdi {

namespace {

constexpr const char* kVoipChannel = "Voip";

struct Empty {
    template <class A>
    void members(A&)
    {
    }
};

template <class V>
struct One {
    const char* name;
    V value;
    template <class A>
    void members(A& a)
    {
        a(name, value);
    }
};

template <class V>
One<V> one(const char* name, V value)
{
    return One<V>{name, value};
}

struct NamedRequest {
    std::string_view name;
    const char* command;
};
constexpr std::array<NamedRequest, 6> kGains{{{"RxGain", "SetRxGain"},
                                              {"TxGain", "SetTxGain"},
                                              {"DTMFGain", "SetLocalDTMFGain"},
                                              {"RingToneGain", "SetRingToneGain"},
                                              {"AnswerToneGain", "SetAnswerToneGain"},
                                              {"EndToneGain", "SetEndToneGain"}}};
constexpr std::array<NamedRequest, 6> kMutes{{{"RxMute", "SetRxMute"},
                                              {"TxMute", "SetTxMute"},
                                              {"DTMFMute", "SetLocalDTMFMute"},
                                              {"RingToneMute", "SetRingToneMute"},
                                              {"AnswerToneMute", "SetAnswerToneMute"},
                                              {"EndToneMute", "SetEndToneMute"}}};

template <std::size_t N>
const char* commandOf(const std::array<NamedRequest, N>& table, const std::string& name)
{
    for (const NamedRequest& r : table)
        if (r.name == name)
            return r.command;
    return nullptr;
}

// The member readers of the response records whose member names vary.
struct GainReader {
    VoipGainRecord& r;
    const char* member;
    template <class A>
    void members(A& a)
    {
        a("error", r.error);
        a(member, r.value);
    }
};
struct TextReader {
    VoipTextRecord& r;
    const char* member;
    template <class A>
    void members(A& a)
    {
        a(member, r.value);
        a("error", r.error);
    }
};
struct ErrorReader {
    VoipErrorRecord& r;
    template <class A>
    void members(A& a)
    {
        r.members(a);
    }
};
struct StatusReader {
    std::uint16_t status = 0;
    template <class A>
    void members(A& a)
    {
        a("status", status);
    }
};
struct CallerIdReader {
    std::string callerid;
    template <class A>
    void members(A& a)
    {
        a("callerid", callerid);
    }
};

} // namespace

VoipDevice::~VoipDevice()
{
    retire();
}

void VoipDevice::AnswerCall() { sendLogged("AnswerCall", Empty{}); }
void VoipDevice::EndCall() { sendLogged("EndCall", Empty{}); }
void VoipDevice::MakeCall(const std::string& uri) { sendLogged("MakeCall", one("dsturi", uri)); }
void VoipDevice::SetAutoAnswer(std::int32_t v) { sendLogged("SetAutoAnswer", one("autoanswer", static_cast<std::uint32_t>(v))); }
void VoipDevice::SetCodec(std::int32_t v) { sendLogged("SetCodec", one("codec", static_cast<std::uint32_t>(v))); }
void VoipDevice::SetKeyPress(std::int32_t v) { sendLogged("SetKeyPress", one("key", static_cast<std::uint32_t>(v))); }
void VoipDevice::SetObjectUniqueId(std::uint32_t id)
{
    sendLogged("SetObjectUniqueId", one("objectuniqueid", static_cast<std::uint8_t>(id)));
}
void VoipDevice::SetRxMute(bool mute) { sendLogged("SetRxMute", one("mute", mute)); }
void VoipDevice::SetTxMute(bool mute) { sendLogged("SetTxMute", one("mute", mute)); }

void VoipDevice::SetDtmfTones(std::uint16_t mode, std::uint16_t fixedLength, std::uint16_t onTime,
                              std::uint16_t offTime)
{
    VoipDtmfTones tones{mode, onTime, offTime};
    if (fixedLength != 0)
        tones.onTime = tones.offTime = 160;
    sendLogged("SetDtmfTones", tones);
}

void VoipDevice::SetGain(const std::string& name, float gain)
{
    const char* command = commandOf(kGains, name);
    if (command == nullptr)
        return;
    const char* member = name == "RxGain" ? "rxgain" : name == "TxGain" ? "txgain" : "gain";
    sendLogged(command, one(member, gain));
}

void VoipDevice::SetMute(const std::string& name, bool mute)
{
    if (const char* command = commandOf(kMutes, name))
        sendLogged(command, one("mute", mute));
}

void VoipDevice::SetAccountInfo(const std::string& localUri, const std::string& registerUri,
                                const std::string& userName, const std::string& password,
                                std::int32_t signallingPort)
{
    account_.localuri = localUri;
    account_.registeruri = registerUri;
    account_.realm = "*";
    account_.username = userName;
    account_.password = password;
    signallingPort_ = signallingPort;
    account_.signallingport = static_cast<std::uint16_t>(signallingPort);
}

void VoipDevice::SetVoipUserAccount()
{
    if (signallingPort_ < 0 || signallingPort_ > 65535) {
        logLine(XModel::Log::Error, kVoipChannel,
                "SetVoipUserAccount: signalling port " + std::to_string(signallingPort_) +
                    " is outside 0 to 65535; the account is not sent");
        return;
    }
    sendLogged("SetVoipUserAccount", account_);
}

std::future<VoipDevice::CommandAnswer> VoipDevice::SendCommand(const std::string& command,
                                                               const std::string& payload)
{
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    std::future<CommandAnswer> future = promise->get_future();
    if (channel() == nullptr) {
        logAction(logWriter(), command, contextId(), payload);
        return {};
    }
    if (command == "SendCommand") {
        std::function<void(const std::string&, const std::string&)> waiter =
            [promise](const std::string& response, const std::string& answer) {
                promise->set_value({response, answer});
            };
        std::swap(commandWaiter_, waiter);
    }
    sendText(command, contextId(), payload, true);
    return future;
}

void VoipDevice::OnResponse(const std::string& response, std::int32_t context, const std::string& payload)
{
    deliver(kVoipChannel, true, response,
            [&] { handleResponse(response, static_cast<std::uint32_t>(context), payload); });
}

void VoipDevice::handleResponse(const std::string& response, std::uint32_t context, const std::string& payload)
{
    const auto serviceError = [this](const char* name, const std::string& error) {
        logLine(XModel::Log::Error, kVoipChannel, std::string(name) + ": " + error);
    };
// One response read into its record by the reader and handed to its handler
// On<name> (VoipDevice.h); a service error stops the callback when the
// response says so.
#define SDI_CASE_READ(n, Record, makeReader, stops)                                                          \
    if (response == #n) {                                                                                    \
        Record r;                                                                                            \
        auto reader = makeReader;                                                                            \
        parse(#n, context, payload, reader, true);                                                           \
        if ((stops) && !r.error.empty())                                                                     \
            serviceError(#n, r.error);                                                                       \
        else                                                                                                 \
            On##n(r);                                                                                        \
        return;                                                                                              \
    }
#define SDI_CASE_E(n, stops) SDI_CASE_READ(n, VoipErrorRecord, ErrorReader{r}, stops)
#define SDI_CASE_G(n, member) SDI_CASE_READ(n, VoipGainRecord, (GainReader{r, member}), true)
#define SDI_CASE_T(n, member) SDI_CASE_READ(n, VoipTextRecord, (TextReader{r, member}), true)
#define SDI_CASE_S(n)                                                                                        \
    if (response == #n) {                                                                                    \
        StatusReader r;                                                                                      \
        parse(#n, context, payload, r, true);                                                                \
        On##n(r.status);                                                                                     \
        return;                                                                                              \
    }
#define SDI_CASE_C(n)                                                                                        \
    if (response == #n) {                                                                                    \
        CallerIdReader r;                                                                                    \
        parse(#n, context, payload, r, true);                                                                \
        On##n(r.callerid);                                                                                   \
        return;                                                                                              \
    }
    SDI_VOIP_RESPONSES(SDI_CASE_E, SDI_CASE_G, SDI_CASE_T, SDI_CASE_S, SDI_CASE_C)
#undef SDI_CASE_READ
#undef SDI_CASE_E
#undef SDI_CASE_G
#undef SDI_CASE_T
#undef SDI_CASE_S
#undef SDI_CASE_C
    if (response == "SendCommandRsp") {
        VoipTextRecord r;
        TextReader reader{r, "command"};
        parse("SendCommandRsp", context, payload, reader, true);
        if (r.value == "init" && commandWaiter_)
            commandWaiter_("SendCommandRsp", payload);
    }
}

} // namespace sdi
