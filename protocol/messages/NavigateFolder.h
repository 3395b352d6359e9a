#pragma once

#include "messages/PreparedReplyMessage.h"

namespace Quintrel {

// "cd": Changes the current folder of the device's model.
class QNTL_API NavigateFolder : public PreparedReplyMessage {
public:
    NavigateFolder();
    std::string CommandName() const override { return "cd"; }
    Message* Instantiate() const override { return new NavigateFolder; }

    static const char* const* Names();
};

} // namespace Quintrel
