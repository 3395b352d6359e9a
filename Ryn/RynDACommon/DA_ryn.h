#pragma once

#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Graph/DspObjectConfig.h"
#include "Ryn/RynDACommon/RynHost.h"
#include "Ryn/RynDACommon/XtpProtocol.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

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
    // numbers of 0 to 255, names looked up through the host. Anything else
    // gives nothing.
    static std::optional<XtpAddress> parseAddress(RynHost& host, const std::string& text);

protected:
    // Takes the address parsed from the text; an empty or malformed text
    // changes nothing.
    void resolveFrom(const std::string& text);

private:
    bool addressResolved_ = false;
    XtpAddress address_;
    RynHost* host_;
};

// The base of the DSP-object device abstractions: its address comes from
// the host by the abstraction's path; typed access to its parameters, word
// writes and service channels for its subclasses; configure for the
// design compiler.
//
// Meter reads go out through pollToken(): a completion does its work only
// while the abstraction that issued it still holds the token.
class DA_OAryn : public DA_ryn {
public:
    DA_OAryn(RynHost* host, std::int32_t id, std::string name, const XModel::DeviceAbstractionInterface& declaration,
             const XModel::DeviceAbstractionContext* context);
    ~DA_OAryn() override;

    // From the host's address text for getPath(); "RYN.address" is not read.
    void resolveAddress() override;
    // Throws std::invalid_argument "shouldn't get here".
    virtual XModel::DspObjectConfig configure(const std::string& instanceName, const DspSettings& settings);

    template <class T>
    XModel::DAParameter<T>& typedParameter(std::int32_t id) const
    {
        XModel::DAParameterBase& p = parameter(id);
        if (p.getType() != XModel::valueTypeId<T>)
            throw XModel::BadDAParameterTypeException(static_cast<std::uint32_t>(id));
        return static_cast<XModel::DAParameter<T>&>(p);
    }
    template <class T>
    T parameterValue(std::int32_t id, const XModel::DAParameterIndex& element) const
    {
        return typedParameter<T>(id).getValue(element);
    }

    // One write of the words to the address; needs a host.
    std::future<std::uint64_t> sendFloats(const XtpAddress& address, const float* words, std::size_t count);
    std::future<std::uint64_t> sendAecFloats(const XtpAddress& address, const float* words, std::size_t count);
    // The host's channel with the two handlers installed, or null.
    ServiceChannel* openServiceChannel(const std::string& serviceName, ServiceChannel::Handler errorHandler,
                                       ServiceChannel::Handler responseHandler);

protected:
    // Held while the abstraction lives; completions keep a weak reference.
    std::weak_ptr<void> pollToken() const { return token_; }

private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};
