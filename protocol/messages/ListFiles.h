#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "listfiles": Lists the files of a folder of the device's file storage.
class QNTL_API ListFiles : public FixedOrderMessage {
public:
    ListFiles();
    std::string CommandName() const override { return "listfiles"; }
    Message* Instantiate() const override { return new ListFiles; }

    static const char* const* Names();
};

} // namespace Quintrel
