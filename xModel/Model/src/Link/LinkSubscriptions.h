#pragma once

#include "Link/ModelPath.h"
#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>

namespace XModel {

// The subscriptions a device's server side holds for its peers: one entry
// per accepted "subscribe" (path, connection, value format), duplicates
// allowed. Entries are ordered by device text, then by segments compared
// one by one (a segment before any longer one it begins), and entries with
// equal paths keep the order they were made in, which is the order their
// publishes go out in.
//
// Thread contract: one thread at a time (the device's worker, or a thread
// holding the device's mutex); nothing is locked.
class XMODEL_API LinkSubscriptions {
public:
    struct Entry {
        std::int32_t connection;
        std::int32_t format;
    };

    void add(const ModelPath& path, std::int32_t connection, std::int32_t format);
    // Removes the oldest entry of this connection with an equal path and the
    // same format; false when there is none. Another connection's entries
    // are never touched.
    bool remove(const ModelPath& path, std::int32_t connection, std::int32_t format);
    // How many entries of this connection have an equal path, in any format.
    std::size_t count(const ModelPath& path, std::int32_t connection) const;
    // Every entry of a closed connection; how many went.
    std::size_t removeConnection(std::int32_t connection);

    // Calls f(entry) for each subscription whose path covers the changed
    // path (ModelPath::isPrefixOf), in order.
    template <class F>
    void forEachMatch(const ModelPath& changed, F&& f) const
    {
        for (const auto& [path, entry] : entries_)
            if (path.isPrefixOf(changed))
                f(entry);
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct PathOrder {
        bool operator()(const ModelPath& a, const ModelPath& b) const
        {
            return std::tie(a.device, a.segments) < std::tie(b.device, b.segments);
        }
    };
    std::multimap<ModelPath, Entry, PathOrder> entries_;
};

} // namespace XModel
