#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <map>
#include <string>

namespace XModel {

class XMODEL_API User {
public:
    explicit User(std::string name) : name_(std::move(name)) {}
    const std::string& getName() const { return name_; }

private:
    std::string name_;
};

using UserTable = std::map<std::uint16_t, User>;

// The library's users: session 0 "guest" and session 1 "administrator".
// Made once, on first use, and never changed.
XMODEL_API const UserTable& builtInUsers();

// The session of the first user of that exact name;
// UserNotFoundException when no user has it.
XMODEL_API std::uint16_t findUserSession(const UserTable& users, const std::string& name);

} // namespace XModel
