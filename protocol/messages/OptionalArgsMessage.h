#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// A fixed-order message whose body may be left out: written as the bare
// word when no parameter has a value, and read from a line that carries
// nothing (or no brackets) after its word.
class QNTL_API OptionalArgsMessage : public FixedOrderMessage {
public:
    bool ParseJson(const std::string& text, Json::Value& root, std::string& error) const override;
    std::string ToJson(bool isRequest) const override;

protected:
    OptionalArgsMessage() = default;
};

} // namespace Quintrel
