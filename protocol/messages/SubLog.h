#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "sublog": subscribes to a device's event log. "mark" picks the stored rows
// sent first (0 none, -n the last n, n those from sequence number n on);
// "priority" is the lowest row priority delivered. Both travel as numbers.
class QNTL_API SubLog : public FixedOrderMessage {
public:
    SubLog();
    std::string CommandName() const override { return "sublog"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new SubLog(); }
};

} // namespace Quintrel
