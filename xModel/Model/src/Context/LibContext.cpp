/*
 * Sets up and tears down a library context: storage folder, event logs, registries and script
 * manager. A root context creates its own law and class registries through hooks installed
 * beforehand, while a child leaves them empty and finds those of its nearest ancestor by walking
 * up the parents. Construction only makes these parts; initialize fills and starts them, and
 * shutdown undoes that, at the latest from the destructor. The storage folder is picked before the
 * logs are opened, as both logs are placed in it.
 */
#include "Context/LibContext.h"

#include "Exceptions/ModelExceptions.h"
#include "Log/Log.h"
#include "Storage/EventLog.h"

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace XModel {

namespace {

// Both hooks are process-wide and must be set before the first root context is made; a child
// context needs neither.
LibContext::RootSetup rootSetup = nullptr;
LibContext::ClassRegistryMaker classRegistryMaker = nullptr;

} // namespace

void LibContext::setRootSetup(RootSetup setup) { rootSetup = setup; }

void LibContext::setClassRegistryMaker(ClassRegistryMaker maker) { classRegistryMaker = maker; }

LibContext::LibContext(std::shared_ptr<Log::Writer> writer, std::shared_ptr<LibContext> parent)
    : parent_(std::move(parent))
{
    // Refused before anything is made: a root context has no class registry
    // until the program is set up.
    if (!parent_ && (classRegistryMaker == nullptr || rootSetup == nullptr))
        throw ModelLibraryNotSetUpException("a root context was made");
    chooseStorageFolder();
    if (writer)
        Log::addGlobalWriter(std::move(writer));
    if (!parent_) {
        laws_ = std::make_unique<ControlLawRegistry>();
        classes_ = classRegistryMaker();
        // The setup hook sees both registries, but the script manager does not exist yet, so the
        // hook must not ask for the default interpreter.
        rootSetup(*this);
    }
    scriptManager_ = std::make_unique<ScriptManager>();
    createEventLogs();
}

void LibContext::createEventLogs()
{
    // A context without its logs still works; the reason is logged once.
    try {
        // Each log has its own try block, so a failure of one still leaves the other usable.
        sqlLog_ = std::make_unique<SqlEventLog>(kEventLogSlots, kEventLogSlotSize, storageFolder_, "");
    } catch (const std::exception& e) {
        Log::globalMessage(Log::Error, "LibContext").stream() << "No SQL event log: " << e.what();
    }
    try {
        textLog_ = std::make_unique<TextEventLog>(kEventLogSlots, kEventLogSlotSize, storageFolder_, "");
    } catch (const std::exception& e) {
        Log::globalMessage(Log::Error, "LibContext").stream() << "No text event log: " << e.what();
    }
}

LibContext::~LibContext()
{
    if (initialized_)
        shutdown();
    // The logs store what is queued and close their files before the
    // storage folder goes.
    sqlLog_.reset();
    textLog_.reset();
    laws_.reset();
    classes_.reset();
    scriptManager_.reset();
    // Only a folder made by this context is deleted. The error_code overload reports failure
    // without throwing, which matters inside a destructor.
    if (madeStorageFolder_) {
        std::error_code ec;
        std::filesystem::remove_all(storageFolder_, ec);
        if (ec)
            Log::globalMessage(Log::Warning, "LibContext").stream()
                << "Cannot remove storage folder " << storageFolder_ << ": " << ec.message();
    }
}

namespace {

struct StorageRoot {
    std::mutex mutex;
    std::string folder;
};

StorageRoot& storageRoot()
{
    // A function-local static is built on first use, so the root can be set even during static
    // initialization of other code.
    static StorageRoot root;
    return root;
}

} // namespace

std::string LibContext::setStorageRoot(std::string root)
{
    StorageRoot& held = storageRoot();
    std::lock_guard lock(held.mutex);
    // The swap hands back the previous root, so a caller can restore it later.
    std::swap(held.folder, root);
    return root;
}

void LibContext::chooseStorageFolder()
{
    std::string root;
    {
        // The lock covers only the copy; the folder is created without holding it.
        StorageRoot& held = storageRoot();
        std::lock_guard lock(held.mutex);
        root = held.folder;
    }
    if (!root.empty()) {
        std::string folder = root + "/xmodel-XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so the name is valid only after
        // success. On failure the choice moves on to the working directory.
        if (::mkdtemp(folder.data())) {
            storageFolder_ = folder;
            madeStorageFolder_ = true;
            return;
        }
    }
    // A writable working directory keeps the event logs' default folder;
    // the probe is made and removed at once. Both folders come from mkdtemp,
    // so neither can be a folder someone else made, and only a folder this
    // context made is ever removed.
    std::string probe = "./ctx-XXXXXX";
    if (::mkdtemp(probe.data())) {
        ::rmdir(probe.c_str());
        // Returning here leaves madeStorageFolder_ unset, so the destructor won't delete the
        // default folder.
        return;
    }
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    std::string folder = (temp / "xmodel-XXXXXX").string();
    if (::mkdtemp(folder.data())) {
        storageFolder_ = folder;
        madeStorageFolder_ = true;
        return;
    }
    Log::globalMessage(Log::Warning, "LibContext").stream()
        << "No storage folder: neither the working directory nor " << temp.string() << " is writable ("
        << ::strerror(errno) << ")";
}

void LibContext::initialize()
{
    // A repeated call does nothing. The flag is set last, so if a step throws, the context still
    // counts as uninitialized and a later shutdown returns at once.
    if (initialized_)
        return;
    if (laws_)
        laws_->registerBuiltInLaws(this);
    if (classes_)
        classes_->initialize(this);
    scriptManager_->start(this);
    initialized_ = true;
}

void LibContext::shutdown()
{
    if (!initialized_)
        return;
    if (laws_)
        laws_->clear();
    if (classes_)
        classes_->clear();
    scriptManager_->stop();
    // Clearing the flag lets the context be initialized again; the registries were emptied, not
    // destroyed.
    initialized_ = false;
}

ControlLawRegistry& LibContext::controlLawRegistry() const
{
    const LibContext* c = this;
    // Ends at the root at the latest, which made its registry in the constructor.
    while (!c->laws_)
        c = c->parent_.get();
    return *c->laws_;
}

ClassRegistryBase& LibContext::classRegistryBase() const
{
    // Relies on the registry maker returning a non-null object, since the walk has no parent to go
    // to beyond the root.
    const LibContext* c = this;
    while (!c->classes_)
        c = c->parent_.get();
    return *c->classes_;
}

ScriptInterpreter& LibContext::scriptInterpreter() const
{
    // An interpreter set explicitly takes precedence over the context's own script manager.
    return interpreter_ ? *interpreter_ : *scriptManager_;
}

std::string LibContext::makeUniqueName(const std::string& prefix)
{
    // A new prefix starts at zero and each prefix counts separately, so "Gain" gives "Gain0", then
    // "Gain1".
    std::int32_t& counter = uniqueNames_[prefix];
    return prefix + std::to_string(counter++);
}

} // namespace XModel
