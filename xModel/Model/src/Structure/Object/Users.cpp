/*
 * Provides the table of built-in users and searches a user table by name, in ascending session
 * order because the map is sorted.
 */
#include "Structure/Object/Users.h"

#include "Exceptions/ModelExceptions.h"

namespace XModel {

const UserTable& builtInUsers()
{
    static const UserTable users{{0, User("guest")}, {1, User("administrator")}};
    return users;
}

std::uint16_t findUserSession(const UserTable& users, const std::string& name)
{
    for (const auto& [session, user] : users)
        if (user.getName() == name)
            return session;
    throw UserNotFoundException(name);
}

} // namespace XModel
