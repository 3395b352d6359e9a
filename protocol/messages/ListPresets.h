#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// "list": The "list" message of the option "presets" (created by the list-command router).
class QNTL_API ListPresets : public FixedOrderMessage {
public:
    ListPresets();
    std::string CommandName() const override { return "list"; }
    Message* Instantiate() const override { return new ListPresets; }

    static const char* const* Names();
};

} // namespace Quintrel
