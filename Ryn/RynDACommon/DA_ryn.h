#pragma once

#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"
#include "Graph/DspObjectConfig.h"
#include "Ryn/RynDACommon/RynHost.h"
#include "Ryn/RynDACommon/XtpProtocol.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ryn {

// A device abstraction of the platform: the XTP address of the DSP object
// it mirrors and its host (null in compile use).
class DA_ryn : public XModel::DeviceAbstraction {
public:
    DA_ryn(RynHost* host, std::int32_t id, std::string name, const XModel::DeviceAbstractionInterface& declaration,
           const XModel::DeviceAbstractionContext* context);
    // Tells the host first.
    ~DA_ryn() override;

    // Resolves the address.
    void initialize() override;
    double convertToFS(double value) const override;
    double convertFromFS(double value) const override;
    // The element is refreshed at once from the mirrors: updateMeters, no
    // mark and no flush.
    void onParameterChanged(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index) override;
    // From the property "RYN.address"; an empty text changes nothing.
    virtual void resolveAddress();

    bool isAddressResolved() const { return addressResolved_; }
    const XtpAddress& address() const { return address_; }
    RynHost* host() const { return host_; }

    // An address text "device:n:n:object:n" read strictly: five fields,
    // numbers of 0 to 255, names looked up through the host. Anything else,
    // and a name the host does not know, gives nothing, with the reason in
    // why when given.
    static std::optional<XtpAddress> parseAddress(RynHost& host, const std::string& text,
                                                  std::string* why = nullptr);

protected:
    // Takes the address parsed from the text; an empty text changes
    // nothing, nor does one that is malformed or names what the host does
    // not know, which is logged (once for each such text in a row).
    void resolveFrom(const std::string& text);

private:
    bool addressResolved_ = false;
    std::string refusedText_;
    XtpAddress address_;
    RynHost* host_;
};

// The base of the DSP-object device abstractions: its address comes from
// the host by the abstraction's path; typed access to its parameters, word
// writes and service channels for its subclasses; configure for the
// design compiler.
//
class DA_OAryn : public DA_ryn {
public:
    DA_OAryn(RynHost* host, std::int32_t id, std::string name, const XModel::DeviceAbstractionInterface& declaration,
             const XModel::DeviceAbstractionContext* context);
    ~DA_OAryn() override;

    // From the host's address text for getPath(); "RYN.address" is not read.
    void resolveAddress() override;
    // Throws std::invalid_argument "shouldn't get here".
    virtual XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings);

    template <class T>
    XModel::DAParameter<T>& typedParameter(std::int32_t id) const
    {
        return typedControl<T>(parameter(id), static_cast<std::uint32_t>(id));
    }
    template <class T>
    T parameterValue(std::int32_t id, const XModel::DAParameterIndex& element) const
    {
        return typedParameter<T>(id).getValue(element);
    }
    // The element of a control already in hand, which must hold a T
    // (BadDAParameterTypeException otherwise).
    template <class T>
    static T elementValue(const XModel::DAParameterBase& control, const XModel::DAParameterIndex& element)
    {
        return typedControl<T>(control, control.getId()).getValue(element);
    }
    // The control as the DAParameter<T> it must be, keeping its constness
    // (BadDAParameterTypeException naming `id` otherwise).
    template <class T, class Control>
    static auto& typedControl(Control& control, std::uint32_t id)
    {
        if (control.getType() != XModel::valueTypeId<T>)
            throw XModel::BadDAParameterTypeException(id);
        using Typed =
            std::conditional_t<std::is_const_v<Control>, const XModel::DAParameter<T>, XModel::DAParameter<T>>;
        return static_cast<Typed&>(control);
    }

    // One write of the words to the address; needs a host. Never waits: a
    // write that fails (refused, unanswered, its link gone or its send
    // thrown) is logged at Error on the host's log when its answer arrives,
    // naming the abstraction, the address and the reason.
    std::future<std::uint64_t> sendFloats(const XtpAddress& address, const float* words, std::size_t count);
    std::future<std::uint64_t> sendAecFloats(const XtpAddress& address, const float* words, std::size_t count);
    // The host's channel with the two handlers installed, or null.
    ServiceChannel* openServiceChannel(const std::string& serviceName, ServiceChannel::Handler errorHandler,
                                       ServiceChannel::Handler responseHandler);

protected:
    // The polled mirror of the object's readable words, from byte offset 0.
    // Read completions hold it weakly: one that comes back after the
    // abstraction went does nothing.
    std::vector<float>& meterBlock() { return *meterBlock_; }
    const std::vector<float>& meterBlock() const { return *meterBlock_; }
    // Reads the whole mirror in requests of at most 10 words, all in flight
    // at once; nothing while the address is unresolved. Each completion
    // copies at most the words it asked for, and only those still inside
    // the mirror. The host runs completions on the device's thread.
    void pollMeterBlock(XtpMessageId id = XtpMessageId::Read);

private:
    // What a write's completion does: logs a failure, ignores success.
    std::function<void(std::exception_ptr)> failedWriteLogger(const XtpAddress& address, std::size_t count) const;

    std::shared_ptr<std::vector<float>> meterBlock_ = std::make_shared<std::vector<float>>();
};

} // namespace ryn
