#pragma once

#include <mutex>

namespace XModel::Interop {

// Lookups in the handle tables of the C interface (compile jobs, object
// contexts, callback registries): ordered maps from handle to a shared or
// owned value, each guarded by a mutex of its own.

// A copy of the handle's value, or an empty value when the handle is not in
// the table.
template <class Mutex, class Map>
typename Map::mapped_type findEntry(Mutex& mutex, const Map& table, const typename Map::key_type& handle)
{
    std::lock_guard held(mutex);
    auto it = table.find(handle);
    return it == table.end() ? typename Map::mapped_type() : it->second;
}

// Takes the handle's value out of the table; an empty value when the handle
// is not in it. The value comes back so that its destruction, which may
// wait or look into other tables, runs after the table's lock is let go.
template <class Mutex, class Map>
typename Map::mapped_type takeEntry(Mutex& mutex, Map& table, const typename Map::key_type& handle)
{
    std::lock_guard held(mutex);
    auto it = table.find(handle);
    if (it == table.end())
        return typename Map::mapped_type();
    typename Map::mapped_type taken = std::move(it->second);
    table.erase(it);
    return taken;
}

} // namespace XModel::Interop
