#pragma once

#include "DeviceLink/ICDevice.h"
#include "Structure/Configurations/Configuration.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

class LibContext;
class QuintrelConsole;
class XModelDeviceQueue;
class DeviceLock;

// The process-wide owner of the C interface's handle tables: library
// contexts and devices, each named by a handle from a counter of its own
// (first 2, then one more each time, 0 skipped on wrap-around), and the
// factories registered when the library loads.
//
// Locks, and the one order every export and manager operation keeps (the
// device link and device exports take them the same way):
//   1. the stripe lock of a device handle (eight recursive mutexes, handle
//      AND 7), taken first by lockDevice and by device removal;
//   2. the global lock (recursive), taken by every manager operation for its
//      own duration: a lookup or a change of the tables;
//   3. the device's own recursive mutex, held by a DeviceLock and by the
//      device's worker around each message.
// The global lock is never held while waiting for a stripe or a device's
// mutex: lockDevice looks a device up under it (the first time only, see
// below) and lets go before it takes the device's mutex, device removal
// takes its stripe first and waits for the device's mutex outside it, and
// destroyContext lets go of it before each removal. So the global lock is always the innermost wait, and a thread
// holding a DeviceLock (or a worker holding its device) may call manager
// operations without any order of locks that could close a cycle.
//
// Each stripe also keeps the devices lockDevice has found under it, read and
// changed only with the stripe held: a handle found there is a device that
// is in the tables, so a lookup of a device already used takes no global
// lock. A handle enters it only at a lookup that found it in the tables
// (under the stripe, then the global lock: the order above), never at a
// creation, so creating a device takes no stripe; it leaves it in the
// removal, which holds the stripe from before its first lookup to after the
// device is out of every table, so no lockDevice can find a device being
// removed.
class DeviceManager {
public:
    using ContextInitializer = std::function<void(LibContext*)>;
    // Readers of class and design files, installed by the library's
    // start-up registration: the class XML reader returns the name of the
    // class it read (the last one when the text holds several).
    struct ClassReaders {
        std::function<std::string(LibContext&, const std::string& text, bool merge)> classXml;
        std::function<void(LibContext&, const std::string& path, bool merge)> classFile;
        // Appends the device records of a design file.
        std::function<void(LibContext&, const std::string& path, std::vector<DesignDeviceInstance>&)> designFile;
        // Appends the device records of a design text.
        std::function<void(LibContext&, const std::string& text, std::vector<DesignDeviceInstance>&)> designXml;
    };

    struct ContextEntry {
        std::map<std::string, std::int32_t> deviceNames;
        std::shared_ptr<LibContext> context;
        // The device records of the design files added, in order.
        std::vector<DesignDeviceInstance> designs;
    };

    // The activation flags: each of the first three, set, keeps its part out
    // of the options word (the options 0x0021, the options 0x00C0, the base
    // options of design records or design text); Complete completes the
    // activation.
    enum ActivationFlag : std::uint32_t {
        KeepOutOptions0021 = 1,
        KeepOutOptions00C0 = 2,
        KeepOutBaseOptions = 4,
        Complete = 8,
    };
    static constexpr std::uint32_t kDesignRecordBase = 0x0136;
    static constexpr std::uint32_t kDesignTextBase = 0x3736;
    static std::uint32_t optionsWord(std::uint32_t flags, std::uint32_t base);

    static DeviceManager& instance();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;
    virtual ~DeviceManager();

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(globalMutex_); }
    std::recursive_mutex& stripe(std::int32_t handle) { return stripeOf(handle).mutex; }

    virtual void deviceCreated(ICDevice&) {}
    void setDeviceFactory(IDeviceFactory* factory);
    IDeviceFactory* deviceFactory() const;
    ContextInitializer contextInitializer() const;
    void setContextInitializer(ContextInitializer initializer);
    void setClassReaders(ClassReaders readers);
    // The factory's device, or a plain one with the handle as its number.
    std::unique_ptr<ICDevice> newDevice(LibContext* context, std::int32_t handle, const std::string& className,
                                        const std::string& name, std::int32_t hostHandle);

    // "Context not found" for a handle not in the table.
    std::shared_ptr<LibContext> getContext(std::int32_t context);
    bool hasContext(std::int32_t context);
    std::int32_t contextOfDevice(std::int32_t device);
    ICDevice* getDevice(std::int32_t device);
    LibContext* getDeviceContext(std::int32_t device);
    std::int32_t nextDeviceHandle();

    // A new context, a child of the parent's when the parent is not 0.
    std::int32_t createContext(std::int32_t parent);
    // Every device of the context, in name order, then the context.
    void destroyContext(std::int32_t context);
    std::int32_t findSibling(std::int32_t device, const std::string& name);
    void addClassFile(std::int32_t context, const std::string& path, bool merge);
    std::string addClassXml(std::int32_t context, const std::string& text, bool merge);
    void addDesignFile(std::int32_t context, const std::string& path);

    // Enters a made device under its handle and name in its context; refuses
    // a context not in the table and a name the context already holds.
    void insertDevice(std::int32_t context, std::unique_ptr<ICDevice> device, std::int32_t handle);
    // A new device of the class under the name, with its queue, server side
    // and block store; 0 for a context not in the table or a name the
    // context holds. A negative tick period is refused.
    std::int32_t createDevice(std::int32_t context, const std::string& name, const std::string& className,
                              std::int32_t tickMs);
    // Takes the device out of every table and destroys it, once no export
    // holds it. A device whose worker ran first asks the host to close its
    // connections and waits (up to the removal time-out) for the host's
    // "onCloseAll"; with the host link off, or when the time runs out, the
    // worker is stopped here. Never called under the global lock (see the
    // lock order).
    bool removeDevice(std::int32_t device);
    void setRemovalTimeout(std::chrono::milliseconds limit);
    // False when the old name is not the device's or the new one belongs to
    // another device of the context.
    bool setDeviceName(std::int32_t device, const std::string& oldName, const std::string& newName);

    // Builds the device from the context's first record of that device name
    // (the first record for an empty name) or from the first device of a
    // design text, then completes it when the flags ask. Each refuses an
    // unknown handle (an invalid-handle refusal), a name no record has and a
    // text without a device element. Both run under the device's lock; the
    // global lock is taken only for lookups, so they keep the lock order.
    void activateDevice(std::int32_t device, const std::string& configuration, std::uint32_t flags);
    void activateDesign(std::int32_t device, const std::string& text, std::uint32_t flags);
    // Completion of an activation on a device whose lock the caller holds:
    // the device's own completion, bindings and device abstractions.
    static void completeBuild(ICDevice& device);
    // Completes an activation begun without completion, on the device whose
    // lock the caller holds. A completion that throws puts back what the
    // device had before that begin, its stored design text too, and rethrows;
    // so does a new activation that comes before the completion.
    void completeBegunActivation(std::int32_t handle, ICDevice& device);
    // The root active and business logic on, recursively, from the device.
    static void enableBusinessLogic(ICDevice& device);
    // Tells the device's client side (and so the model objects listening to
    // it) whether the host's discovery service is there; nothing for a handle
    // not in the table. Takes the device's lock as lockDevice does, keeping
    // the lock order.
    void setClientsActive(std::int32_t device, bool active);
    // Starts the device's worker once; false for a handle without a queue.
    bool startWorker(std::int32_t device);
    XModelDeviceQueue* deviceQueue(std::int32_t device);
    QuintrelConsole* deviceConsole(std::int32_t device);
    // Why the device's last activation failed; empty once one stood, before
    // the first and for a handle not in the table.
    std::string activationFailure(std::int32_t device);
    // Why the device has no design to reach its model through: "the device
    // holds no activated design", and the failure of its last activation
    // when there was one; empty once an activation stood.
    std::string designAbsence(std::int32_t device);

private:
    friend DeviceLock lockDevice(std::int32_t device);

    struct Stripe {
        std::recursive_mutex mutex;
        // The devices of this stripe that lockDevice found, sorted by
        // handle: a few entries searched without hashing or dividing.
        std::vector<std::pair<std::int32_t, ICDevice*>> found;
    };
    Stripe& stripeOf(std::int32_t handle) { return stripes_[static_cast<std::uint32_t>(handle) & 7u]; }
    // The device of a handle, for a caller holding its stripe: from the
    // stripe's own table, or from the tables, after which the stripe keeps
    // it; null for a handle not in the tables.
    ICDevice* findUnderStripe(std::int32_t handle);

    DeviceManager() = default;
    std::int32_t issue(std::uint32_t& counter);
    // Runs a file reader on a context in the table; nothing for a context not
    // in it, and a refusal when no reader is registered.
    template <class Reader, class... Arguments>
    void readInto(std::int32_t context, const Reader& reader, const char* missing, const Arguments&... arguments);

    mutable std::recursive_mutex globalMutex_;
    std::array<Stripe, 8> stripes_;
    std::map<std::int32_t, ContextEntry> contexts_;
    std::map<std::int32_t, std::int32_t> deviceContexts_;
    // What a begun activation took out of the device, kept until it is
    // completed.
    struct BegunActivation {
        ModelObject::DetachedChildren before;
        bool wasEnabled = false;
        // The stored design text before the begin; none when there was none.
        std::optional<std::string> designFile;
    };
    struct DeviceEntry {
        std::unique_ptr<ICDevice> device;
        std::unique_ptr<XModelDeviceQueue> queue;
        std::unique_ptr<QuintrelConsole> console;
        std::unique_ptr<BegunActivation> begun;
        std::string activationFailure;
        bool designStood = false;
        ~DeviceEntry();
        DeviceEntry();
        DeviceEntry(DeviceEntry&&) noexcept;
        DeviceEntry& operator=(DeviceEntry&&) noexcept;
    };
    // One part of a device's entry, under the global lock; null for a
    // handle not in the table.
    template <class T>
    T* entryPart(std::int32_t device, std::unique_ptr<T> DeviceEntry::*part);
    // The build of an activation on the locked device; the console is made
    // the first time.
    void buildInto(std::int32_t handle, ICDevice& device, DesignDeviceInstance& record, std::uint32_t options,
                   std::uint32_t flags);
    // The device's begun activation, taken out of its entry; null for none.
    std::unique_ptr<BegunActivation> takeBegun(std::int32_t handle);
    // Puts a tree taken out of the device back in place of what it holds.
    static void restoreTree(ICDevice& device, ModelObject::DetachedChildren before, bool wasEnabled);
    static void storeDesignText(ICDevice& device, const std::optional<std::string>& text);
    // Keeps how the device's activation ended: the failure's text, or the
    // empty text when it stood.
    void noteActivation(std::int32_t handle, const std::string& failure);

    std::map<std::int32_t, DeviceEntry> devices_;
    std::chrono::milliseconds removalTimeout_{10000};
    IDeviceFactory* deviceFactory_ = nullptr;
    ContextInitializer contextInitializer_ = [](LibContext*) {};
    ClassReaders readers_;
    std::uint32_t lastContext_ = 1;
    std::uint32_t lastDevice_ = 1;
};

// A device found by handle with its stripe lock and its own mutex held, in
// that order; released in the reverse order. A handle not in the table
// gives an empty device that still holds its stripe.
class DeviceLock {
public:
    DeviceLock(ICDevice* device, std::int32_t handle, std::unique_lock<std::recursive_mutex> stripe,
               std::unique_lock<std::recursive_mutex> deviceLock)
        : device_(device), handle_(handle), stripe_(std::move(stripe)), deviceLock_(std::move(deviceLock))
    {
    }
    DeviceLock(DeviceLock&&) noexcept = default;
    DeviceLock& operator=(DeviceLock&&) = delete;

    ICDevice* device() const { return device_; }
    std::int32_t handle() const { return handle_; }
    explicit operator bool() const { return device_ != nullptr; }

private:
    ICDevice* device_;
    std::int32_t handle_;
    // Members are destroyed last first: the device's mutex, then the stripe.
    std::unique_lock<std::recursive_mutex> stripe_;
    std::unique_lock<std::recursive_mutex> deviceLock_;
};

DeviceLock lockDevice(std::int32_t device);

} // namespace XModel
