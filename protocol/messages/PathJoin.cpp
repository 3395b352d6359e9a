#include "messages/PathJoin.h"

#include <algorithm>

namespace Quintrel {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

std::string JoinParameterPath(std::string_view objectPath, std::string_view name)
{
    std::string path(objectPath);
    if (!objectPath.empty() && !IsSeparator(objectPath.back()) && objectPath.back() != ':' &&
        !(!name.empty() && IsSeparator(name.front())))
        path += '/';
    path += name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace Quintrel
