/*
 * Carries out the bulk removals, which go through every event's table. Single removals and
 * dispatch are templates in the header; both sides share the generation count and the graveyard,
 * through which a running dispatch learns of changes.
 */
#include "Structure/Object/ListenerRegistry.h"

namespace XModel {

namespace {

// Calls f on each table in turn by a comma fold, since the tables differ in type and no loop can
// index a tuple.
template <class Tables, std::size_t... I, class F>
void forEachTable(Tables& tables, std::index_sequence<I...>, F&& f)
{
    (f(std::get<I>(tables)), ...);
}

} // namespace

void ListenerRegistry::removeObject(const void* object)
{
    forEachTable(tables_, std::make_index_sequence<kObjectEventCount>{}, [&](auto& table) {
        const auto found = table.find(object);
        if (found == table.end())
            return;
        bury(std::move(found->second));
        table.erase(found);
    });
    // A dispatch still on the stack looks the object up here and returns false.
    if (depth_ > 0)
        destroyed_.insert(object);
}

void ListenerRegistry::removeKey(Key key)
{
    forEachTable(tables_, std::make_index_sequence<kObjectEventCount>{}, [&](auto& table) {
        for (auto entry = table.begin(); entry != table.end();) {
            const auto listener = entry->second.find(key);
            if (listener != entry->second.end()) {
                bury(std::move(listener->second));
                entry->second.erase(listener);
            }
            // An object left without listeners loses its entry, so that fire can return early on
            // an empty table.
            entry = entry->second.empty() ? table.erase(entry) : std::next(entry);
        }
    });
}

} // namespace XModel
