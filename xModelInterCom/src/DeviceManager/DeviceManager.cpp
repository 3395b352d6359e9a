#include "DeviceManager/DeviceManager.h"

#include "DeviceManager/ChangeCallbacks.h"
#include "Console/QuintrelConsole.h"
#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Host/ApiStatements.h"
#include "Host/HostRequest.h"
#include "DeviceLink/ClientFileTransfer.h"
#include "DeviceManager/LinkQueues.h"
#include "DeviceLink/SimulationClientAdapter.h"
#include "DeviceLink/SimulationServerAdapter.h"
#include "Link/XModelDeviceQueue.h"
#include "Storage/MemDataBlockProvider.h"
#include "Structure/Classes/ClassRegistry.h"
#include "ModelInterface/ModelInterface.h"
#include "CompilerSurface/BlockNames.h"

#include <algorithm>

namespace XModel {

namespace {

// The file a located refusal of the manager names.
constexpr const char* kSourceFile = "xModelInterCom/src/DeviceManager/DeviceManager.cpp";

[[noreturn]] void throwLocated(XModelException e, unsigned line)
{
    e.appendLocation(kSourceFile, line);
    throw e;
}

// The mutex of the device of the manager that holds the abstraction's
// processing object: responses of its services are applied under the lock
// the device's worker and its exports hold. Null for an abstraction of
// another kind of device, or of none.
std::recursive_mutex* deviceMutexOf(const DeviceAbstraction& da)
{
    const auto* po = dynamic_cast<const ModelObject*>(da.parentOrNull());
    auto* device = po != nullptr ? dynamic_cast<ICDevice*>(po->getRoot()) : nullptr;
    return device != nullptr ? &device->mutex() : nullptr;
}

} // namespace

DeviceManager& DeviceManager::instance()
{
    static DeviceManager manager;
    return manager;
}

DeviceManager::~DeviceManager() = default;

DeviceManager::DeviceEntry::DeviceEntry() = default;
DeviceManager::DeviceEntry::~DeviceEntry()
{
    // The queue's worker serves the device: it goes first. Then the device;
    // the console goes last, having let go of what it held on the device
    // (subscriptions and pending reads) while the device still existed.
    queue.reset();
    if (console)
        console->dropCallbacks();
    // A begun activation's old tree goes while the device it came from is
    // still there, as a replaced tree does.
    if (begun) {
        for (const std::unique_ptr<ModelObject>& old : begun->before.children)
            old->onModelPruningBegin();
        begun.reset();
    }
    device.reset();
    console.reset();
}
DeviceManager::DeviceEntry::DeviceEntry(DeviceEntry&&) noexcept = default;
DeviceManager::DeviceEntry& DeviceManager::DeviceEntry::operator=(DeviceEntry&&) noexcept = default;

std::uint32_t DeviceManager::optionsWord(std::uint32_t flags, std::uint32_t base)
{
    std::uint32_t options = 0;
    if ((flags & KeepOutOptions0021) == 0)
        options |= 0x0021;
    if ((flags & KeepOutOptions00C0) == 0)
        options |= 0x00C0;
    if ((flags & KeepOutBaseOptions) == 0)
        options |= base;
    return options;
}

std::int32_t DeviceManager::issue(std::uint32_t& counter)
{
    ++counter;
    if (counter == 0)
        ++counter;
    return static_cast<std::int32_t>(counter);
}

void DeviceManager::setDeviceFactory(IDeviceFactory* factory)
{
    auto held = lock();
    deviceFactory_ = factory;
}

IDeviceFactory* DeviceManager::deviceFactory() const
{
    auto held = lock();
    return deviceFactory_;
}

DeviceManager::ContextInitializer DeviceManager::contextInitializer() const
{
    auto held = lock();
    return contextInitializer_;
}

void DeviceManager::setContextInitializer(ContextInitializer initializer)
{
    auto held = lock();
    contextInitializer_ = std::move(initializer);
}

void DeviceManager::setClassReaders(ClassReaders readers)
{
    auto held = lock();
    readers_ = std::move(readers);
}

std::unique_ptr<ICDevice> DeviceManager::newDevice(LibContext* context, std::int32_t handle,
                                                   const std::string& className, const std::string& name,
                                                   std::int32_t hostHandle)
{
    auto held = lock();
    if (deviceFactory_ != nullptr)
        return deviceFactory_->create(context, handle, className, name, hostHandle);
    return std::make_unique<ICDevice>(context, handle, className, name, hostHandle);
}

std::shared_ptr<LibContext> DeviceManager::getContext(std::int32_t context)
{
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end())
        throwLocated(XModelException("Context not found"), __LINE__);
    return it->second.context;
}

bool DeviceManager::hasContext(std::int32_t context)
{
    auto held = lock();
    return contexts_.count(context) != 0;
}

std::int32_t DeviceManager::contextOfDevice(std::int32_t device)
{
    auto held = lock();
    auto it = deviceContexts_.find(device);
    return it == deviceContexts_.end() ? 0 : it->second;
}

template <class T>
T* DeviceManager::entryPart(std::int32_t device, std::unique_ptr<T> DeviceEntry::*part)
{
    auto held = lock();
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : (it->second.*part).get();
}

ICDevice* DeviceManager::getDevice(std::int32_t device)
{
    return entryPart(device, &DeviceEntry::device);
}

LibContext* DeviceManager::getDeviceContext(std::int32_t device)
{
    auto held = lock();
    ICDevice* found = getDevice(device);
    return found == nullptr ? nullptr : found->getLibContext();
}

std::int32_t DeviceManager::nextDeviceHandle()
{
    auto held = lock();
    return issue(lastDevice_);
}

std::int32_t DeviceManager::createContext(std::int32_t parent)
{
    auto held = lock();
    // Issued first: a failing creation still uses its handle up.
    const std::int32_t handle = issue(lastContext_);
    std::shared_ptr<LibContext> context;
    if (parent != 0) {
        auto it = contexts_.find(parent);
        if (it == contexts_.end())
            throwLocated(XModelException("Parent context not found: ") << parent, __LINE__);
        context = std::make_shared<LibContext>(nullptr, it->second.context);
    } else {
        context = std::make_shared<LibContext>();
    }
    contexts_[handle] = ContextEntry{{}, context, {}};
    // Set before any device of the context is made, and never again.
    context->responseLockProvider = deviceMutexOf;
    try {
        context->initialize();
        context->controlLawRegistry().registerBuiltInLaws(context.get());
        ContextInitializer initializer = contextInitializer_;
        initializer(context.get());
    } catch (...) {
        // A context that could not be set up is not left half-made in the
        // table.
        contexts_.erase(handle);
        context->shutdown();
        throw;
    }
    return handle;
}

void DeviceManager::destroyContext(std::int32_t context)
{
    // Devices go first, each removed without the global lock held so that
    // the stripe lock can come before it.
    for (;;) {
        std::int32_t next = 0;
        {
            auto held = lock();
            auto it = contexts_.find(context);
            if (it == contexts_.end())
                return;
            if (it->second.deviceNames.empty())
                break;
            next = it->second.deviceNames.begin()->second;
        }
        if (!removeDevice(next)) {
            // A name without its device: drop the name so the loop ends.
            auto held = lock();
            auto it = contexts_.find(context);
            if (it != contexts_.end())
                std::erase_if(it->second.deviceNames, [&](const auto& entry) { return entry.second == next; });
        }
    }
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end())
        return;
    it->second.context->shutdown();
    ContextEntry entry = std::move(it->second);
    contexts_.erase(it);
    entry.context.reset();
}

std::int32_t DeviceManager::findSibling(std::int32_t device, const std::string& name)
{
    auto held = lock();
    const std::int32_t context = contextOfDevice(device);
    auto entry = contexts_.find(context);
    if (entry == contexts_.end())
        return 0;
    auto found = entry->second.deviceNames.find(name);
    return found == entry->second.deviceNames.end() ? 0 : found->second;
}

template <class Reader, class... Arguments>
void DeviceManager::readInto(std::int32_t context, const Reader& reader, const char* missing,
                             const Arguments&... arguments)
{
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end())
        return;
    if (!reader)
        throwLocated(XModelException(std::string("No ") + missing + " reader registered"), __LINE__);
    reader(*it->second.context, arguments...);
}

void DeviceManager::addClassFile(std::int32_t context, const std::string& path, bool merge)
{
    readInto(context, readers_.classFile, "class file", path, merge);
}

std::string DeviceManager::addClassXml(std::int32_t context, const std::string& text, bool merge)
{
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end())
        throwLocated(XModelException("Context handle does not exist ") << context, __LINE__);
    if (!readers_.classXml)
        throwLocated(XModelException("No class XML reader registered"), __LINE__);
    return readers_.classXml(*it->second.context, text, merge);
}

void DeviceManager::addDesignFile(std::int32_t context, const std::string& path)
{
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end())
        return;
    if (!readers_.designFile)
        throwLocated(XModelException("No design file reader registered"), __LINE__);
    readers_.designFile(*it->second.context, path, it->second.designs);
}

void DeviceManager::insertDevice(std::int32_t context, std::unique_ptr<ICDevice> device, std::int32_t handle)
{
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end())
        throwLocated(XModelException("Context not found"), __LINE__);
    const std::string& name = device->getDeviceName();
    if (it->second.deviceNames.count(name) != 0)
        throwLocated(XModelException("Device name already in use in its context: ") << name, __LINE__);
    if (devices_.count(handle) != 0)
        throwLocated(XModelException("Device handle already in use: ") << handle, __LINE__);
    it->second.deviceNames[name] = handle;
    deviceContexts_[handle] = context;
    devices_[handle].device = std::move(device);
}

std::int32_t DeviceManager::createDevice(std::int32_t context, const std::string& name, const std::string& className,
                                         std::int32_t tickMs)
{
    auto held = lock();
    auto it = contexts_.find(context);
    if (it == contexts_.end() || it->second.deviceNames.count(name) != 0)
        return 0;
    const std::int32_t handle = nextDeviceHandle();
    DeviceEntry entry;
    entry.device = newDevice(it->second.context.get(), handle, className, name, handle);
    warnOfUnknownClass(classRegistryOf(*it->second.context), className, "the top object of device '" + name + "'");
    entry.queue = std::make_unique<XModelDeviceQueue>(entry.device.get(), tickMs);
    auto client = std::make_unique<SimulationClientAdapter>(*entry.device, handle);
    client->setTransferStarter(
        fileTransferStarter(handle, [device = entry.device.get()] { return device->dataBlockStore(); }));
    entry.device->setClientAdapter(std::move(client));
    entry.device->setServerAdapter(std::make_unique<SimulationServerAdapter>(*entry.device, handle));
    entry.device->setDataBlockStore(std::make_unique<MemDataBlockProvider>());
    entry.device->rename(name);
    deviceCreated(*entry.device);
    it->second.deviceNames[name] = handle;
    deviceContexts_[handle] = context;
    registerDeviceQueue(handle, entry.queue.get());
    devices_[handle] = std::move(entry);
    return handle;
}

void DeviceManager::setRemovalTimeout(std::chrono::milliseconds limit)
{
    auto held = lock();
    removalTimeout_ = limit;
}

bool DeviceManager::setDeviceName(std::int32_t device, const std::string& oldName, const std::string& newName)
{
    auto held = lock();
    auto entry = contexts_.find(contextOfDevice(device));
    auto found = devices_.find(device);
    if (entry == contexts_.end() || found == devices_.end())
        return false;
    auto& names = entry->second.deviceNames;
    auto old = names.find(oldName);
    if (old == names.end() || old->second != device)
        return false;
    if (oldName == newName)
        return true;
    if (names.count(newName) != 0)
        return false;
    found->second.device->rename(newName);
    names.erase(old);
    names[newName] = device;
    return true;
}

XModelDeviceQueue* DeviceManager::deviceQueue(std::int32_t device)
{
    return entryPart(device, &DeviceEntry::queue);
}

QuintrelConsole* DeviceManager::deviceConsole(std::int32_t device)
{
    return entryPart(device, &DeviceEntry::console);
}

void DeviceManager::setClientsActive(std::int32_t device, bool active)
{
    DeviceLock locked = lockDevice(device);
    if (!locked)
        return;
    if (SimulationClientAdapter* client = locked.device()->simulationClient())
        client->notifyDiscoveryService(active);
}

bool DeviceManager::startWorker(std::int32_t device)
{
    auto held = lock();
    XModelDeviceQueue* queue = deviceQueue(device);
    if (queue == nullptr)
        return false;
    queue->startWorker();
    return true;
}

namespace {

std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

void DeviceManager::completeBuild(ICDevice& device)
{
    device.completeActivation();
    ModelObject& root = device.getRootObject();
    root.createBindingsRecursive(true);
    root.enableDeviceAbstractions(true);
}

std::unique_ptr<DeviceManager::BegunActivation> DeviceManager::takeBegun(std::int32_t handle)
{
    auto held = lock();
    auto it = devices_.find(handle);
    return it == devices_.end() ? nullptr : std::move(it->second.begun);
}

void DeviceManager::restoreTree(ICDevice& device, ModelObject::DetachedChildren before, bool wasEnabled)
{
    device.setBusinessLogicEnabled(false);
    device.onModelPruningBegin();
    device.removeAllChildren(false);
    device.attachChildren(std::move(before));
    device.setBusinessLogicEnabled(wasEnabled);
}

void DeviceManager::storeDesignText(ICDevice& device, const std::optional<std::string>& text)
{
    MemDataBlockProvider* store = device.dataBlockStore();
    if (store == nullptr)
        return;
    if (text)
        store->writeBlockFromString(dataBlockKeyDesignFile(), *text);
    else
        store->deleteDataBlock(dataBlockKeyDesignFile());
}

void DeviceManager::noteActivation(std::int32_t handle, const std::string& failure)
{
    auto held = lock();
    auto it = devices_.find(handle);
    if (it != devices_.end()) {
        it->second.activationFailure = failure;
        it->second.designStood = it->second.designStood || failure.empty();
    }
}

std::string DeviceManager::activationFailure(std::int32_t device)
{
    auto held = lock();
    auto it = devices_.find(device);
    return it == devices_.end() ? std::string() : it->second.activationFailure;
}

std::string DeviceManager::designAbsence(std::int32_t device)
{
    auto held = lock();
    auto it = devices_.find(device);
    if (it == devices_.end() || it->second.designStood)
        return {};
    const std::string& failure = it->second.activationFailure;
    return failure.empty() ? "the device holds no activated design"
                           : "the device holds no activated design, its activation failed: " + failure;
}

void DeviceManager::completeBegunActivation(std::int32_t handle, ICDevice& device)
{
    std::unique_ptr<BegunActivation> begun = takeBegun(handle);
    try {
        completeBuild(device);
    } catch (...) {
        if (begun) {
            restoreTree(device, std::move(begun->before), begun->wasEnabled);
            storeDesignText(device, begun->designFile);
        }
        const std::string why = currentExceptionText();
        noteActivation(handle, why);
        Log::globalMessage(Log::Error, "DeviceManager",
                           "Completing the activation of device '" + device.getDeviceName() +
                               "' failed, the device keeps what it had before it began: " + why);
        throw;
    }
    noteActivation(handle, {});
    if (begun) {
        for (const std::unique_ptr<ModelObject>& old : begun->before.children)
            old->onModelPruningBegin();
    }
}

void DeviceManager::enableBusinessLogic(ICDevice& device)
{
    device.getRootObject().setActive(true);
    device.setBusinessLogicEnabled(true);
}

void DeviceManager::buildInto(std::int32_t handle, ICDevice& device, DesignDeviceInstance& record,
                              std::uint32_t options, std::uint32_t flags)
{
    // A failed activation leaves the device as the call found it: the tree
    // it had waits out of the device, quiet but whole, until the new one
    // stands, and takes its place again when the build or its completion
    // throws. Half a design would answer the host in ways no caller expects: unclamped
    // sets, link records taken and never answered.
    // An activation begun and never completed gives way to this one: what
    // the device had before that begin is what this one replaces.
    if (std::unique_ptr<BegunActivation> begun = takeBegun(handle)) {
        restoreTree(device, std::move(begun->before), begun->wasEnabled);
        storeDesignText(device, begun->designFile);
    }
    const bool wasEnabled = device.isBusinessLogicEnabled();
    device.setBusinessLogicEnabled(false);
    ModelObject::DetachedChildren before = device.detachAllChildren();
    try {
        Configuration::buildObjects(record, device, options, false);
        if ((flags & Complete) != 0) {
            completeBuild(device);
            enableBusinessLogic(device);
        }
    } catch (...) {
        restoreTree(device, std::move(before), wasEnabled);
        const std::string why = currentExceptionText();
        noteActivation(handle, why);
        // The context's writers hear it too, not only the host's API log.
        Log::globalMessage(Log::Error, "DeviceManager",
                           "Activation of device '" + device.getDeviceName() + "' failed, the device keeps what it had: " +
                               why);
        throw;
    }
    noteActivation(handle, {});
    if ((flags & Complete) == 0) {
        // Kept until the completion stands, which may still fail.
        auto held = lock();
        auto it = devices_.find(handle);
        if (it != devices_.end()) {
            it->second.begun = std::make_unique<BegunActivation>();
            it->second.begun->before = std::move(before);
            it->second.begun->wasEnabled = wasEnabled;
            std::string text;
            if (MemDataBlockProvider* store = device.dataBlockStore();
                store && store->hasDataBlock(dataBlockKeyDesignFile()) &&
                store->readBlockToString(dataBlockKeyDesignFile(), text))
                it->second.begun->designFile = std::move(text);
        }
    }
    for (const std::unique_ptr<ModelObject>& old : before.children)
        old->onModelPruningBegin();
    before.children.clear();
    if ((flags & Complete) != 0)
        startWorker(handle);
    auto held = lock();
    auto it = devices_.find(handle);
    if (it != devices_.end() && !it->second.console) {
        it->second.console = std::make_unique<QuintrelConsole>(modelInterfaceOf(device), false);
        it->second.console->setOption8(true);
    }
}

void DeviceManager::activateDevice(std::int32_t handle, const std::string& configuration, std::uint32_t flags)
{
    DeviceLock locked = lockDevice(handle);
    if (!locked)
        throw Interop::invalidHandle();
    // A copy: the build may run for long, and the context's records must not
    // be held under the global lock meanwhile.
    DesignDeviceInstance record;
    {
        auto held = lock();
        auto entry = contexts_.find(contextOfDevice(handle));
        if (entry == contexts_.end())
            throw Interop::invalidHandle();
        const auto& designs = entry->second.designs;
        auto found = std::find_if(designs.begin(), designs.end(), [&](const DesignDeviceInstance& d) {
            return configuration.empty() || d.deviceName == configuration;
        });
        if (found == designs.end()) {
            noteActivation(handle, "No design record for the configuration: " + configuration);
            throwLocated(XModelException("No design record for the configuration: ") << configuration, __LINE__);
        }
        record = *found;
    }
    buildInto(handle, *locked.device(), record, optionsWord(flags, kDesignRecordBase), flags);
}

void DeviceManager::activateDesign(std::int32_t handle, const std::string& text, std::uint32_t flags)
{
    DeviceLock locked = lockDevice(handle);
    if (!locked)
        throw Interop::invalidHandle();
    ICDevice& device = *locked.device();
    std::function<void(LibContext&, const std::string&, std::vector<DesignDeviceInstance>&)> reader;
    {
        auto held = lock();
        reader = readers_.designXml;
    }
    if (!reader)
        throwLocated(XModelException("No design reader registered"), __LINE__);
    std::vector<DesignDeviceInstance> records;
    try {
        reader(*device.getLibContext(), text, records);
        if (records.empty())
            throwLocated(XModelException("The design has no device element"), __LINE__);
    } catch (...) {
        noteActivation(handle, currentExceptionText());
        throw;
    }
    buildInto(handle, device, records.front(), optionsWord(flags, kDesignTextBase), flags);
    storeDesignText(device, text);
}

bool DeviceManager::removeDevice(std::int32_t device)
{
    std::unique_lock stripeLock(stripe(device));
    XModelDeviceQueue* queue = nullptr;
    std::chrono::milliseconds limit{};
    {
        auto held = lock();
        auto it = devices_.find(device);
        if (it == devices_.end())
            return false;
        auto entry = contexts_.find(contextOfDevice(device));
        if (entry != contexts_.end())
            std::erase_if(entry->second.deviceNames, [&](const auto& named) { return named.second == device; });
        if (it->second.queue && it->second.queue->workerEverStarted())
            queue = it->second.queue.get();
        limit = removalTimeout_;
    }
    // The host closes the device's connections and answers with
    // "onCloseAll", which ends the worker. The queue stays registered and the
    // global lock free meanwhile, so that answer can be posted; a host that
    // does not answer in time, or a link that is off, has the worker stopped
    // here.
    if (queue != nullptr) {
        if (!enqueueHostRequestDeviceRemoved(device) || !queue->waitForStop(limit))
            queue->stop();
    }
    // The host's callbacks for the device go before the device does, under
    // the device's own mutex so no change on another thread meets them half
    // gone.
    std::recursive_mutex* ownMutex = nullptr;
    {
        auto held = lock();
        ownMutex = &devices_.at(device).device->mutex();
    }
    {
        std::lock_guard deviceLock(*ownMutex);
        eraseChangeCallbacks(device);
        eraseDeviceCallbackClients(device);
    }
    DeviceEntry removed;
    {
        auto held = lock();
        auto it = devices_.find(device);
        unregisterDeviceQueue(device);
        deviceContexts_.erase(device);
        std::erase_if(stripeOf(device).found, [&](const auto& found) { return found.first == device; });
        removed = std::move(it->second);
        devices_.erase(it);
    }
    // Out of the tables, so no new lookup finds it; destroying the queue
    // joins the worker, after which nothing else takes the device's mutex.
    removed.queue.reset();
    { std::lock_guard deviceLock(removed.device->mutex()); }
    return true;
}

// Defined before its one caller, which it is inlined into: the search of
// a stripe's few entries is most of a lookup, and the miss, which takes the
// global lock and grows the table, stays a call of its own.
inline ICDevice* DeviceManager::findUnderStripe(std::int32_t handle)
{
    auto& found = stripeOf(handle).found;
    for (const auto& [known, device] : found)
        if (known == handle)
            return device;
    return [&]() __attribute__((noinline)) {
        ICDevice* device = getDevice(handle);
        if (device != nullptr) {
            auto at = std::lower_bound(found.begin(), found.end(), handle,
                                       [](const auto& entry, std::int32_t key) { return entry.first < key; });
            found.emplace(at, handle, device);
        }
        return device;
    }();
}

DeviceLock lockDevice(std::int32_t handle)
{
    // The manager outlives every export; a reference made once spares each
    // lock the call that would make sure of it.
    static DeviceManager& manager = DeviceManager::instance();
    std::unique_lock stripe(manager.stripe(handle));
    ICDevice* device = manager.findUnderStripe(handle);
    if (device == nullptr)
        return DeviceLock(nullptr, handle, std::move(stripe), {});
    std::unique_lock deviceLock(device->mutex());
    return DeviceLock(device, handle, std::move(stripe), std::move(deviceLock));
}

} // namespace XModel
