#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "ls": Lists a folder of the device's model.
class QNTL_API ListFolder : public FixedOrderMessage {
public:
    ListFolder();
    std::string CommandName() const override { return "ls"; }
    // A reply without "error" carries the prepared reply text as its body;
    // requests and failed replies use the common body.
    std::string ToNetworkFormat(bool isRequest) const override;
    // A received reply whose body is a listing (a JSON array) keeps it as
    // the reply text; every other body is read as the common one.
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ListFolder; }

    // The body of a successful reply, prepared by the device side.
    void SetReplyText(const std::string& text) { _replyText = text; }
    const std::string& ReplyText() const { return _replyText; }

    static const char* const* Names();

private:
    std::string _replyText;
};

} // namespace Quintrel
