#pragma once

#include "messages/FixedOrderMessage.h"
#include "messages/MessageParameter.h"

#include <vector>

namespace Quintrel {

// "list" for "discovered" as the router hands it to the discovery service:
// the reply lists the known devices, one endpoint (parameter set) each.
// Its CommandName is the option, "discovered"; the line still says "list".
class QNTL_API ListCommandDiscovered : public FixedOrderMessage {
public:
    using Endpoint = std::vector<MessageParameter>;

    ListCommandDiscovered();
    std::string CommandName() const override { return "discovered"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ListCommandDiscovered(); }

    void AddEndpoint(const Endpoint& endpoint) { _endpoints.push_back(endpoint); }
    const std::vector<Endpoint>& GetEndpoints() const { return _endpoints; }

private:
    std::vector<Endpoint> _endpoints;
};

} // namespace Quintrel
