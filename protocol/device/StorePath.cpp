#include "device/StorePath.h"

#include <algorithm>

namespace Quintrel {

StorePath::Components StorePath::Split(std::string_view path)
{
    Components out;
    const size_t n = path.size();
    size_t i = 0;

    if (n >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        size_t j = 2;
        while (j < n && !IsSeparator(path[j]))
            ++j;
        out.push_back(path.substr(0, j));
        i = j;
    } else if (size_t colon = path.find(':'); colon != std::string_view::npos) {
        out.push_back(path.substr(0, colon + 1));
        i = colon + 1;
    }
    while (i < n && IsSeparator(path[i]))
        ++i;

    bool lastWasName = false;
    while (i < n) {
        size_t start = i;
        while (i < n && !IsSeparator(path[i]))
            ++i;
        out.push_back(path.substr(start, i - start));
        lastWasName = true;
        if (i < n) {
            while (i < n && IsSeparator(path[i]))
                ++i;
            if (i == n && lastWasName)
                out.push_back(".");
        }
    }
    return out;
}

std::string StorePath::Join(std::string_view objectPath, std::string_view name)
{
    std::string result;
    if (!name.empty() && IsSeparator(name.front())) {
        result.assign(name);
    } else if (objectPath.empty()) {
        result.assign(name);
    } else {
        result.reserve(objectPath.size() + name.size() + 1);
        result.assign(objectPath);
        if (result.back() != '/')
            result.push_back('/');
        result.append(name);
    }
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string_view StorePath::LastElement(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string StorePath::Parent(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string StorePath::ToText(const Components& components, size_t count)
{
    std::string text;
    count = std::min(count, components.size());
    for (size_t i = 0; i < count; ++i) {
        text.push_back('/');
        text.append(components[i]);
    }
    return text.empty() ? std::string("/") : text;
}

} // namespace Quintrel
