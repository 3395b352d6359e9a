#pragma once

#include "messages/ParameterContainer.h"

namespace Quintrel {

// "exec": runs a named "command" on the object at "path" with free
// "arguments"; the reply carries "status", an optional "result" (text or
// JSON) and the request's "requestid".
class QNTL_API ExecCommand : public ParameterContainer {
public:
    ExecCommand();
    std::string CommandName() const override { return "exec"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ExecCommand; }

    static const char* const* Names();
};

} // namespace Quintrel
