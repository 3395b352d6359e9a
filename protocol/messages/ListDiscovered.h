#pragma once

#include "messages/ParameterContainer.h"

namespace Quintrel {

// "list" for "discovered" as the discovery service sends it to ask a device
// for the devices it knows. Only "command" travels; the free-form arguments
// of the base are not used.
class QNTL_API ListDiscovered : public ParameterContainer {
public:
    ListDiscovered();
    std::string CommandName() const override { return "list"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ListDiscovered(); }
};

} // namespace Quintrel
