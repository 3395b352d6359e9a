#pragma once

#include "Structure/Object/ListenerRegistry.h"
#include "Stream/MemoryStream.h"
#include "Host/ZorvaInterComAccess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class ModelObject;

// One holder of a device's change callbacks to the host. A device-level
// holder hears of the changes of every object below the device's top
// object; an object holder only of its watched object's own changes, and
// follows that object when its parent builds it again (the new object of
// the same path or id becomes the watched one).
//
// Each change is handed to the host as a record the host then owns. An
// exception while a record is built is logged on "CirrovaneCallback" and
// the host is not called; nothing is thrown into the code that changed the
// model.
//
// Thread contract: created, changed and destroyed by exports holding the
// device's lock; called by the model under the same lock.
class CirrovaneCallback {
public:
    // A device-level holder.
    explicit CirrovaneCallback(std::int32_t handle);
    // An object holder of the top object's tree; listens at once for the
    // kinds whose callback is set, and for the rebuilding of objects.
    CirrovaneCallback(std::int32_t handle, ModelObject& top, ModelObject& watched, HostChangeCallback attribute,
                      HostChangeCallback parameter, HostChangeCallback parameterAttribute, bool descriptor);
    // Removes its listeners while the device still exists.
    ~CirrovaneCallback();
    CirrovaneCallback(const CirrovaneCallback&) = delete;
    CirrovaneCallback& operator=(const CirrovaneCallback&) = delete;

    // Device-level registration: a callback listens on the top object (a
    // second one replaces the first), null stops the listener of its kind.
    void setAttributeChangeCallback(ModelObject& top, HostChangeCallback callback);
    void setParameterChangeCallback(ModelObject& top, HostChangeCallback callback);
    void setParameterAttributeChangeCallback(ModelObject& top, HostChangeCallback callback, bool descriptor);

    // The holder stays registered and calls nothing of that kind.
    void clearAttributeChangeCallback() { attribute_ = nullptr; }
    void clearParameterChangeCallback() { parameter_ = nullptr; }
    void clearParameterAttributeChangeCallback() { parameterAttribute_ = nullptr; }

    std::int32_t handle() const { return handle_; }
    const ModelObject* watched() const { return watched_; }

    // The attribute name of a parameter-attribute kind; null for the kinds
    // no host hears of (0, 1, 5 and those without a name).
    static const char* attributeNameOf(std::uint16_t kind);

private:
    void listenToAttributes(ModelObject& top);
    void listenToParameters(ModelObject& top);
    void listenToParameterAttributes(ModelObject& top);
    void listenToRebuilds(ModelObject& top);
    template <ObjectEvent E>
    void stopListening(ModelObject& top);
    bool hears(const ModelObject& changed) const;
    // The record is made by make(stream), which is given the stream to
    // write into if it needs one. The changed item's name is read only for
    // the log line of a failure.
    template <class Item, class Make>
    void deliver(HostChangeCallback callback, const char* what, const Item& item, Make&& make);

    std::int32_t handle_;
    ModelObject* top_ = nullptr;
    HostChangeCallback attribute_ = nullptr;
    HostChangeCallback parameter_ = nullptr;
    HostChangeCallback parameterAttribute_ = nullptr;
    bool descriptor_ = false;
    bool objectHolder_ = false;
    // The watched object, and the path that finds it again after a rebuild; null
    // while its rebuild is under way.
    ModelObject* watched_ = nullptr;
    std::string watchedPath_;
    // The stream a record is written into before it is copied out to the
    // host (a parameter record of the common shape is put straight into its
    // block instead), kept so that a run of changes allocates no stream of
    // its own; a record built while another is (a change made from inside a
    // read) gets a fresh one.
    MemoryStream recordStream_{256};
    bool writingRecord_ = false;
};

// The device-level holders, one per device handle, under a lock of their
// own. holder makes the handle's holder when it has none.
CirrovaneCallback& changeCallbackHolder(std::int32_t handle);
// The handle's holder and its listeners go.
void eraseChangeCallbacks(std::int32_t handle);

// The object holders of each device, in registration order, under a
// recursive lock of their own.
void addDeviceCallbackClient(std::int32_t handle, std::shared_ptr<CirrovaneCallback> holder);
std::vector<std::shared_ptr<CirrovaneCallback>> copyDeviceCallbackClients(std::int32_t handle);
// For device destruction: the handle's list goes.
void eraseDeviceCallbackClients(std::int32_t handle);

} // namespace XModel
