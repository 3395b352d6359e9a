/*
 * Turns control changes of a VoIP endpoint into service requests, and the service's responses back
 * into state. Initialization reads the properties, builds the SIP URIs, connects and sends the
 * account, tones and codec; until that has completed, control changes are refused. Call-status
 * responses set the abstraction's own parameters and the matching values of the processing object,
 * and the control handling reads those parameters back to choose between dialling, answering and
 * ending. Polling ends the Answering and Ending pulses that a status response started. The dial
 * string, caller id and call direction are the state carried between these paths.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaVoip.h"

#include "Address/LocalObjectAddress.h"
#include "Ryn/AecVoipDeclarations/DA_KelZorvaVoipInterface.h"
#include "Ryn/ZorvaDA/PoParameterSetters.h"
#include "Structure/Object/ModelObject.h"

#include <cctype>
#include <iostream>
#include <limits>
#include <optional>

namespace zorva {

namespace {

constexpr const char* kVoipLog = "voip";

// Control ids as sendParameter switches on them. The keypad is one run from 51 to 62: digit d has
// id 51 + d, so 52 is the key 1, with star and pound following as 61 and 62. The service gets the
// distance from FirstKey, which makes star 10 and pound 11.
enum : std::int32_t {
    RxGain = 0, RxMute = 1, TxGain = 3, TxMute = 4, DtmfGain = 6, DtmfMute = 7,
    Ringing = 18, Answering = 19, Ending = 20, DialString = 21, BackSpace = 22, DialClear = 23, CallId = 24,
    CallStart = 25, CallEnd = 26, OffHook = 27, AutoAnswer = 30, FirstKey = 51, StarKey = 61, PoundKey = 62,
};

} // namespace

DA_KelZorvaVoip::DA_KelZorvaVoip(ryn::RynHost* host, std::int32_t id, std::string name,
                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaVoipInterface(), context)
{
}

DA_KelZorvaVoip::~DA_KelZorvaVoip()
{
    // After release the flag is already false, so the message is not logged a second time.
    if (initialized_)
        XModel::Log::message(logWriter_, XModel::Log::Info, "Voip").stream() << "Releasing Voip DA";
    // Runs even without initialized_, because an initialize that threw after Connect leaves the
    // flag false.
    retire();
}

std::string DA_KelZorvaVoip::textProperty(const char* name) const
{
    return getProperty(name, XModel::AnyValue(XModel::MString())).as<XModel::MString>();
}

// A property held in another type makes the conversion throw AnyValueTypeException; the fallback
// covers only a property that is absent.
std::uint32_t DA_KelZorvaVoip::numberProperty(const char* name, std::uint32_t fallback) const
{
    return getProperty(name, XModel::AnyValue(fallback)).as<unsigned int>();
}

std::uint16_t DA_KelZorvaVoip::dtmfTime(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0)
        ++pos;
    std::uint32_t number = 0;
    const std::size_t start = pos;
    // The bound on number ends the loop before it can overflow: the largest result is 65535 * 10 +
    // 9 = 655359. A long text such as 99999999999999 stops at 99999 and is then clamped to 65535.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0 && number <= 65535)
        number = number * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    // No digit was read. A text of "0" does have one, so it stays 0 and does not become 250.
    if (pos == start)
        return 250;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(number, 65535));
}

void DA_KelZorvaVoip::buildUris()
{
    // The domain takes precedence over the proxy address, each with its own port, and a port of 0
    // is left out. User u, domain pbx and port 5060 give sip:u@pbx:5060; with neither domain nor
    // proxy the URI ends after the user.
    const std::string user = userName_.empty() ? authenticationName_ : userName_;
    std::string host;
    if (!domainName_.empty())
        host = "@" + domainName_ + (signallingPort_ != 0 ? ":" + std::to_string(signallingPort_) : "");
    else if (!proxyAddress_.empty())
        host = "@" + proxyAddress_ + (proxyPort_ != 0 ? ":" + std::to_string(proxyPort_) : "");
    localUri_ = "sip:" + user + host;

    // Registration uses the authentication name, not the user name, and takes the domain only when
    // registerWithDomain_ is set. Otherwise the proxy address is used; without one registerUri_
    // keeps its value, empty on a first initialize, and the account is still sent.
    if (!domainName_.empty() && registerWithDomain_ != 0)
        registerUri_ = "sip:" + authenticationName_ + "@" + domainName_ +
                       (signallingPort_ != 0 ? ":" + std::to_string(signallingPort_) : "");
    else if (!proxyAddress_.empty())
        registerUri_ = "sip:" + authenticationName_ + "@" + proxyAddress_ +
                       (proxyPort_ != 0 ? ":" + std::to_string(proxyPort_) : "");
    else
        std::cout << " Not able to construct registrar URI for Authusername: " << authenticationName_ << std::endl;
}

void DA_KelZorvaVoip::initialize()
{
    // A repeated call does not connect again; release clears the flag, after which initialize runs
    // in full.
    if (initialized_)
        return;
    const sdi::LockProvider lock = responseLockOf(*this);
    logWriter_ = XModel::Log::defaultWriter();
    // Every property is read before Connect, so one of the wrong type throws while nothing has
    // been sent yet and initialized_ is still false.
    const std::uint32_t dtmfMode = numberProperty("dtmfMode", 0);
    const std::uint32_t dtmfFixedLength = numberProperty("dtmfFixedLength", 1);
    registerWithDomain_ = numberProperty("registerWithDomain", 0);
    const std::uint32_t codec = numberProperty("codec", 0);
    const std::string onTime = textProperty("dtmfOnTime");
    const std::string offTime = textProperty("dtmfOFFTime");
    domainName_ = textProperty("domainName");
    userName_ = textProperty("userName");
    password_ = textProperty("password");
    authenticationName_ = textProperty("authenticationName");
    displayName_ = textProperty("displayName");
    proxyAddress_ = textProperty("proxyAddress");
    proxyPort_ = numberProperty("proxyPort", 0);
    signallingPort_ = numberProperty("signallingPort", 0);

    setLogWriter(logWriter_);
    setLockProvider(lock);
    buildUris();
    // A port above 2147483647 has no int32 value, so -1 is passed in its place. Smaller values go
    // on unchanged, even one like 70000 that is no valid port.
    const std::int32_t port = signallingPort_ > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                                  ? -1
                                  : static_cast<std::int32_t>(signallingPort_);
    SetAccountInfo(localUri_, registerUri_, userName_, password_, port);

    const std::string deviceName = serviceAddressOf(*this);
    SetPath(deviceName);
    Connect(this);

    // Stays 0 when there is no host, the device is not known to it, or no object entry matches;
    // the request with the id is sent in each of these cases. The index is compared with the list
    // size before it is used, and the first matching entry wins.
    std::uint32_t uniqueId = 0;
    if (host() != nullptr) {
        const auto& devices = host()->devices();
        const std::optional<std::uint8_t> index = host()->deviceId(deviceName);
        if (index && *index < devices.size())
            for (const ryn::RynHost::ObjectEntry& entry : devices[*index].objects)
                if (entry.name == "/#MDL" + getPath()) {
                    uniqueId = entry.uniqueId;
                    break;
                }
    }
    SetObjectUniqueId(uniqueId);
    SetVoipUserAccount();
    SetDtmfTones(static_cast<std::uint16_t>(dtmfMode), static_cast<std::uint16_t>(dtmfFixedLength), dtmfTime(onTime),
                 dtmfTime(offTime));
    SetCodec(static_cast<std::int32_t>(codec));
    initialized_ = true;
}

void DA_KelZorvaVoip::release()
{
    if (!initialized_)
        return;
    // Cleared before disconnecting, so that sendParameter already returns false while the
    // connection is going down.
    initialized_ = false;
    XModel::Log::message(logWriter_, XModel::Log::Info, "Voip").stream() << "Releasing Voip DA";
    disconnect();
}

std::shared_future<std::string> DA_KelZorvaVoip::sendCommand(const std::string& command, const std::string& payload)
{
    (void)SendCommand(command, payload);
    // A default-constructed shared_future has no shared state: valid() is false and callers must
    // not wait on it or call get.
    return {};
}

// Both helpers read the state that the last status responses left in the abstraction's own
// parameters; they do not ask the service.
bool DA_KelZorvaVoip::offHook(std::int32_t x) const { return parameterValue<bool>(OffHook, {x, 0}); }
bool DA_KelZorvaVoip::ringing(std::int32_t x) const { return parameterValue<bool>(Ringing, {x, 0}); }

void DA_KelZorvaVoip::setPoBool(const char* name, bool value)
{
    // The reference cast throws std::bad_cast when the parent is not a ModelObject.
    auto& po = dynamic_cast<XModel::ModelObject&>(parentPO());
    setPoParameterBool(po, name, value, XModel::kAdministratorAddress, true);
}

void DA_KelZorvaVoip::setPoText(const char* name, const std::string& text, bool force)
{
    auto& po = dynamic_cast<XModel::ModelObject&>(parentPO());
    setPoParameterText(po, name, text, XModel::kAdministratorAddress, force);
}

// Used for Ringing, Answering, Ending and OffHook. These ids have no case in sendParameter and lie
// below FirstKey, so handing the change on sends no request back to the service that reported it.
void DA_KelZorvaVoip::setOwnBool(std::int32_t id, bool value)
{
    XModel::DAParameter<bool>& p = typedParameter<bool>(id);
    const bool changed = p.setValue(value, {0, 0});
    sendParameter(p, {0, 0}, changed);
}

// Returns false only before initialization; afterwards an id without an action also gives true.
// The force flag is ignored, and the button-like controls act on true alone, so releasing one does
// nothing.
bool DA_KelZorvaVoip::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool)
{
    if (!initialized_)
        return false;
    const std::int32_t x = index.x;
    const XModel::DAParameterIndex at{x, 0};
    const auto id = static_cast<std::int32_t>(control.getId());
    switch (id) {
    case RxGain: SetGain("RxGain", parameterValue<float>(id, at)); break;
    case TxGain: SetGain("TxGain", parameterValue<float>(id, at)); break;
    case DtmfGain: SetGain("DTMFGain", parameterValue<float>(id, at)); break;
    case RxMute: SetMute("RxMute", parameterValue<bool>(id, at)); break;
    case TxMute: SetMute("TxMute", parameterValue<bool>(id, at)); break;
    case DtmfMute: SetMute("DTMFMute", parameterValue<bool>(id, at)); break;
    case 9: case 12: case 15: (void)parameterValue<float>(id, at); break;
    case 10: case 13: case 16: (void)parameterValue<bool>(id, at); break;
    // Only stored here; CallStart builds the destination from it.
    case DialString: dialString_ = parameterValue<XModel::MString>(id, at); break;
    case BackSpace:
        // Editing is limited to the on-hook state, and the empty check is needed because pop_back
        // on an empty string is undefined.
        if (parameterValue<bool>(id, at) && !offHook(x) && !dialString_.empty()) {
            dialString_.pop_back();
            setPoText("Dial String", dialString_, false);
        }
        break;
    case DialClear:
        if (parameterValue<bool>(id, at) && !offHook(x)) {
            dialString_.clear();
            setPoText("Dial String", dialString_, false);
        }
        break;
    case CallStart:
        if (parameterValue<bool>(id, at) && !offHook(x)) {
            // The same control answers or dials, depending on whether a call is ringing. The
            // direction is recorded because status 0 later clears different texts for incoming and
            // outgoing calls.
            if (ringing(x)) {
                callDirection_ = "rx";
                AnswerCall();
            } else {
                callDirection_ = "tx";
                // Both parts are required: 123 and domain pbx give sip:123@pbx. If either is empty
                // no call is made, and the proxy address does not stand in for the domain.
                const std::string uri =
                    !dialString_.empty() && !domainName_.empty() ? "sip:" + dialString_ + "@" + domainName_ : "";
                if (uri.empty())
                    XModel::Log::message(logWriter_, XModel::Log::Info, kVoipLog).stream()
                        << "dial string or destURI is empty";
                else
                    MakeCall(uri);
            }
        }
        break;
    case CallEnd:
        // Ringing is accepted too, so an incoming call can be ended before it was answered.
        if (parameterValue<bool>(id, at) && (offHook(x) || ringing(x)))
            EndCall();
        break;
    case AutoAnswer: SetAutoAnswer(static_cast<std::int32_t>(parameterValue<unsigned int>(id, at))); break;
    default:
        if (id >= FirstKey && id <= PoundKey && parameterValue<bool>(id, at)) {
            // On hook a key extends the dial string; off hook it leaves the string alone. The key
            // press goes to the service in both states: id 52 appends '1' and sends 1.
            if (!offHook(x)) {
                dialString_ += id == StarKey ? '*' : id == PoundKey ? '#' : static_cast<char>('0' + (id - FirstKey));
                setPoText("Dial String", dialString_, false);
            }
            SetKeyPress(id - FirstKey);
        }
        break;
    }
    return true;
}

void DA_KelZorvaVoip::OnGetCallStatusRsp(std::uint16_t status)
{
    XModel::Log::message(logWriter_, XModel::Log::Info, kVoipLog).stream() << "callstatusRsp:" << status;
    // Each handled status updates the own parameter and the processing object together, so the two
    // stay in step. A status without a case is only logged.
    switch (status) {
    case 5:
        setOwnBool(OffHook, true);
        setPoBool("Off Hook", true);
        break;
    case 0:
        // The direction has to be read before it is reset to none below, since it decides whether
        // the caller id or the dialled text is cleared.
        if (callDirection_ == "rx") {
            setParameterText(CallId, "", {0, 0});
            setPoText("Caller ID", "", true);
            callerId_.clear();
        } else if (callDirection_ == "tx") {
            setPoText("Dial String", "", false);
        }
        setOwnBool(OffHook, false);
        setPoBool("Off Hook", false);
        setOwnBool(Ending, true);
        setPoBool("Ending", true);
        endingPulse_ = true;
        callDirection_ = "none";
        break;
    // These end the ringing and clear the caller id whatever the direction was, and unlike status
    // 0 they leave Off Hook alone.
    case 8:
    case 9:
        setOwnBool(Ringing, false);
        setPoBool("Ringing", false);
        setParameterText(CallId, "", {0, 0});
        setPoText("Caller ID", "", true);
        setOwnBool(Ending, true);
        setPoBool("Ending", true);
        endingPulse_ = true;
        callDirection_ = "none";
        callerId_.clear();
        break;
    case 3:
        setOwnBool(Ringing, true);
        setPoBool("Ringing", true);
        // Shows what the last caller id response stored, so that response has to arrive before
        // this status.
        setParameterText(CallId, callerId_, {0, 0});
        setPoText("Caller ID", callerId_, true);
        break;
    // Answering does not set Off Hook; that waits for status 5.
    case 4:
        setOwnBool(Answering, true);
        setPoBool("Answering", true);
        setOwnBool(Ringing, false);
        setPoBool("Ringing", false);
        answeringPulse_ = true;
        break;
    default:
        break;
    }
}

void DA_KelZorvaVoip::OnGetCallerIDRsp(const std::string& callerId)
{
    XModel::Log::message(logWriter_, XModel::Log::Info, kVoipLog).stream() << "callerID:" << callerId;
    callerId_ = callerId;
}

void DA_KelZorvaVoip::poll(std::uint32_t elapsedMilliseconds)
{
    if (!answeringPulse_ && !endingPulse_)
        return;
    // Time counts only while a pulse is pending. With polls of 500 ms the sum reaches 2000 on the
    // fourth, which ends the pulse.
    pulseElapsedMs_ += elapsedMilliseconds;
    if (pulseElapsedMs_ < 2000)
        return;
    XModel::Log::message(logWriter_, XModel::Log::Info, kVoipLog).stream() << "ElapsedMs:" << pulseElapsedMs_;
    const auto reset = [this](const char* label, std::int32_t id, const char* poName, bool& pulse) {
        XModel::Log::message(logWriter_, XModel::Log::Info, kVoipLog).stream()
            << label << (parameterValue<bool>(id, {0, 0}) ? 1 : 0);
        setOwnBool(id, false);
        setPoBool(poName, false);
        pulse = false;
    };
    // One pulse ends per expiry, Answering first. If both are pending, the counter restarts and
    // Ending holds for at least another 2000 ms.
    if (answeringPulse_)
        reset("Answering:", Answering, "Answering", answeringPulse_);
    else if (endingPulse_)
        reset("Ending:", Ending, "Ending", endingPulse_);
    pulseElapsedMs_ = 0;
}

XModel::DspObjectConfig DA_KelZorvaVoip::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config;
    config.InstanceName = instanceName;
    config.TypeId = "5001";
    config.InputBuffers = {0};
    config.OutputBuffers = {0};
    return config;
}

} // namespace zorva
