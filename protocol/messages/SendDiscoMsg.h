#pragma once

#include "messages/ParameterContainer.h"

namespace Quintrel {

// "senddisco": asks a peer to run discovery towards the asker. Only
// "service" travels; the container's free arguments are never used.
class QNTL_API SendDiscoMsg : public ParameterContainer {
public:
    SendDiscoMsg();
    std::string CommandName() const override { return "senddisco"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new SendDiscoMsg; }

    static const char* const* Names();
};

} // namespace Quintrel
