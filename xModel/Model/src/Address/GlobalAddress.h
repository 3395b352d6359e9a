#pragma once

#include "Address/Session.h"
#include "Types/Export.h"

namespace XModel {

// The originator of a change or a read. Owners check access with it, pass
// it to their listeners and compare it to recognise their own changes.
// Equality tells whether two addresses name the same originator; session
// numbers never take part in it.
class XMODEL_API GlobalAddress {
public:
    enum Kind : int { LocalObject = 0, Console = 1, Internal = 2, PresetDummy = 3 };

    virtual int kind() const = 0;
    // Whether both name the same originator. Kept apart from operator== so
    // that comparing two addresses of different classes has one meaning.
    virtual bool equals(const GlobalAddress& other) const = 0;
    bool operator==(const GlobalAddress& other) const { return equals(other); }

    Session session;

protected:
    constexpr explicit GlobalAddress(std::uint16_t sessionNumber) : session(sessionNumber) {}
    constexpr GlobalAddress(const GlobalAddress&) = default;
    constexpr GlobalAddress& operator=(const GlobalAddress&) = default;
    // Addresses are never destroyed through this base.
    ~GlobalAddress() = default;
};

} // namespace XModel
