/*
 * Builds a parameter path by appending both parts to a string and then turning backslashes into
 * slashes.
 */
#include "messages/PathJoin.h"

#include <algorithm>
#include <cstddef>

namespace Quintrel {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

std::string JoinParameterPath(std::string_view objectPath, std::string_view name)
{
    std::string path;
    AppendParameterPath(path, objectPath, name);
    return path;
}

void AppendParameterPath(std::string& out, std::string_view objectPath, std::string_view name)
{
    // Marks where the new path begins, so text already in out keeps its backslashes. The views
    // must not point into out, whose buffer may move as it grows.
    const size_t start = out.size();
    out += objectPath;
    if (!objectPath.empty() && !IsSeparator(objectPath.back()) && objectPath.back() != ':' &&
        !(!name.empty() && IsSeparator(name.front())))
        out += '/';
    out += name;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\\', '/');
}

} // namespace Quintrel
