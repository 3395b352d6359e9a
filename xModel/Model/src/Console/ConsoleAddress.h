#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <cstdint>

namespace XModel {

class Console;

// The originator of every lookup and change a console makes: its session
// (1, the administrator, once the console is built) and the console itself.
class XMODEL_API ConsoleAddress final : public GlobalAddress {
public:
    ConsoleAddress(std::uint16_t sessionNumber, XModel::Console* console) : GlobalAddress(sessionNumber), console(console) {}

    int kind() const override { return GlobalAddress::Console; }
    bool equals(const GlobalAddress& other) const override
    {
        return other.kind() == GlobalAddress::Console && static_cast<const ConsoleAddress&>(other).console == console;
    }

    XModel::Console* console;
};

} // namespace XModel
