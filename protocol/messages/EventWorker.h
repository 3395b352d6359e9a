#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// Common body of the event subscription words: "path" and "error" as
// strings, in requests and replies alike.
class QNTL_API EventWorker : public FixedOrderMessage {
public:
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;

    static const char* const* Names();

protected:
    EventWorker();
};

} // namespace Quintrel
