/*
 * Drops listener registrations across the whole tuple of event tables, either by the observed
 * object or by the listener's key.
 */
#include "Object/ListenerRegistry.h"

namespace XModel {

namespace {

template <class Tables, std::size_t... I, class F>
void forEachTable(Tables& tables, std::index_sequence<I...>, F&& f)
{
    (f(std::get<I>(tables)), ...);
}

} // namespace

void ListenerRegistry::removeObject(const void* object)
{
    forEachTable(tables_, std::make_index_sequence<kObjectEventCount>{}, [&](auto& table) { table.erase(object); });
    if (depth_ > 0)
        destroyed_.insert(object);
}

void ListenerRegistry::removeKey(Key key)
{
    forEachTable(tables_, std::make_index_sequence<kObjectEventCount>{}, [&](auto& table) {
        // An object whose last listener goes loses its entry too; erase returns the next entry,
        // which keeps the walk valid.
        for (auto entry = table.begin(); entry != table.end();) {
            entry->second.erase(key);
            entry = entry->second.empty() ? table.erase(entry) : std::next(entry);
        }
    });
}

} // namespace XModel
