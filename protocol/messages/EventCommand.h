#pragma once

#include "messages/ParameterContainer.h"

namespace Quintrel {

// "event": an event of the object at "path", with its "value" and, in a
// request, free "arguments".
class QNTL_API EventCommand : public ParameterContainer {
public:
    EventCommand();
    std::string CommandName() const override { return "event"; }
    // A request without a path is written as nothing at all.
    std::string ToNetworkFormat(bool isRequest) const override;
    // A request needs a "path" ("Name is required").
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new EventCommand; }

    static const char* const* Names();
};

} // namespace Quintrel
