#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "cd": Changes the current folder of the device's model.
class QNTL_API NavigateFolder : public FixedOrderMessage {
public:
    NavigateFolder();
    std::string CommandName() const override { return "cd"; }
    // A reply without "error" carries the prepared reply text as its body;
    // requests and failed replies use the common body.
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new NavigateFolder; }

    // The body of a successful reply, prepared by the device side.
    void SetReplyText(const std::string& text) { _replyText = text; }
    const std::string& ReplyText() const { return _replyText; }

    static const char* const* Names();

private:
    std::string _replyText;
};

} // namespace Quintrel
