#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "log": delivers one event row to a log subscriber. A request carries all
// five items as strings; the reply is an empty object.
class QNTL_API LogRow : public FixedOrderMessage {
public:
    LogRow();
    std::string CommandName() const override { return "log"; }
    // Empty for a request that lacks one of the five items.
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    // Empty, not a bare line feed, when the row is incomplete: a peer would
    // read a lone "\n" as an empty line, so nothing is sent at all.
    std::string Build(bool isRequest) const override;
    Message* Instantiate() const override { return new LogRow(); }
};

} // namespace Quintrel
