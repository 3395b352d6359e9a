#include "Link/LinkSubscriptions.h"

namespace XModel {

void LinkSubscriptions::add(const ModelPath& path, std::int32_t connection, std::int32_t format)
{
    // A multimap puts an equal key after those already there.
    entries_.emplace(path, Entry{connection, format});
}

bool LinkSubscriptions::remove(const ModelPath& path, std::int32_t connection, std::int32_t format)
{
    auto [it, end] = entries_.equal_range(path);
    for (; it != end; ++it) {
        if (it->second.connection == connection && it->second.format == format) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t LinkSubscriptions::count(const ModelPath& path, std::int32_t connection) const
{
    std::size_t n = 0;
    auto [it, end] = entries_.equal_range(path);
    for (; it != end; ++it)
        n += it->second.connection == connection ? 1 : 0;
    return n;
}

std::size_t LinkSubscriptions::removeConnection(std::int32_t connection)
{
    return std::erase_if(entries_, [&](const auto& item) { return item.second.connection == connection; });
}

} // namespace XModel
