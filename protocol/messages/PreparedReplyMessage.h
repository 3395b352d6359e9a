#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// A folder command whose successful reply the device side prepares as a
// whole body ("cd", "ls", "rls"): a reply without "error" carries that text;
// requests and failed replies use the common body.
class QNTL_API PreparedReplyMessage : public FixedOrderMessage {
public:
    std::string ToNetworkFormat(bool isRequest) const override;
    // A received reply whose body is a listing (a JSON array) keeps it as
    // the reply text, for the reader of its items; every other body is read
    // as the common one.
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;

    void SetReplyText(const std::string& text) { _replyText = text; }
    const std::string& ReplyText() const { return _replyText; }

private:
    std::string _replyText;
};

} // namespace Quintrel
