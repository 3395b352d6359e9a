#pragma once

#include "messages/FixedOrderMessage.h"

#include <map>
#include <string>
#include <vector>

namespace Quintrel {

// "list" for "publishers": the parameter paths that have subscribers, each
// with the value formats asked for.
class QNTL_API ListPublishers : public FixedOrderMessage {
public:
    using Publishers = std::map<std::string, std::vector<std::string>>;

    ListPublishers();
    std::string CommandName() const override { return "list"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ListPublishers(); }

    // Appends the format (null or empty: "variant") to the path's list.
    void AddPublisher(const char* path, const char* format);
    const Publishers& GetPublishers() const { return _publishers; }

private:
    Publishers _publishers;
};

} // namespace Quintrel
