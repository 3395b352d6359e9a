#include "linking/LinkNodes.h"

#include "Attributes/AttributeBase.h"
#include "Console/ConsoleException.h"
#include "Console/QuintrelPathUtils.h"
#include "Exceptions/ModelExceptions.h"
#include "Link/LinkAdapters.h"
#include "Link/ParameterClient.h"
#include "Structure/ClassRegistry.h"
#include "Structure/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkingExceptions.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace XModel {
namespace {

constexpr std::int32_t kVariant = 0;
constexpr std::int32_t kNorm = 1;

bool numericType(int type) { return type != 8 && type != 9 && type != 13; }

double normalizedOf(ParameterBase& parameter) { return parameter.getNormalized(kAdministratorAddress, {}); }

AnyValue valueOf(ParameterBase& parameter) { return parameter.getAnyValue(kAdministratorAddress, {}); }

bool subscribed(const std::shared_ptr<ParameterClient>& client, std::int32_t format)
{
    return client && client->subscribedFormats().count(format) != 0;
}

// The members of one device, in key order, from the key of the device alone.
template <class Map, class Visit> void forDevice(Map& members, const std::string& device, Visit visit)
{
    ModelPath start;
    start.device = device;
    for (auto it = members.lower_bound(start); it != members.end() && it->first.device == device; ++it)
        visit(it->first, it->second);
}

template <class Map> void requestRemoteDevices(Map& members, const std::string& own, IClientAdapter* adapter)
{
    if (adapter == nullptr)
        return;
    std::set<std::string> devices;
    for (const auto& [key, member] : members)
        if (key.device != own)
            devices.insert(key.device);
    for (const std::string& device : devices)
        adapter->requestDevice(device);
}

template <class Map> void closeDevice(Map& members, const std::string& device)
{
    forDevice(members, device, [](const ModelPath&, auto& member) {
        member.client.reset();
        member.state = LinkMemberState::Idle;
    });
}

template <class Map> void renameDevice(Map& members, const std::string& oldName, const std::string& newName)
{
    std::vector<typename Map::node_type> moved;
    ModelPath start;
    start.device = oldName;
    for (auto it = members.lower_bound(start); it != members.end() && it->first.device == oldName;)
        moved.push_back(members.extract(it++));
    for (auto& node : moved) {
        node.key().device = newName;
        members.insert(std::move(node));
    }
}

// Each idle member of the device gets its client and its subscription.
template <class Map, class Format>
void subscribeDevice(Map& members, const std::string& device, IClientAdapter* adapter, Format format)
{
    if (adapter == nullptr)
        return;
    forDevice(members, device, [&](const ModelPath& key, auto& member) {
        if (member.state != LinkMemberState::Idle)
            return;
        member.client = adapter->getParameterClient(key.toString());
        const std::int32_t f = format();
        if (f < 0)
            return;
        member.client->subscribe(f);
        member.state = LinkMemberState::Subscribing;
    });
}

// A set response confirms the value and links the member again.
template <class Map> void confirmSet(Map& members, const std::string& path, const ValueWithMembers& value)
{
    const auto found = members.find(ModelPath(path));
    if (found == members.end())
        return;
    found->second.last = value.value;
    found->second.state = LinkMemberState::Linked;
}

void appendSegments(ModelPath& path, const ModelPath& relative)
{
    path.segments.insert(path.segments.end(), relative.segments.begin(), relative.segments.end());
}

// One pass of propagation on this thread, from the first change a link
// node hands on until that change has reached everything it reaches: the
// parameters whose change is being handed on now, and every parameter the
// pass has touched. A change of a parameter that is being handed on is not
// handed on again, and no parameter is written twice in one pass, so links
// of any shape, rings and overlapping object links included, settle after
// one pass. Writes to other devices are answered later and take no part.
//
// A pass is a work list, not a recursion: what a node hands on while the
// pass runs is a step that writes one target per call, queued behind the
// change that led to it, and the first change's call runs the list until it
// is empty. However long a chain of links, the thread's stack stays as deep
// as one write. The list runs depth first, the steps queued while one write
// lands first, so every write comes in the order the recursion would make
// it: a change has gone as far as it goes before the next target is written.
class PropagationPass {
public:
    using Step = std::function<bool()>;

    static bool handingOn(const ParameterBase& parameter) { return state().handing.count(&parameter) != 0; }
    // True when the target may be written: the first time the pass meets it.
    static bool claim(const ParameterBase& target)
    {
        State& s = state();
        return !s.running || s.touched.insert(&target).second;
    }

    // The nodes told of one change of `source` queue what they hand on
    // while it is open; the change counts as being handed on until all of it
    // has run. The first change of a pass runs the pass when it closes.
    class Change {
    public:
        explicit Change(const ParameterBase& source) : source_(&source)
        {
            State& s = state();
            s.open.push_back({source_, {}, 0});
            ++s.handing[source_];
            s.touched.insert(source_);
        }
        // Runs the pass when this change is the first of one.
        void close()
        {
            closed_ = true;
            State& s = state();
            Group group = std::move(s.open.back());
            s.open.pop_back();
            if (group.steps.empty())
                release(s, source_);
            else
                s.groups.push_back(std::move(group));
            if (s.running || !s.open.empty())
                return;
            if (s.groups.empty())
                s.touched.clear();
            else
                run(s);
        }
        // A change whose nodes threw goes, and with the first one the pass.
        ~Change()
        {
            if (closed_)
                return;
            State& s = state();
            s.open.pop_back();
            release(s, source_);
            if (!s.running && s.open.empty())
                reset(s);
        }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        const ParameterBase* source_;
        bool closed_ = false;
    };

    // Hands on: queued behind the change at hand while a pass runs, else
    // run here, each of its writes a pass of its own.
    static void handOn(const void* owner, Step step)
    {
        State& s = state();
        if (!s.open.empty()) {
            s.open.back().steps.push_back({owner, std::move(step)});
            return;
        }
        if (s.running) {
            Group group{nullptr, {}, 0};
            group.steps.push_back({owner, std::move(step)});
            s.groups.push_back(std::move(group));
            return;
        }
        while (step()) {
        }
    }
    // What the owner queued is not run: it goes.
    static void drop(const void* owner)
    {
        State& s = state();
        const auto forget = [owner](std::deque<Group>& groups) {
            for (Group& group : groups)
                for (Queued& queued : group.steps)
                    if (queued.owner == owner)
                        queued.owner = nullptr;
        };
        forget(s.groups);
        forget(s.open);
    }

private:
    struct Queued {
        const void* owner;
        Step step;
    };
    struct Group {
        const ParameterBase* source;
        std::vector<Queued> steps;
        std::size_t at;
    };
    struct State {
        bool running = false;
        // The changes whose nodes are being told, innermost last.
        std::deque<Group> open;
        // The work list; its last group runs first. A deque, so that what a
        // step queues never moves the step that runs.
        std::deque<Group> groups;
        std::unordered_map<const ParameterBase*, int> handing;
        std::unordered_set<const ParameterBase*> touched;
    };
    static State& state()
    {
        thread_local State s;
        return s;
    }
    static void release(State& s, const ParameterBase* source)
    {
        if (source == nullptr)
            return;
        const auto found = s.handing.find(source);
        if (found != s.handing.end() && --found->second == 0)
            s.handing.erase(found);
    }

    static void reset(State& s)
    {
        s.groups.clear();
        s.handing.clear();
        s.touched.clear();
        s.running = false;
    }
    static void run(State& s)
    {
        s.running = true;
        // Queued before the pass ran: the first change's own steps, behind
        // those of the changes that closed inside it.
        std::reverse(s.groups.begin(), s.groups.end());
        try {
            while (!s.groups.empty()) {
                const std::size_t mark = s.groups.size();
                Group& group = s.groups.back();
                if (group.at == group.steps.size()) {
                    release(s, group.source);
                    s.groups.pop_back();
                    continue;
                }
                Queued& queued = group.steps[group.at];
                if (queued.owner == nullptr || !queued.step() || queued.owner == nullptr) {
                    queued.step = nullptr;
                    ++group.at;
                }
                // What this step queued runs first, in the order it came.
                std::reverse(s.groups.begin() + static_cast<std::ptrdiff_t>(mark), s.groups.end());
            }
        } catch (...) {
            reset(s);
            throw;
        }
        reset(s);
    }
};

// Walks a member table one member per call, by the key it reached last, so
// that members going or coming while the walk waits are no harm.
template <class Map> class MemberWalk {
public:
    typename Map::iterator next(Map& members)
    {
        const auto it = started_ ? members.upper_bound(last_) : members.begin();
        if (it != members.end()) {
            last_ = it->first;
            started_ = true;
        }
        return it;
    }

private:
    bool started_ = false;
    typename Map::key_type last_;
};

// What a change is reported as: the object it is reported for and the
// parameter. An object may report a parameter of another object as its own
// (a logic object following its owner does), and that report must not stand
// for the owner's.
struct ReportKey {
    const ModelObject* object;
    const ParameterBase* parameter;
    bool operator==(const ReportKey&) const = default;
};
struct ReportKeyHash {
    std::size_t operator()(const ReportKey& k) const
    {
        const std::size_t a = std::hash<const void*>{}(k.object);
        return a ^ (std::hash<const void*>{}(k.parameter) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};

// The one device listener of a device's link nodes. It hands a parameter
// change only to the nodes that hold the parameter as a local member (by its
// path on the device), or an object above it, in the order they took them,
// so a change costs a look-up per level of its path however many nodes
// there are; the device's other events go to every node, in the order they
// came. It lives until its device goes.
class LinkDispatch final : public DeviceListener {
public:
    static LinkDispatch& of(Device& device)
    {
        std::lock_guard lock(registryMutex());
        std::unique_ptr<LinkDispatch>& slot = registry()[&device];
        if (!slot) {
            slot.reset(new LinkDispatch());
            LinkDispatch* made = slot.get();
            device.addDeviceListener(made);
            // A removed or renamed object may take a watched parameter's
            // path or address with it: what is known by address is asked
            // again.
            ModelObject& top = device.getRootObject();
            device.listeners().add<ObjectEvent::ObjectRemoved>(top, made, [made](std::uint32_t) { made->forgetAll(); });
            device.listeners().add<ObjectEvent::ObjectRenamed>(
                top, made, [made](ModelObject*, const MString&) { made->forgetAll(); });
        }
        return *slot;
    }
    static LinkDispatch* find(Device& device)
    {
        std::lock_guard lock(registryMutex());
        const auto found = registry().find(&device);
        return found == registry().end() ? nullptr : found->second.get();
    }

    void join(LinkNode* node)
    {
        if (joined_.count(node) != 0)
            return;
        const std::uint64_t order = next_++;
        joined_[node].order = order;
        nodes_.emplace(order, node);
    }
    void leave(LinkNode* node)
    {
        const auto found = joined_.find(node);
        if (found == joined_.end())
            return;
        forget();
        for (const auto& [what, order] : found->second.watches)
            drop(what.first, what.second, order);
        nodes_.erase(found->second.order);
        joined_.erase(found);
    }
    // `below`: the path names an object, and a change of any parameter
    // below it counts.
    void watch(const std::string& path, LinkNode* node, bool below)
    {
        join(node);
        forget();
        const std::uint64_t order = next_;
        if (!joined_[node].watches.emplace(std::make_pair(below, path), order).second)
            return;
        ++next_;
        (below ? objects_ : parameters_)[path].emplace(order, node);
    }
    void unwatch(const std::string& path, LinkNode* node, bool below)
    {
        const auto joined = joined_.find(node);
        if (joined == joined_.end())
            return;
        const auto found = joined->second.watches.find(std::make_pair(below, path));
        if (found == joined->second.watches.end())
            return;
        forget();
        drop(below, path, found->second);
        joined->second.watches.erase(found);
    }

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override
    {
        if ((parameters_.empty() && objects_.empty()) || PropagationPass::handingOn(parameter))
            return;
        // Known by address: a parameter is looked up by its path once, until
        // the watched paths or the tree change; by the object it is reported
        // for too, as one parameter may be reported for two objects.
        const ReportKey key{&object, &parameter};
        auto known = byParameter_.find(key);
        if (known == byParameter_.end())
            known = byParameter_.emplace(key, watchersOf(object, parameter)).first;
        if (known->second.empty())
            return;
        PropagationPass::Change change(parameter);
        if (known->second.size() == 1) {
            // Nothing is read after the one call, which may change the lists.
            known->second.front()->onDeviceParameterChanged(device, object, parameter, changed, address);
        } else {
            const std::vector<LinkNode*> watching = known->second;
            for (LinkNode* node : watching)
                if (stillThere(node))
                    node->onDeviceParameterChanged(device, object, parameter, changed, address);
        }
        change.close();
    }
    void onDeviceNameChanged(Device& device, const std::string& oldName, const std::string& newName) override
    {
        for (LinkNode* node : nodes())
            if (stillThere(node))
                node->onDeviceNameChanged(device, oldName, newName);
    }
    void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
    void onDeviceDestroyed(Device& device) override
    {
        for (LinkNode* node : nodes())
            if (stillThere(node))
                node->onDeviceDestroyed(device);
        device.listeners().removeKey(this);
        std::unique_ptr<LinkDispatch> self;
        {
            std::lock_guard lock(registryMutex());
            const auto found = registry().find(&device);
            if (found != registry().end()) {
                self = std::move(found->second);
                registry().erase(found);
            }
        }
        // The device forgets its listeners itself; this one goes now.
    }

    void forget() { byParameter_.clear(); }
    void forgetAll()
    {
        forget();
        for (const auto& [order, node] : nodes_)
            node->forgetParameters();
    }

private:
    LinkDispatch() = default;

    using Watchers = std::map<std::uint64_t, LinkNode*>;
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using WatchersByPath = std::unordered_map<std::string, Watchers, PathHash, std::equal_to<>>;

    std::vector<LinkNode*> nodes() const
    {
        std::vector<LinkNode*> all;
        all.reserve(nodes_.size());
        for (const auto& [order, node] : nodes_)
            all.push_back(node);
        return all;
    }

    void drop(bool below, const std::string& path, std::uint64_t order)
    {
        WatchersByPath& paths = below ? objects_ : parameters_;
        const auto found = paths.find(std::string_view(path));
        if (found == paths.end())
            return;
        found->second.erase(order);
        if (found->second.empty())
            paths.erase(found);
    }

    // The nodes that watch the parameter or an object above it, each once,
    // in the order they took what they watch.
    std::vector<LinkNode*> watchersOf(ModelObject& object, ParameterBase& parameter) const
    {
        std::string path;
        object.appendPath(path);
        if (path.size() > 1)
            path += '/';
        path += parameter.getName();
        std::vector<std::pair<std::uint64_t, LinkNode*>> found;
        const auto take = [&found](const WatchersByPath& paths, std::string_view text) {
            const auto at = paths.find(text);
            if (at != paths.end())
                found.insert(found.end(), at->second.begin(), at->second.end());
        };
        take(parameters_, path);
        if (!objects_.empty()) {
            take(objects_, "/");
            for (std::size_t i = 1; i < path.size(); ++i)
                if (path[i] == '/')
                    take(objects_, std::string_view(path).substr(0, i));
            take(objects_, path);
        }
        std::sort(found.begin(), found.end());
        std::vector<LinkNode*> nodes;
        std::unordered_set<LinkNode*> seen;
        for (const auto& [order, node] : found)
            if (seen.insert(node).second)
                nodes.push_back(node);
        return nodes;
    }

    // A node that an earlier one's writes took out of the tree is not
    // called any more.
    bool stillThere(LinkNode* node) const { return joined_.count(node) != 0; }

    // Never destroyed: a device that outlives the process's static objects
    // (one a host never destroyed before it exits) still finds its
    // dispatcher when it goes.
    static std::mutex& registryMutex()
    {
        static std::mutex* const mutex = new std::mutex;
        return *mutex;
    }
    static std::unordered_map<Device*, std::unique_ptr<LinkDispatch>>& registry()
    {
        static auto* const map = new std::unordered_map<Device*, std::unique_ptr<LinkDispatch>>;
        return *map;
    }

    struct Joined {
        std::uint64_t order = 0;
        // What the node watches: (below, path), with the order it took it.
        std::map<std::pair<bool, std::string>, std::uint64_t> watches;
    };
    // Join and watch orders share one count.
    std::uint64_t next_ = 0;
    std::unordered_map<LinkNode*, Joined> joined_;
    std::map<std::uint64_t, LinkNode*> nodes_;
    WatchersByPath parameters_;
    WatchersByPath objects_;
    // The watchers of each parameter changed so far.
    std::unordered_map<ReportKey, std::vector<LinkNode*>, ReportKeyHash> byParameter_;
};

} // namespace

std::string linkModeName(std::int32_t mode)
{
    static const char* const kNames[] = {"Exact", "Soft", "Radio_1_on", "Radio_1_off", "Radio_1or0_on", "Radio_1or0_off"};
    if (mode < static_cast<std::int32_t>(LinkMode::Exact) || mode > static_cast<std::int32_t>(LinkMode::Radio_1or0_off))
        return std::string();
    return kNames[mode];
}

// ---- LinkNode -------------------------------------------------------------

LinkNode::LinkNode(std::string classId)
    : ModelObject(std::move(classId)), log_(std::make_shared<Log::NullLogWriter>()), own_(1, this)
{
}

LinkNode::LinkNode(std::uint32_t id, std::string classId, const std::string& name)
    : ModelObject(id, std::move(classId), name), log_(std::make_shared<Log::NullLogWriter>()), own_(1, this)
{
}

LinkNode::~LinkNode() { unregisterAll(); }

void LinkNode::endOfLife(const char* channel)
{
    if (initialised_ && !hasParent())
        Log::message(log_, Log::Error, channel).stream() << "Object was pruned and was not notified.";
    // Whatever state the node is in, the device and its client side must not
    // call it once it is gone.
    unregisterAll();
}

void LinkNode::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
}

void LinkNode::setBusinessLogicEnabled(bool on)
{
    ModelObject::setBusinessLogicEnabled(on);
    if (on)
        initializeLink();
    else
        deinitializeLink();
}

void LinkNode::onModelPruningBegin() { deinitializeLink(); }

Device* LinkNode::device() const
{
    if (!hasParent())
        return nullptr;
    return getRoot()->getDevice();
}

IClientAdapter* LinkNode::adapter() const
{
    Device* d = device();
    return d == nullptr ? nullptr : d->getClientAdapter();
}

ModelPath LinkNode::keyOf(const std::string& text) const
{
    ModelPath key(text);
    if (key.device.empty())
        key.device = ownDevice_;
    return key;
}

ModelPath LinkNode::keyOf(Device& device, ModelObject& owner, ParameterBase& parameter) const
{
    ModelPath key;
    key.device = device.getDeviceName();
    for (const ModelObject* o = &owner; o->hasParent() && o->getParent()->hasParent(); o = o->getParent())
        key.segments.push_back(o->getName());
    std::reverse(key.segments.begin(), key.segments.end());
    key.segments.push_back(parameter.getName());
    return key;
}

ParameterBase* LinkNode::ownParameter(const std::string& name, bool required) const
{
    if (ParameterBase* p = findParameter(name, true, kAdministratorAddress))
        return p;
    if (required)
        throw LinkParameterNotFound(getName(), name);
    return nullptr;
}

ParameterBase& LinkNode::resolveLocal(const ModelPath& key) { return resolver_->findParameter(key.toString(true)); }

ParameterBase* LinkNode::findLocal(const ModelPath& key, ParameterBase*& known)
{
    // Known until the tree changes (forgetParameters).
    if (known == nullptr)
        known = findLocal(key);
    return known;
}

ParameterBase* LinkNode::findLocal(const ModelPath& key)
{
    // A member whose object went since the link was made is passed over,
    // so the members after it are still written and the change that
    // started the propagation does not fail.
    if (!resolver_ || resolver_->getPathKind(key.toString(true)) != 2)
        return nullptr;
    return &resolveLocal(key);
}

bool LinkNode::isOn(ParameterBase* parameter) { return parameter != nullptr && normalizedOf(*parameter) == 1.0; }

bool LinkNode::followsChanges(const GlobalAddress& address, bool publication) const
{
    if (!isBusinessLogicEnabled())
        return false;
    if (publication)
        return getSafeMode() == 0;
    return getSafeMode() != 1 && !(address == own_);
}

void LinkNode::beginInitialize()
{
    Log::message(log_, Log::Info, logChannel()).stream() << "Initializing " << getName();
    Device* d = device();
    if (d == nullptr)
        throw ParentPoNotSetException();
    ownDevice_ = d->getDeviceName();
    resolver_ = std::make_unique<QuintrelPathUtils>(*d);
    enable_ = ownParameter("Enable", false);
    LinkDispatch::of(*d).join(this);
    listenedDevice_ = d;
}

void LinkNode::watch(const ModelPath& key)
{
    if (listenedDevice_ != nullptr && isLocal(key))
        LinkDispatch::of(*listenedDevice_).watch(key.toString(true), this, watchesBelow());
}

void LinkNode::unwatch(const ModelPath& key)
{
    if (listenedDevice_ == nullptr || !isLocal(key))
        return;
    if (LinkDispatch* dispatch = LinkDispatch::find(*listenedDevice_))
        dispatch->unwatch(key.toString(true), this, watchesBelow());
}

void LinkNode::registerEventHandler()
{
    if (IClientAdapter* a = adapter()) {
        a->addEventHandler(this);
        handlerAdapter_ = a;
    }
}

void LinkNode::unregisterAll()
{
    if (handlerAdapter_ != nullptr)
        handlerAdapter_->removeEventHandler(this);
    handlerAdapter_ = nullptr;
    if (listenedDevice_ != nullptr)
        if (LinkDispatch* dispatch = LinkDispatch::find(*listenedDevice_))
            dispatch->leave(this);
    listenedDevice_ = nullptr;
    // What it queued in a pass that runs goes with it.
    PropagationPass::drop(this);
}

void LinkNode::deinitializeLink()
{
    if (!initialised_) {
        // A start that failed part way may have registered already.
        unregisterAll();
        return;
    }
    Log::message(log_, Log::Info, logChannel()).stream() << "Deinitializing " << getName();
    initialised_ = false;
    resolver_.reset();
    clearMembers();
    unregisterAll();
}

void LinkNode::onDeviceDestroyed(Device& device)
{
    initialised_ = false;
    if (handlerAdapter_ != nullptr)
        handlerAdapter_->removeEventHandler(this);
    handlerAdapter_ = nullptr;
    // The device empties its list itself.
    if (listenedDevice_ == &device)
        listenedDevice_ = nullptr;
}

// ---- what the three kinds share -----------------------------------------

template <class Member> bool LinkNodeWith<Member>::removeMember(const std::string& path)
{
    const ModelPath key = keyOf(path);
    unwatch(key);
    return members_.erase(key) != 0;
}

template <class Member>
void LinkNodeWith<Member>::onDeviceNameChanged(Device&, const std::string& oldName, const std::string& newName)
{
    renameDevice(members_, oldName, newName);
    if (ownDevice_ == oldName)
        ownDevice_ = newName;
}

template <class Member>
typename LinkNodeWith<Member>::Members::iterator LinkNodeWith<Member>::memberOf(Device& device, ModelObject& object,
                                                                               ParameterBase& parameter)
{
    // By the parameter once it is known: no path is built for a change.
    if constexpr (requires(Member m) { m.parameter; }) {
        for (auto it = members_.begin(); it != members_.end(); ++it)
            if (it->second.parameter == &parameter)
                return it;
    }
    const auto found = members_.find(keyOf(device, object, parameter));
    if constexpr (requires(Member m) { m.parameter; }) {
        if (found != members_.end() && isLocal(found->first))
            found->second.parameter = &parameter;
    }
    return found;
}

template <class Member>
void LinkNodeWith<Member>::writeTarget(const ModelPath& key, Member& member, bool exact, const AnyValue& value,
                                       double position)
{
    if constexpr (requires(Member m) { m.parameter; }) {
        if (isLocal(key)) {
            if (ParameterBase* target = findLocal(key, member.parameter); target && PropagationPass::claim(*target)) {
                if (exact)
                    target->setFromAnyValue(value, own_, {.notify = true});
                else
                    target->setFromNormalized(position, own_, {.notify = true});
            }
            return;
        }
        if (!member.client || member.state != LinkMemberState::Linked)
            return;
        if (exact)
            member.client->set(kVariant, ValueWithMembers(value));
        else
            member.client->set(kNorm, ValueWithMembers(AnyValue(position)));
        member.state = LinkMemberState::SetPending;
    }
}

template <class Member> void LinkNodeWith<Member>::forgetParameters()
{
    if constexpr (requires(Member m) { m.parameter; })
        for (auto& entry : members_)
            entry.second.parameter = nullptr;
}

template <class Member> void LinkNodeWith<Member>::OnClose(const std::string& device)
{
    closeDevice(members_, device);
}

template <class Member> void LinkNodeWith<Member>::OnDeviceDiscoveryService(bool available)
{
    if (available)
        requestRemoteDevices(members_, ownDevice_, adapter());
}

template class LinkNodeWith<ParameterLinkMember>;
template class LinkNodeWith<OneWayLinkMember>;
template class LinkNodeWith<ObjectLinkMember>;

// ---- POLinkParameter ------------------------------------------------------

POLinkParameter::POLinkParameter(std::string classId) : LinkNodeWith(std::move(classId)) {}

POLinkParameter::POLinkParameter(std::uint32_t id, std::string classId, const std::string& name)
    : LinkNodeWith(id, std::move(classId), name)
{
}

POLinkParameter::~POLinkParameter() { endOfLife("POLinkParameter"); }

bool POLinkParameter::addMember(const std::string& path, ParameterBase* enable, ParameterBase* stored)
{
    if (ownDevice_.empty())
        if (Device* d = device())
            ownDevice_ = d->getDeviceName();
    ModelPath key = keyOf(path);
    if (members_.count(key) != 0)
        return false;
    ParameterLinkMember& member = members_[key];
    member.enable = enable;
    member.stored = stored;
    if (isLocal(key))
        watch(key);
    else if (IClientAdapter* a = adapter())
        a->requestDevice(key.device);
    return true;
}

bool POLinkParameter::setMode(std::int32_t number)
{
    const auto mode = static_cast<LinkMode>(number);
    if (mode == mode_)
        return true;
    // Every mode but Exact subscribes the members' positions: between two
    // of them the subscriptions hold.
    const bool keep = mode >= LinkMode::Soft && mode_ >= LinkMode::Soft;
    mode_ = mode;
    if (keep)
        return true;
    for (auto& [key, member] : members_) {
        member.state = LinkMemberState::Idle;
        member.client.reset();
    }
    OnDeviceDiscoveryService(true);
    return true;
}

void POLinkParameter::initializeLink()
{
    if (initialised_)
        return;
    beginInitialize();
    if (hasAttribute("Type"))
        mode_ = static_cast<LinkMode>(attributeAsInt(getAttributeId("Type")));
    if (hasAttribute("Parameters")) {
        const MDString list = attributeAsList(getAttributeId("Parameters"));
        int i = 0;
        for (const std::string& text : list) {
            ++i;
            const ModelPath key = keyOf(text);
            ParameterLinkMember& member = members_[key];
            member.enable = ownParameter("EnableParam" + std::to_string(i), true);
            member.stored = ownParameter("StoredValue" + std::to_string(i), true);
            if (!isLocal(key))
                continue;
            ParameterBase* parameter = nullptr;
            try {
                parameter = &resolveLocal(key);
            } catch (const BadParameterException&) {
                throw LinkParameterNotFound(getName(), text);
            } catch (const ConsoleException&) {
                throw LinkParameterNotFound(getName(), text);
            }
            QuintrelParameterInfo info;
            resolver_->describeParameter(*parameter, info);
            if (mode_ != LinkMode::Exact && !numericType(info.type))
                throw LinkInvalidParamType(getName(), text, linkModeName(static_cast<std::int32_t>(mode_)));
            if (mode_ == LinkMode::Soft)
                writeStoredValue(member, normalizedOf(*parameter));
        }
    }
    watchLocal(members_);
    if (getSafeMode() == 0)
        registerEventHandler();
    initialised_ = true;
}

void POLinkParameter::writeStoredValue(ParameterLinkMember& member, double x)
{
    if (member.stored != nullptr)
        member.stored->setFromNormalized(x, kAdministratorAddress, {.notify = true});
}

bool POLinkParameter::radioRefuses(double x) const
{
    return (mode_ == LinkMode::Radio_1_on && x == 0.0) || (mode_ == LinkMode::Radio_1_off && x == 1.0);
}

void POLinkParameter::onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter,
                                               bool changed, const GlobalAddress& address)
{
    if (!changed || !followsChanges(address, false))
        return;
    const auto found = memberOf(device, object, parameter);
    if (found == members_.end())
        return;
    const ModelPath& key = found->first;
    const double x = normalizedOf(parameter);
    if (isOn(enable_) && isOn(found->second.enable)) {
        if (radioRefuses(x)) {
            parameter.setFromNormalized(mode_ == LinkMode::Radio_1_on ? 1.0 : 0.0, own_, {.notify = true});
            return;
        }
        propagate(key, valueOf(parameter), x);
    } else if (mode_ == LinkMode::Soft) {
        writeStoredValue(found->second, x);
    }
}

void POLinkParameter::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (!followsChanges(own_, true))
        return;
    const ModelPath key(path);
    const auto found = members_.find(key);
    if (found == members_.end())
        return;
    ParameterLinkMember& member = found->second;
    if (member.state != LinkMemberState::Linked || !subscribed(member.client, format) || !(value.value != member.last))
        return;
    const double x = value.value.toDouble();
    if (isOn(enable_) && isOn(member.enable)) {
        if (radioRefuses(x)) {
            const double back = mode_ == LinkMode::Radio_1_on ? 1.0 : 0.0;
            member.client->set(kNorm, ValueWithMembers(AnyValue(back)));
            member.last = AnyValue(back);
            return;
        }
        propagate(key, value.value, x);
    } else if (mode_ == LinkMode::Soft) {
        writeStoredValue(member, x);
    }
}

void POLinkParameter::propagate(const ModelPath& source, const AnyValue& value, double x)
{
    const auto from = members_.find(source);
    const double s =
        from != members_.end() && from->second.stored != nullptr ? normalizedOf(*from->second.stored) : 0.0;
    PropagationPass::handOn(this, [this, source, value, x, s, walk = MemberWalk<Members>()]() mutable {
        const auto it = walk.next(members_);
        if (it == members_.end())
            return false;
        auto& [key, member] = *it;
        if (key == source || !isOn(member.enable))
            return true;
        // What the mode asks of this target: a value, a position, or nothing.
        double position = 0.0;
        bool exact = false;
        switch (mode_) {
        case LinkMode::Exact:
            exact = true;
            break;
        case LinkMode::Soft:
            position = x - s + (member.stored != nullptr ? normalizedOf(*member.stored) : 0.0);
            break;
        case LinkMode::Radio_1_on:
        case LinkMode::Radio_1or0_on:
            if (x != 1.0)
                return true;
            position = 0.0;
            break;
        case LinkMode::Radio_1_off:
        case LinkMode::Radio_1or0_off:
            if (x != 0.0)
                return true;
            position = 1.0;
            break;
        default:
            return true;
        }
        writeTarget(key, member, exact, value, position);
        return true;
    });
}

void POLinkParameter::OnSetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    confirmSet(members_, path, value);
}

void POLinkParameter::OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    const auto found = members_.find(ModelPath(path));
    if (found == members_.end())
        return;
    ParameterLinkMember& member = found->second;
    if (member.state != LinkMemberState::Subscribing || !subscribed(member.client, format))
        return;
    if (mode_ == LinkMode::Soft)
        writeStoredValue(member, value.value.toDouble());
    member.state = LinkMemberState::Linked;
}

void POLinkParameter::OnDeviceDiscovery(const std::string& device, bool found)
{
    if (!found)
        return;
    subscribeDevice(members_, device, adapter(), [this] {
        if (mode_ == LinkMode::Exact)
            return kVariant;
        return mode_ >= LinkMode::Soft && mode_ <= LinkMode::Radio_1or0_off ? kNorm : -1;
    });
}


// ---- POLinkUnidirectional -------------------------------------------------

POLinkUnidirectional::POLinkUnidirectional(std::string classId) : LinkNodeWith(std::move(classId)) {}

POLinkUnidirectional::POLinkUnidirectional(std::uint32_t id, std::string classId, const std::string& name)
    : LinkNodeWith(id, std::move(classId), name)
{
}

POLinkUnidirectional::~POLinkUnidirectional() { endOfLife("POLinkUnidirectional"); }

bool POLinkUnidirectional::numericOf(const ModelPath& key)
{
    QuintrelParameterInfo info;
    resolver_->describeParameter(resolveLocal(key), info);
    return numericType(info.type);
}

bool POLinkUnidirectional::addMember(const std::string& path, ParameterBase* enable, bool input)
{
    if (ownDevice_.empty())
        if (Device* d = device())
            ownDevice_ = d->getDeviceName();
    const ModelPath key = keyOf(path);
    if (members_.count(key) != 0)
        return false;
    OneWayLinkMember& member = members_[key];
    member.enable = enable;
    member.input = input;
    if (isLocal(key)) {
        watch(key);
        if (resolver_)
            member.numeric = numericOf(key);
    } else if (IClientAdapter* a = adapter()) {
        a->requestDevice(key.device);
    }
    return true;
}

bool POLinkUnidirectional::setMode(std::int32_t number)
{
    mode_ = static_cast<LinkMode>(number);
    return true;
}

std::string POLinkUnidirectional::stringAttribute(std::uint16_t id) const
{
    return getAttribute(id).getValue().as<MString>();
}

void POLinkUnidirectional::initializeLink()
{
    if (initialised_)
        return;
    beginInitialize();
    if (hasAttribute("Type"))
        mode_ = static_cast<LinkMode>(attributeAsInt(getAttributeId("Type")));
    if (hasAttribute("InputParameter")) {
        const std::string text = stringAttribute(getAttributeId("InputParameter"));
        const ModelPath key = keyOf(text);
        OneWayLinkMember& member = members_[key];
        member.input = true;
        if (isLocal(key)) {
            try {
                member.numeric = numericOf(key);
            } catch (const BadParameterException&) {
                throw LinkParameterNotFound(getName(), text);
            } catch (const ConsoleException&) {
                throw LinkParameterNotFound(getName(), text);
            }
        }
    }
    if (hasAttribute("OutputParameters")) {
        const MDString list = attributeAsList(getAttributeId("OutputParameters"));
        int i = 0;
        for (const std::string& text : list) {
            ++i;
            members_[keyOf(text)].enable = ownParameter("EnableParam" + std::to_string(i), true);
        }
    }
    for (auto& [key, member] : members_) {
        if (!isLocal(key))
            continue;
        try {
            member.numeric = numericOf(key);
        } catch (const BadParameterException&) {
            throw LinkParameterNotFound(getName(), key.toString());
        } catch (const ConsoleException&) {
            throw LinkParameterNotFound(getName(), key.toString());
        }
    }
    watchLocal(members_);
    registerEventHandler();
    initialised_ = true;
}

void POLinkUnidirectional::onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter,
                                                    bool, const GlobalAddress& address)
{
    if (!followsChanges(address, false))
        return;
    const auto found = memberOf(device, object, parameter);
    if (found == members_.end())
        return;
    propagate(found->first, valueOf(parameter), normalizedOf(parameter));
}

void POLinkUnidirectional::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (!followsChanges(own_, true))
        return;
    const ModelPath key(path);
    const auto found = members_.find(key);
    if (found == members_.end())
        return;
    const OneWayLinkMember& member = found->second;
    if (member.state != LinkMemberState::Linked || !subscribed(member.client, format) || !(value.value != member.last))
        return;
    propagate(key, value.value, value.value.toDouble());
}

void POLinkUnidirectional::propagate(const ModelPath& source, const AnyValue& value, double x)
{
    if (!isOn(enable_))
        return;
    const auto from = members_.find(source);
    if (from == members_.end())
        return;
    const OneWayLinkMember& src = from->second;
    if (!src.input && !(mode_ == LinkMode::Soft && isOn(src.enable)))
        return;
    const bool numeric = src.numeric;
    PropagationPass::handOn(this, [this, source, value, x, numeric, walk = MemberWalk<Members>()]() mutable {
        const auto it = walk.next(members_);
        if (it == members_.end())
            return false;
        auto& [key, member] = *it;
        if (key != source && !member.input && isOn(member.enable))
            writeTarget(key, member, !numeric, value, x);
        return true;
    });
}

void POLinkUnidirectional::OnSetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    confirmSet(members_, path, value);
}

void POLinkUnidirectional::OnSubscribeResponse(const std::string& path, std::int32_t format,
                                               const ValueWithMembers& value)
{
    const auto found = members_.find(ModelPath(path));
    if (found == members_.end())
        return;
    OneWayLinkMember& member = found->second;
    if (member.state != LinkMemberState::Subscribing || !subscribed(member.client, format))
        return;
    if (format == kVariant) {
        if (numericType(value.value.getType())) {
            // A number follows as a position, so an output of another range
            // moves in proportion.
            member.client->unsubscribe(kVariant);
            member.client->subscribe(kNorm);
            member.numeric = true;
            return;
        }
        member.state = LinkMemberState::Linked;
    } else if (format == kNorm) {
        member.state = LinkMemberState::Linked;
    }
}

void POLinkUnidirectional::OnDeviceDiscovery(const std::string& device, bool found)
{
    if (found)
        subscribeDevice(members_, device, adapter(), [] { return kVariant; });
}


// ---- POLinkObject ---------------------------------------------------------

POLinkObject::POLinkObject(std::string classId) : LinkNodeWith(std::move(classId)) {}

POLinkObject::POLinkObject(std::uint32_t id, std::string classId, const std::string& name)
    : LinkNodeWith(id, std::move(classId), name)
{
}

POLinkObject::~POLinkObject() { endOfLife("PO_LinkObject"); }

bool POLinkObject::addMember(const std::string& path, ParameterBase* enable)
{
    if (ownDevice_.empty())
        if (Device* d = device())
            ownDevice_ = d->getDeviceName();
    const ModelPath key = keyOf(path);
    if (members_.count(key) != 0)
        return false;
    members_[key].enable = enable;
    if (isLocal(key))
        watch(key);
    else if (IClientAdapter* a = adapter())
        a->requestDevice(key.device);
    return true;
}

void POLinkObject::initializeLink()
{
    if (initialised_)
        return;
    beginInitialize();
    if (hasAttribute("Objects")) {
        const MDString list = attributeAsList(getAttributeId("Objects"));
        int i = 0;
        for (const std::string& text : list) {
            ++i;
            const ModelPath key = keyOf(text);
            members_[key].enable = ownParameter("EnableParam" + std::to_string(i), true);
            if (!isLocal(key))
                continue;
            try {
                resolver_->findObject(key.toString(true));
            } catch (const BadParameterException&) {
                throw LinkObjectNotFound(getName(), text);
            } catch (const ConsoleException&) {
                throw LinkObjectNotFound(getName(), text);
            }
        }
    }
    watchLocal(members_);
    registerEventHandler();
    initialised_ = true;
}

POLinkObject::Members::iterator POLinkObject::memberAbove(const ModelPath& path)
{
    for (auto it = members_.begin(); it != members_.end(); ++it)
        if (it->first.isPrefixOf(path))
            return it;
    return members_.end();
}

void POLinkObject::onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool,
                                            const GlobalAddress& address)
{
    if (!followsChanges(address, false))
        return;
    const ModelPath full = keyOf(device, object, parameter);
    // Nested linked objects each propagate.
    std::vector<std::pair<ModelPath, ModelPath>> sources;
    for (const auto& [key, member] : members_) {
        ModelPath relative;
        if (key.isPrefixOf(full, relative))
            sources.emplace_back(key, relative);
    }
    if (sources.empty())
        return;
    const AnyValue value = valueOf(parameter);
    for (const auto& [key, relative] : sources)
        propagate(key, relative, value);
}

void POLinkObject::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (!followsChanges(own_, true))
        return;
    const ModelPath published(path);
    const auto found = memberAbove(published);
    if (found == members_.end())
        return;
    ObjectLinkMember& member = found->second;
    if (member.state != LinkMemberState::Linked || format != kVariant)
        return;
    ModelPath relative;
    found->first.isPrefixOf(published, relative);
    const auto written = member.written.find(published);
    if (written != member.written.end() && (written->second.pending || !(value.value != written->second.confirmed)))
        return;
    const ModelPath source = found->first;
    propagate(source, relative, value.value);
}

void POLinkObject::propagate(const ModelPath& source, const ModelPath& relative, const AnyValue& value)
{
    if (!takesPart(enable_))
        return;
    PropagationPass::handOn(this, [this, source, relative, value, walk = MemberWalk<Members>()]() mutable {
        const auto it = walk.next(members_);
        if (it == members_.end())
            return false;
        auto& [key, member] = *it;
        if (key == source || !takesPart(member.enable))
            return true;
        ModelPath target = key;
        appendSegments(target, relative);
        if (isLocal(key)) {
            // A member that holds the value already is not written: with
            // many links over the same objects, a write that changes nothing
            // would only set every other link going again.
            if (ParameterBase* p = findLocal(target); p && valueOf(*p) != value && PropagationPass::claim(*p))
                p->setFromAnyValue(value, own_, {.notify = true});
            return true;
        }
        if (member.client && member.state == LinkMemberState::Linked) {
            member.client->client().set(target.toString(), kVariant, ValueWithMembers(value));
            member.written[target] = WrittenValue{};
        }
        return true;
    });
}

void POLinkObject::OnSetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    const ModelPath target(path);
    const auto found = memberAbove(target);
    if (found == members_.end())
        return;
    const auto written = found->second.written.find(target);
    if (written != found->second.written.end() && written->second.pending)
        written->second = WrittenValue{false, value.value};
}

void POLinkObject::OnSubscribeResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    const ModelPath response(path);
    const auto exact = members_.find(response);
    if (exact != members_.end()) {
        if (exact->second.state == LinkMemberState::Subscribing)
            exact->second.state = LinkMemberState::Linked;
        return;
    }
    if (value.members.empty())
        return;
    ModelPath below = response;
    below.segments.push_back(value.members.begin()->first);
    for (auto it = members_.lower_bound(response); it != members_.end(); ++it) {
        if (it->first.isPrefixOf(below) && it->second.state == LinkMemberState::Subscribing) {
            it->second.state = LinkMemberState::Linked;
            return;
        }
    }
}

void POLinkObject::OnDeviceDiscovery(const std::string& device, bool found)
{
    if (found)
        subscribeDevice(members_, device, adapter(), [] { return kVariant; });
}


// ---- registration ---------------------------------------------------------

void registerLinkTypes(LibContext* context)
{
    new ModelObjectCreator<POLinkObject>(context, POLinkObject::kTypeId);
    new ModelObjectCreator<POLinkParameter>(context, POLinkParameter::kTypeId);
    new ModelObjectCreator<POLinkUnidirectional>(context, POLinkUnidirectional::kTypeId);
}

} // namespace XModel
