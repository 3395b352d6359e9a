#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace XModel {

class AttributeBase;
class Device;
class ExecCommand;
class ModelObject;
class ModelObjectSettings;
class ModelRoot;
class ParameterBase;
class Wire;
struct CreationContext;
class MemberInfo;

// The events clients can listen to, one table each.
enum class ObjectEvent : unsigned {
    ParameterChanged,
    ParameterAttributeChanged,
    AttributeChanged,
    ObjectIdChanged,
    ObjectRenamed,
    ObjectNotification,
    ObjectAdded,
    ObjectRemoved,
    ObjectModified,
    ObjectRemoving,
    ObjectModifying,
    CommandExecuted,
    EventRaised,
    WireChanged,
    ChildWireChanged,
    InitializeBegin,
    InitializeEnd,
    Recreated,
    ChildParameterChanged,
    ChildAttributeChanged,
    ChildParameterAttributeChanged,
    ChildObjectNotification,
    ChildCommandExecuted,
    ChildEventRaised,
    Identify,
    Locate,
    NameChange,
    TimeZoneChange,
};
inline constexpr unsigned kObjectEventCount = 28;

// The signature of each table.
template <ObjectEvent E> struct ListenerSignature;
#define XMODEL_LISTENER(event, ...)                                                                                    \
    template <> struct ListenerSignature<ObjectEvent::event> {                                                         \
        using type = void(__VA_ARGS__);                                                                                \
    }
XMODEL_LISTENER(ParameterChanged, ParameterBase&, bool, const GlobalAddress&);
XMODEL_LISTENER(ParameterAttributeChanged, ParameterBase&, std::uint16_t, const GlobalAddress&);
XMODEL_LISTENER(AttributeChanged, AttributeBase&, const GlobalAddress&);
XMODEL_LISTENER(ObjectIdChanged, std::uint32_t, std::uint32_t);
XMODEL_LISTENER(ObjectRenamed, ModelObject*, const MString&);
XMODEL_LISTENER(ObjectNotification, const AnyValue&, const AnyValue&);
XMODEL_LISTENER(ObjectAdded, ModelObject*);
XMODEL_LISTENER(ObjectRemoved, std::uint32_t);
XMODEL_LISTENER(ObjectModified, ModelObject*);
XMODEL_LISTENER(ObjectRemoving, ModelObject*);
XMODEL_LISTENER(ObjectModifying, ModelObject*);
XMODEL_LISTENER(CommandExecuted, ExecCommand&, const std::vector<AnyValue>&, AnyValue&, const GlobalAddress&);
XMODEL_LISTENER(EventRaised, const AnyValue&, const AnyValue&, const AnyValue&);
XMODEL_LISTENER(WireChanged, const Wire&, bool);
XMODEL_LISTENER(ChildWireChanged, ModelObject&, const Wire&, bool);
XMODEL_LISTENER(InitializeBegin, CreationContext*, const MemberInfo*, const ModelObjectSettings&);
XMODEL_LISTENER(InitializeEnd);
XMODEL_LISTENER(Recreated);
XMODEL_LISTENER(ChildParameterChanged, ModelObject&, ParameterBase&, bool, const GlobalAddress&);
XMODEL_LISTENER(ChildAttributeChanged, ModelObject&, AttributeBase&, const GlobalAddress&);
XMODEL_LISTENER(ChildParameterAttributeChanged, ModelObject&, ParameterBase&, std::uint16_t, const GlobalAddress&);
XMODEL_LISTENER(ChildObjectNotification, ModelObject&, const AnyValue&, const AnyValue&);
XMODEL_LISTENER(ChildCommandExecuted, ModelObject&, ExecCommand&, const std::vector<AnyValue>&, AnyValue&,
                const GlobalAddress&);
XMODEL_LISTENER(ChildEventRaised, ModelObject&, const AnyValue&, const AnyValue&, const AnyValue&);
XMODEL_LISTENER(Identify, Device&);
XMODEL_LISTENER(Locate, Device&, std::int64_t);
XMODEL_LISTENER(NameChange, Device&, const MString&);
XMODEL_LISTENER(TimeZoneChange, Device&, const MString&);
#undef XMODEL_LISTENER

template <ObjectEvent E> using Listener = std::function<typename ListenerSignature<E>::type>;

// The device-wide table of listeners: per event, per watched object (by
// identity), the listeners in ascending key order. A key is an opaque value
// the client chooses, its own address as a rule.
//
// Dispatch notices when a listener changed the tables and then goes on with
// the next key still registered, so a listener may remove or replace itself
// or any other listener. A
// listener may even destroy the object it listens to: the object's entries
// go, and the dispatch reports that the object is gone so that the event is
// not handed on from it.
//
// Thread contract: used under the device's lock only.
class XMODEL_API ListenerRegistry {
public:
    using Key = const void*;

    explicit ListenerRegistry(ModelRoot* root) : root_(root) {}
    ListenerRegistry(const ListenerRegistry&) = delete;
    ListenerRegistry& operator=(const ListenerRegistry&) = delete;

    ModelRoot* root() const { return root_; }

    // Inserts or replaces the listener under (object, key) and makes the
    // object send its events here.
    template <ObjectEvent E> void add(ModelObject& object, Key key, Listener<E> listener);
    template <ObjectEvent E> void remove(const void* object, Key key)
    {
        auto& table = std::get<static_cast<unsigned>(E)>(tables_);
        const auto found = table.find(object);
        if (found == table.end())
            return;
        const auto listener = found->second.find(key);
        if (listener == found->second.end())
            return;
        bury(std::move(listener->second));
        found->second.erase(listener);
        if (found->second.empty())
            table.erase(found);
    }
    // Every entry of the object, in every table.
    void removeObject(const void* object);
    // Every entry of the key, for every object, in every table.
    void removeKey(Key key);

    template <ObjectEvent E> std::size_t count(const void* object) const
    {
        const auto& table = std::get<static_cast<unsigned>(E)>(tables_);
        const auto found = table.find(object);
        return found == table.end() ? 0 : found->second.size();
    }

    // Calls the object's listeners of the event in key order. False when the
    // object was destroyed by one of them.
    template <ObjectEvent E, class... Args> bool fire(const void* object, Args&&... args);

private:
    // A listener taken out while a dispatch runs may be the one running: it
    // is kept alive until the outermost dispatch ends.
    template <class T> void bury(T&& dead)
    {
        ++generation_;
        if (depth_ > 0)
            graveyard_.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(dead)));
    }

    template <ObjectEvent E>
    using Table = std::unordered_map<const void*, std::map<Key, Listener<E>>>;

    template <unsigned... I>
    static auto makeTables(std::integer_sequence<unsigned, I...>) -> std::tuple<Table<static_cast<ObjectEvent>(I)>...>;
    using Tables = decltype(makeTables(std::make_integer_sequence<unsigned, kObjectEventCount>{}));

    ModelRoot* root_;
    Tables tables_;
    // Objects destroyed while a dispatch was running; cleared when the
    // outermost dispatch ends.
    std::unordered_set<const void*> destroyed_;
    std::vector<std::shared_ptr<void>> graveyard_;
    // Counts every change of any table, so a dispatch knows when to look
    // again.
    std::uint64_t generation_ = 0;
    unsigned depth_ = 0;
};

template <ObjectEvent E, class... Args> bool ListenerRegistry::fire(const void* object, Args&&... args)
{
    auto& table = std::get<static_cast<unsigned>(E)>(tables_);
    // Most events have no listener anywhere: no hash of the object then.
    if (table.empty())
        return true;
    // And most that have any have them on one object (the top object hears
    // of the changes of its whole tree): that one is compared, without the
    // division that hashing into the buckets costs, at each level an event
    // climbs.
    auto found = table.size() == 1 ? table.begin() : table.find(object);
    if (found == table.end() || found->first != object)
        return true;
    struct Depth {
        ListenerRegistry& r;
        explicit Depth(ListenerRegistry& r) : r(r) { ++r.depth_; }
        ~Depth()
        {
            // Emptied only when something went in: clearing a hash set
            // wipes its bucket array even when it holds nothing, and most
            // dispatches destroy nothing and bury nothing.
            if (--r.depth_ == 0) {
                if (!r.destroyed_.empty())
                    r.destroyed_.clear();
                if (!r.graveyard_.empty())
                    r.graveyard_.clear();
            }
        }
    } depth(*this);
    auto listener = found->second.begin();
    // While the tables stay as they are, the listeners left are counted
    // down, so the last one (most objects have one) ends the dispatch
    // without a step of the tree iterator.
    std::size_t left = found->second.size();
    while (left > 0) {
        const Key key = listener->first;
        const std::uint64_t generation = generation_;
        // Called in place: an entry replaced or removed meanwhile stays alive
        // in the graveyard until the dispatch ends.
        listener->second(args...);
        if (generation == generation_) {
            if (--left > 0)
                ++listener;
            continue;
        }
        // The listeners changed: go on after this key, if the object is
        // still there.
        if (destroyed_.count(object) != 0)
            return false;
        found = table.find(object);
        if (found == table.end())
            break;
        listener = found->second.upper_bound(key);
        left = static_cast<std::size_t>(std::distance(listener, found->second.end()));
    }
    return true;
}

} // namespace XModel
