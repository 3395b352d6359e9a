#include "DeviceManager/ChangeCallbacks.h"

#include "Attributes/AttributeBase.h"
#include "DeviceManager/DeviceManager.h"
#include "Exceptions/XModelException.h"
#include "Host/HandleTables.h"
#include "Log/Log.h"
#include "Records/ModelAccessRecords.h"
#include "Structure/Object/ListenerRegistry.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"
#include "Host/XData.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace XModel {

namespace {

constexpr auto kAttribute = ObjectEvent::ChildAttributeChanged;
constexpr auto kParameter = ObjectEvent::ChildParameterChanged;
constexpr auto kParameterAttribute = ObjectEvent::ChildParameterAttributeChanged;

// The record maker of deliver for a record that `write` writes into the
// stream it is given, then copied out.
template <class Write>
auto copiedOut(Write write)
{
    return [write](MemoryStream& stream) { return Interop::payloadResult(stream, write); };
}

ListenerRegistry& registryOf(ModelObject& top)
{
    ModelRoot* root = top.getRoot();
    if (root == nullptr)
        throw XModelException("Object outside a model tree");
    return root->listeners();
}

} // namespace

CirrovaneCallback::CirrovaneCallback(std::int32_t handle) : handle_(handle) {}

CirrovaneCallback::CirrovaneCallback(std::int32_t handle, ModelObject& top, ModelObject& watched,
                                     HostChangeCallback attribute, HostChangeCallback parameter,
                                     HostChangeCallback parameterAttribute, bool descriptor)
    : handle_(handle), top_(&top), attribute_(attribute), parameter_(parameter),
      parameterAttribute_(parameterAttribute), descriptor_(descriptor), objectHolder_(true), watched_(&watched),
      watchedPath_(watched.getPath())
{
    if (attribute_ != nullptr)
        listenToAttributes(top);
    if (parameter_ != nullptr)
        listenToParameters(top);
    if (parameterAttribute_ != nullptr)
        listenToParameterAttributes(top);
    listenToRebuilds(top);
}

CirrovaneCallback::~CirrovaneCallback()
{
    if (top_ == nullptr)
        return;
    // Only while the device (and with it the listener table) still exists.
    ICDevice* device = DeviceManager::instance().getDevice(handle_);
    if (device == nullptr)
        return;
    ListenerRegistry& registry = device->listeners();
    registry.remove<kAttribute>(top_, this);
    registry.remove<kParameter>(top_, this);
    registry.remove<kParameterAttribute>(top_, this);
    registry.remove<ObjectEvent::ObjectModifying>(top_, this);
    registry.remove<ObjectEvent::ObjectModified>(top_, this);
    registry.remove<ObjectEvent::ObjectAdded>(top_, this);
}

const char* CirrovaneCallback::attributeNameOf(std::uint16_t kind)
{
    switch (kind) {
    case 2:
        return "StepSize";
    case 3:
        return "Min";
    case 4:
        return "Max";
    case 6:
    case 0xFFFF:
        return "Flags";
    case 7:
        return "Default";
    default:
        return nullptr;
    }
}

bool CirrovaneCallback::hears(const ModelObject& changed) const
{
    return !objectHolder_ || &changed == watched_;
}

template <class Item, class Make>
void CirrovaneCallback::deliver(HostChangeCallback callback, const char* what, const Item& item, Make&& make)
{
    XData* record = nullptr;
    try {
        if (writingRecord_) {
            MemoryStream fresh(100);
            record = make(fresh);
        } else {
            writingRecord_ = true;
            struct Done {
                bool& flag;
                ~Done() { flag = false; }
            } done{writingRecord_};
            record = make(recordStream_);
        }
    } catch (const std::exception& error) {
        Log::globalMessage(Log::Error, "CirrovaneCallback").stream()
            << what << ": handle: " << handle_ << ", name: " << item.getName() << ", exception: " << error.what();
        return;
    } catch (...) {
        Log::globalMessage(Log::Error, "CirrovaneCallback").stream()
            << what << ": handle: " << handle_ << ", name: " << item.getName() << ", exception: unknown exception";
        return;
    }
    if (record != nullptr)
        callback(handle_, record);
}

void CirrovaneCallback::listenToAttributes(ModelObject& top)
{
    top_ = &top;
    registryOf(top).add<kAttribute>(top, this, [this](ModelObject& object, AttributeBase& attribute,
                                                      const GlobalAddress&) {
        if (attribute_ == nullptr || !hears(object))
            return;
        deliver(attribute_, "attribute change", attribute, copiedOut([&](MemoryStream& stream) {
                    Interop::writeAttributeOf(stream, attribute);
                }));
    });
}

void CirrovaneCallback::listenToParameters(ModelObject& top)
{
    top_ = &top;
    registryOf(top).add<kParameter>(top, this, [this](ModelObject& object, ParameterBase& parameter, bool,
                                                      const GlobalAddress&) {
        if (parameter_ == nullptr || !hears(object))
            return;
        deliver(parameter_, "parameter change", parameter,
                [&](MemoryStream& spare) { return Interop::parameterResultOf(parameter, spare); });
    });
}

void CirrovaneCallback::listenToParameterAttributes(ModelObject& top)
{
    top_ = &top;
    registryOf(top).add<kParameterAttribute>(
        top, this, [this](ModelObject& object, ParameterBase& parameter, std::uint16_t kind, const GlobalAddress&) {
            if (parameterAttribute_ == nullptr || !hears(object))
                return;
            const char* name = attributeNameOf(kind);
            if (name == nullptr)
                return;
            if (DeviceManager::instance().getDevice(handle_) == nullptr)
                return;
            deliver(parameterAttribute_, "parameter attribute change", parameter,
                    copiedOut([&](MemoryStream& stream) {
                        if (descriptor_)
                            Interop::writeParameterAttributeNoticeOf(stream, parameter, name, object.getLibContext());
                        else
                            Interop::writeParameterAttributeOf(stream, parameter, name);
                    }));
        });
}

void CirrovaneCallback::listenToRebuilds(ModelObject& top)
{
    ListenerRegistry& registry = registryOf(top);
    registry.add<ObjectEvent::ObjectModifying>(top, this, [this](ModelObject* old) {
        if (old != nullptr && old == watched_) {
            watchedPath_ = old->getPath();
            watched_ = nullptr;
        }
    });
    // The rebuilt object is the one at the watched object's place, the same
    // path. Any other object added meanwhile is not it, even when it is
    // given the id the old object had.
    auto adopt = [this](ModelObject* added) {
        if (watched_ != nullptr || added == nullptr)
            return;
        if (added->getPath() == watchedPath_) {
            watched_ = added;
        }
    };
    registry.add<ObjectEvent::ObjectModified>(top, this, adopt);
    registry.add<ObjectEvent::ObjectAdded>(top, this, adopt);
}

template <ObjectEvent E>
void CirrovaneCallback::stopListening(ModelObject& top)
{
    // The earlier top object is only a key here: it may be gone already.
    ListenerRegistry& registry = registryOf(top);
    if (top_ != nullptr)
        registry.remove<E>(top_, this);
    registry.remove<E>(&top, this);
}

void CirrovaneCallback::setAttributeChangeCallback(ModelObject& top, HostChangeCallback callback)
{
    attribute_ = callback;
    if (callback == nullptr)
        stopListening<kAttribute>(top);
    else
        listenToAttributes(top);
}

void CirrovaneCallback::setParameterChangeCallback(ModelObject& top, HostChangeCallback callback)
{
    parameter_ = callback;
    if (callback == nullptr)
        stopListening<kParameter>(top);
    else
        listenToParameters(top);
}

void CirrovaneCallback::setParameterAttributeChangeCallback(ModelObject& top, HostChangeCallback callback,
                                                            bool descriptor)
{
    parameterAttribute_ = callback;
    descriptor_ = descriptor;
    if (callback == nullptr)
        stopListening<kParameterAttribute>(top);
    else
        listenToParameterAttributes(top);
}

namespace {

// Both registries outlive no device manager: each is made after it.
struct ChangeCallbackRegistry {
    ChangeCallbackRegistry() { DeviceManager::instance(); }
    std::mutex mutex;
    std::map<std::int32_t, std::unique_ptr<CirrovaneCallback>> holders;
};

ChangeCallbackRegistry& changeRegistry()
{
    static ChangeCallbackRegistry registry;
    return registry;
}

struct DeviceCallbackRegistry {
    DeviceCallbackRegistry() { DeviceManager::instance(); }
    std::recursive_mutex mutex;
    std::map<std::int32_t, std::vector<std::shared_ptr<CirrovaneCallback>>> clients;
};

DeviceCallbackRegistry& clientRegistry()
{
    static DeviceCallbackRegistry registry;
    return registry;
}

} // namespace

CirrovaneCallback& changeCallbackHolder(std::int32_t handle)
{
    ChangeCallbackRegistry& registry = changeRegistry();
    std::lock_guard held(registry.mutex);
    std::unique_ptr<CirrovaneCallback>& holder = registry.holders[handle];
    if (!holder)
        holder = std::make_unique<CirrovaneCallback>(handle);
    return *holder;
}

void eraseChangeCallbacks(std::int32_t handle)
{
    // Destroyed outside the registry's lock: the destructor looks the device
    // up in the device manager.
    ChangeCallbackRegistry& registry = changeRegistry();
    Interop::takeEntry(registry.mutex, registry.holders, handle).reset();
}

void addDeviceCallbackClient(std::int32_t handle, std::shared_ptr<CirrovaneCallback> holder)
{
    DeviceCallbackRegistry& registry = clientRegistry();
    std::lock_guard held(registry.mutex);
    registry.clients[handle].push_back(std::move(holder));
}

std::vector<std::shared_ptr<CirrovaneCallback>> copyDeviceCallbackClients(std::int32_t handle)
{
    DeviceCallbackRegistry& registry = clientRegistry();
    return Interop::findEntry(registry.mutex, registry.clients, handle);
}

void eraseDeviceCallbackClients(std::int32_t handle)
{
    DeviceCallbackRegistry& registry = clientRegistry();
    Interop::takeEntry(registry.mutex, registry.clients, handle).clear();
}

} // namespace XModel
