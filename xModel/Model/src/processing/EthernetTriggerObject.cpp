/*
 * Turns the object's input values into text patterns on a pass, looks them up among the configured
 * "Data" entries and hands the matching payloads to the device's trigger service. After initialize
 * has read the configuration, control arrives three ways: execute on a pass, onParameterChanged
 * when "Connect" changes, and the result handlers when the service answers. They share
 * connectionId_, lost_, lostAt_ and udpOpen_, while the state of a TCP link is kept in the
 * "Connected" parameter. A TCP connect starts in the change handler, a UDP connect in execute.
 */
#include "processing/EthernetTriggerObject.h"

#include "Attributes/AttributeBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"

namespace XModel {
namespace {

const char kServiceName[] = "da_EthernetTrigger";

} // namespace

std::map<std::string, std::string> triggerMessages(const std::vector<std::string>& entries)
{
    std::map<std::string, std::string> messages;
    for (const std::string& entry : entries) {
        // Later colons belong to the payload: "a:b:c" maps "a" to "b:c", and ":empty" files
        // "empty" under the empty pattern.
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos)
            messages[entry] = entry;
        else
            messages[entry.substr(0, colon)] = entry.substr(colon + 1);
    }
    return messages;
}

PO_LogicEthernetTrigger::PO_LogicEthernetTrigger(const std::string& className)
    : LogicObject(className), log_(Log::writerOrNull(nullptr)), own_(1, this),
      alive_(std::make_shared<PO_LogicEthernetTrigger*>(this))
{
}

PO_LogicEthernetTrigger::PO_LogicEthernetTrigger(std::uint32_t id, const std::string& className,
                                                 const std::string& name)
    : LogicObject(id, className, name), log_(Log::writerOrNull(nullptr)), own_(1, this),
      alive_(std::make_shared<PO_LogicEthernetTrigger*>(this))
{
}

PO_LogicEthernetTrigger::~PO_LogicEthernetTrigger()
{
    alive_.reset();
    service_ = nullptr;
}

void PO_LogicEthernetTrigger::initialize(CreationContext* creation, MemberInfo& info,
                                         const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // Null when the device lacks the abstraction or it is of another type. Requests test service_
    // first, so the object then runs without sending.
    service_ = deviceAbstractions().has(kServiceName)
                   ? dynamic_cast<EthernetTriggerService*>(&deviceAbstractions().named(kServiceName))
                   : nullptr;
    container_ = dynamic_cast<LogicContainer*>(getParent());
    // A missing attribute leaves the member as it was, 0 after construction. The detour through
    // int64 matters for negative numbers, whose direct conversion from floating point to unsigned
    // is undefined.
    const auto number = [this](const char* name, std::uint32_t& out) {
        if (const AttributeBase* a = findAttribute(name, true))
            out = static_cast<std::uint32_t>(static_cast<std::int64_t>(a->getNumber()));
    };
    number("Mode", mode_);
    number("Port", port_);
    number("Type", type_);
    if (const AttributeBase* a = findAttribute("IPAddress", true))
        address_ = a->getValueText();
    messages_ = triggerMessages(attributeAsList(getAttributeId("Data")));
}

bool PO_LogicEthernetTrigger::flagOn(const std::string& name) const
{
    // Exactly 1.0 is on; 0.5 counts as off.
    return findParameter(name, kAdministratorAddress).getAnyValue(kAdministratorAddress, {.notifyRead = true}) ==
           AnyValue(1.0);
}

void PO_LogicEthernetTrigger::setFlag(const std::string& name, bool on) { setParameter(name, AnyValue(on ? 1.0 : 0.0)); }

EthernetTriggerService::Callback PO_LogicEthernetTrigger::answer(
    void (PO_LogicEthernetTrigger::*handler)(std::int32_t, std::int32_t, const std::string&))
{
    // The shared cell holds only the object's address, so locking it does not keep the object
    // alive. The callback therefore has to run under the device's lock.
    std::weak_ptr<PO_LogicEthernetTrigger*> weak = alive_;
    return [weak, handler](std::int32_t id, std::int32_t error, const std::string& message) {
        if (auto self = weak.lock())
            ((*self)->*handler)(id, error, message);
    };
}

void PO_LogicEthernetTrigger::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    LogicObject::onParameterChanged(parameter, changed, address);
    if (!changed || address == own_ || parameter.getName() != "Connect" || !isTcp())
        return;
    // Acts only where wish and state differ: "Connect" 1 with "Connected" 0 connects, 0 with 1
    // disconnects, equal flags request nothing.
    const bool wish = flagOn("Connect");
    const bool connected = flagOn("Connected");
    if (wish && !connected) {
        if (service_ != nullptr)
            service_->connect("tcp", address_, static_cast<std::int32_t>(port_),
                              answer(&PO_LogicEthernetTrigger::onConnectResult));
    } else if (connected && !wish) {
        if (service_ != nullptr)
            service_->disconnect(connectionId_, answer(&PO_LogicEthernetTrigger::onDisconnectResult));
    }
}

std::vector<std::string> PO_LogicEthernetTrigger::currentPatterns() const
{
    // Mode 0 joins the input texts into one pattern, so in_1 = 1 and in_2 = 0 form "10". Mode 1
    // yields a pattern per input that reads 0 or 1. Other modes yield none.
    std::vector<std::string> patterns;
    std::string joined;
    for (const ModelObjectPort& port : getPorts()) {
        const std::string& name = port.name;
        // "Connect" is the link's switch, not data; left in, it would add its own digit to the
        // joined pattern.
        if (name == "Connect")
            continue;
        const std::string text = getParameter(name).toString();
        if (mode_ == 0) {
            joined += text;
        } else if (mode_ == 1) {
            // "in_2" becomes "Input 2", while "solo", with no underscore, becomes "Input solo".
            const std::size_t underscore = name.find('_');
            const std::string label =
                "Input " + (underscore == std::string::npos ? name : name.substr(underscore + 1));
            if (text == "0")
                patterns.push_back(label + " Off");
            else if (text == "1")
                patterns.push_back(label + " On");
        }
    }
    if (mode_ == 0 && !joined.empty())
        patterns.push_back(joined);
    return patterns;
}

int PO_LogicEthernetTrigger::execute()
{
    const bool connected = flagOn("Connected");
    const bool wish = flagOn("Connect");
    // Asked again on each pass until an answer sets udpOpen_; "Connect" plays no part for UDP.
    if (type_ == 1 && !udpOpen_ && service_ != nullptr)
        service_->connect("udp", address_, static_cast<std::int32_t>(port_),
                          answer(&PO_LogicEthernetTrigger::onConnectResult));
    // lost_ tells a failed link from a first connect that still waits for its answer, where
    // "Connected" is 0 as well.
    if (isTcp() && !connected && wish && lost_) {
        const std::int64_t now = steadyNanoseconds(container_);
        if (now - lostAt_ >= kRetryNanoseconds) {
            // Restarted before the attempt, so the next one waits the full time even if this one
            // gets no answer.
            lostAt_ = now;
            // The change handler hears the second write and connects again.
            setFlag("Connect", false);
            // The value had to drop first, because the change handler ignores an unchanged
            // "Connect".
            setFlag("Connect", true);
        }
    }
    // Matches are sent on each pass, not only when an input changes.
    for (const std::string& pattern : currentPatterns()) {
        const auto found = messages_.find(pattern);
        if (found == messages_.end() || service_ == nullptr)
            continue;
        if ((isTcp() && wish) || (type_ == 1 && udpOpen_))
            service_->send(connectionId_, found->second, answer(&PO_LogicEthernetTrigger::onSendResult));
    }
    return 0;
}

void PO_LogicEthernetTrigger::logError(const std::string& message) const
{
    Log::message(log_, Log::Error, getName()).stream() << message;
}

void PO_LogicEthernetTrigger::markLost()
{
    setFlag("Connected", false);
    lost_ = true;
    lostAt_ = steadyNanoseconds(container_);
}

void PO_LogicEthernetTrigger::onConnectResult(std::int32_t id, std::int32_t error, const std::string& message)
{
    if (error != 0) {
        logError(message);
        // Any failed TCP connect is tried again after the retry time, not
        // only a broken one: a peer that was down at the first try would
        // otherwise never be reached.
        if (isTcp())
            markLost();
        else if (error == kBrokenPipe)
            udpOpen_ = false;
        return;
    }
    // Success without a positive id changes nothing.
    if (id <= 0)
        return;
    // Stored before "Connected" rises, so whoever reacts to the flag finds the new id.
    connectionId_ = id;
    if (isTcp()) {
        setFlag("Connected", true);
        lost_ = false;
    } else {
        udpOpen_ = true;
    }
}

void PO_LogicEthernetTrigger::onDisconnectResult(std::int32_t id, std::int32_t error, const std::string& message)
{
    if (error != 0) {
        logError(message);
        return;
    }
    // A wanted disconnect leaves lost_ alone, so it starts no retry.
    if (id == connectionId_) {
        setFlag("Connected", false);
        connectionId_ = 0;
    }
}

void PO_LogicEthernetTrigger::onSendResult(std::int32_t id, std::int32_t error, const std::string& message)
{
    if (error == 0)
        return;
    logError(message);
    if (error != kBrokenPipe || id != connectionId_)
        return;
    if (isTcp()) {
        // Several sends on one link can fail; only the first starts the clock, so later failures
        // do not push the retry back.
        if (!lost_)
            markLost();
    } else {
        udpOpen_ = false;
    }
}

} // namespace XModel
