#include "DeviceManager/DeviceManager.h"

#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"

namespace XModel {

namespace {

// The file a located refusal of the manager names.
constexpr const char* kSourceFile = "xModelInterCom/src/DeviceManager/DeviceManager.cpp";

[[noreturn]] void throwLocated(XModelException e, unsigned line)
{
    e.appendLocation(kSourceFile, line);
    throw e;
}

} // namespace

DeviceManager& DeviceManager::instance()
{
    static DeviceManager manager;
    return manager;
}

DeviceManager::~DeviceManager() = default;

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

ICDevice* DeviceManager::getDevice(std::int32_t device)
{
    auto held = lock();
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : it->second.get();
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
    contexts_[handle] = ContextEntry{{}, context};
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
    readInto(context, readers_.designFile, "design file", path);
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
    devices_[handle] = std::move(device);
}

bool DeviceManager::removeDevice(std::int32_t device)
{
    std::unique_lock stripeLock(stripe(device));
    std::unique_ptr<ICDevice> removed;
    {
        auto held = lock();
        auto it = devices_.find(device);
        if (it == devices_.end())
            return false;
        const std::int32_t context = contextOfDevice(device);
        auto entry = contexts_.find(context);
        if (entry != contexts_.end())
            std::erase_if(entry->second.deviceNames, [&](const auto& named) { return named.second == device; });
        deviceContexts_.erase(device);
        removed = std::move(it->second);
        devices_.erase(it);
    }
    // Out of the tables, so no new lookup finds it; its own mutex is taken
    // once to wait for a worker still inside it, and let go before the
    // device (which owns the mutex) is destroyed.
    { std::lock_guard deviceLock(removed->mutex()); }
    removed.reset();
    return true;
}

DeviceLock lockDevice(std::int32_t handle)
{
    DeviceManager& manager = DeviceManager::instance();
    std::unique_lock stripe(manager.stripe(handle));
    ICDevice* device = manager.getDevice(handle);
    if (device == nullptr)
        return DeviceLock(nullptr, handle, std::move(stripe), {});
    std::unique_lock deviceLock(device->mutex());
    return DeviceLock(device, handle, std::move(stripe), std::move(deviceLock));
}

} // namespace XModel
