#pragma once

#include "messages/VarArgsMessage.h"

namespace Quintrel {

// "list" as it is received: only "command" (what is listed) is read; the
// list-command router turns it into the message class of that option. The
// received text is kept so the line can be passed on unchanged.
class QNTL_API ListCommand : public VarArgsMessage {
public:
    ListCommand();
    std::string CommandName() const override { return "list"; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ListCommand(); }

    // The received text after the routing header; empty when not read.
    const std::string& SourceText() const { return _sourceText; }

private:
    std::string _sourceText;
};

} // namespace Quintrel
