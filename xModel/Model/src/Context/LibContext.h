#pragma once

#include "Laws/ControlLawRegistry.h"
#include "Scripting/ScriptManager.h"
#include "Types/Export.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {

class DeviceAbstraction;
class IEventLog;
class LibContext;

// What a root context does with the class registry it owns: binds it when
// the context is initialised and empties it at shutdown. The registry
// (Structure/Classes/ClassRegistry.h) stands above the contexts, as it makes
// objects; the composition root installs how a root context makes one.
class XMODEL_API ClassRegistryBase {
public:
    virtual ~ClassRegistryBase() = default;
    virtual void initialize(LibContext* owner) = 0;
    virtual void clear() = 0;

protected:
    ClassRegistryBase() = default;
    ClassRegistryBase(const ClassRegistryBase&) = delete;
    ClassRegistryBase& operator=(const ClassRegistryBase&) = delete;
};

namespace Log {
class Writer;
}

// What every model object, class description and reader of the library
// reaches through its device: the control laws and the classes by name,
// the script manager, a storage folder and counters for unique names.
// Contexts form a chain: a root context (no parent) owns the two
// registries, and every context reaches them through its chain; each
// context owns its script manager, folder and counters. A child keeps its
// parent alive.
//
// Thread contract: no lock of its own; contexts are made, initialised and
// destroyed under the caller's lock, and read-only between.
class XMODEL_API LibContext {
public:
    // A writer given here is added to the process-wide writer for good.
    explicit LibContext(std::shared_ptr<Log::Writer> writer = {}, std::shared_ptr<LibContext> parent = {});
    LibContext(const LibContext&) = delete;
    LibContext& operator=(const LibContext&) = delete;
    virtual ~LibContext();

    // Fills the owned registries (built-in laws, built-in classes) and
    // starts the script manager; once until shutdown.
    void initialize();
    // Clears the owned registries and stops the script manager; nothing
    // when not initialised.
    void shutdown();
    bool isInitialized() const { return initialized_; }

    LibContext* parent() const { return parent_.get(); }
    const std::shared_ptr<LibContext>& parentContext() const { return parent_; }

    // The registries of the nearest context up the chain that owns them.
    // The object model reaches the class registry as what it is
    // (classRegistryOf, Structure/Classes/ClassRegistry.h).
    ControlLawRegistry& controlLawRegistry() const;
    ClassRegistryBase& classRegistryBase() const;
    bool ownsRegistries() const { return laws_ != nullptr; }

    // How a root context makes its class registry. The library's
    // composition root sets it once at start-up (setUpModelLibrary), before
    // any context is made; a root context made without it throws
    // ModelLibraryNotSetUpException.
    using ClassRegistryMaker = std::unique_ptr<ClassRegistryBase> (*)();
    static void setClassRegistryMaker(ClassRegistryMaker maker);

    // What a new root context is made with beyond its own registries: the
    // classes that layers above the object model implement. The library's
    // composition root sets it with the registry maker.
    using RootSetup = void (*)(LibContext& context);
    static void setRootSetup(RootSetup setup);

    // This context's own manager.
    ScriptManager& getScriptManager() const { return *scriptManager_; }
    // The evaluator class members use: the context's manager unless a
    // stand-in was set (tests record what would run).
    ScriptInterpreter& scriptInterpreter() const;
    void setScriptInterpreter(ScriptInterpreter* stand_in) { interpreter_ = stand_in; }

    // Empty when the working directory is writable (the event logs then use
    // their own folder there); else a folder this context made under the
    // system's temporary folder, removed with its contents at destruction.
    const std::string& storageFolder() const { return storageFolder_; }
    // Where each new context makes a storage folder of its own (removed with
    // it) instead of leaving its event logs in the working directory; empty,
    // the default, chooses as above. A test program sets it once, before it
    // makes contexts, so that no test leaves "EventLog.db" where it runs.
    // Answers the root it replaces.
    static std::string setStorageRoot(std::string root);

    // The context's two event logs: records as rows of "EventLog.db" and as
    // lines of "DebugLog.txt", in "./storage" or in the storage folder.
    // Null when the log's file could not be opened (an Error says why).
    IEventLog* sqlEventLog() const { return sqlLog_.get(); }
    IEventLog* textEventLog() const { return textLog_.get(); }

    // prefix + the prefix's own counter, which then counts on: Out0, Out1.
    std::string makeUniqueName(const std::string& prefix);
    // Every prefix counts from the start again.
    void clearUniqueNames() { uniqueNames_.clear(); }

    // Called once a hardware health tree was built; the library never sets
    // it, an embedding on real hardware may.
    std::function<void()> hardwareTreeCallback;

    // A normalized position in [0, 1] for polled sensors; empty when the
    // host supplies none.
    std::function<double()> sensorValueSource;

    // The mutex under which the responses of a device's services are applied
    // to the model of the abstraction's device: that device's own mutex, or
    // null when it has none. Asked when an abstraction initializes. The
    // library's device manager sets it on every context it makes (before the
    // context initializer, which may replace it); while it is empty, or
    // answers null, the abstraction's responses are dropped.
    using ResponseLockProvider = std::function<std::recursive_mutex*(const DeviceAbstraction&)>;
    ResponseLockProvider responseLockProvider;

    // Sets the system clock: the zone name and the instant in 100 ns units
    // since 1970-01-01 UTC. The library never sets it; an embedding on real
    // hardware does, and without one a requested time is ignored.
    using SystemTime =
        std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>;
    std::function<void(const std::string& zone, SystemTime time)> systemClockSetter;

private:
    static constexpr int kEventLogSlots = 64;
    static constexpr int kEventLogSlotSize = 256;

    void chooseStorageFolder();
    void createEventLogs();

    bool initialized_ = false;
    std::string storageFolder_;
    bool madeStorageFolder_ = false;
    std::unique_ptr<ControlLawRegistry> laws_;
    std::unique_ptr<ClassRegistryBase> classes_;
    std::unique_ptr<ScriptManager> scriptManager_;
    ScriptInterpreter* interpreter_ = nullptr;
    std::shared_ptr<LibContext> parent_;
    std::map<std::string, std::int32_t> uniqueNames_;
    std::unique_ptr<IEventLog> sqlLog_;
    std::unique_ptr<IEventLog> textLog_;
};

} // namespace XModel
