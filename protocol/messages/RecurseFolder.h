#pragma once

#include "messages/PreparedReplyMessage.h"

namespace Quintrel {

// "rls": Lists a folder of the device's model with all its subfolders.
class QNTL_API RecurseFolder : public PreparedReplyMessage {
public:
    RecurseFolder();
    std::string CommandName() const override { return "rls"; }
    Message* Instantiate() const override { return new RecurseFolder; }

    static const char* const* Names();
};

} // namespace Quintrel
