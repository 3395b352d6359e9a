#pragma once

#include "messages/PreparedReplyMessage.h"

namespace Quintrel {

// "ls": Lists a folder of the device's model.
class QNTL_API ListFolder : public PreparedReplyMessage {
public:
    ListFolder();
    std::string CommandName() const override { return "ls"; }
    Message* Instantiate() const override { return new ListFolder; }

    static const char* const* Names();
};

} // namespace Quintrel
