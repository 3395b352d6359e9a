#include "linking/LinkNode.h"

#include "Console/QuintrelPathUtils.h"
#include "Exceptions/ModelExceptions.h"
#include "Link/LinkAdapters.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Devices/ModelRoot.h"
#include "linking/LinkNodeInternal.h"
#include "linking/LinkingExceptions.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace XModel {
namespace {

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
        if ((parameters_.empty() && objects_.empty()) || linknode::PropagationPass::handingOn(parameter))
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
        linknode::PropagationPass::Change change(parameter);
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

ParameterBase* LinkNode::enableOf(int place) const { return ownParameter("EnableParam" + std::to_string(place), true); }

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

bool LinkNode::isOn(ParameterBase* parameter)
{
    return parameter != nullptr && linknode::normalizedOf(*parameter) == 1.0;
}

bool LinkNode::followsChanges(const GlobalAddress& address, bool publication) const
{
    if (!isBusinessLogicEnabled())
        return false;
    if (publication)
        return getSafeMode() == 0;
    return getSafeMode() != 1 && !(address == own_);
}

void LinkNode::initializeLink()
{
    if (initialised_)
        return;
    beginInitialize();
    if (LinkMode* mode = modeSetting(); mode != nullptr && hasAttribute("Type"))
        *mode = static_cast<LinkMode>(attributeAsInt(getAttributeId("Type")));
    readMembers();
    watchMembers();
    if (hearsClientEvents())
        registerEventHandler();
    initialised_ = true;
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
    linknode::PropagationPass::drop(this);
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

} // namespace XModel
