#include "Compile/CompileJob.h"
#include "Compile/ZorvaCompileJob.h"

#include "Address/LocalObjectAddress.h"
#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/GraphJsonWriter.h"
#include "Compile/InitialValuesPreset.h"
#include "CompilerSurface/Compiler.h"
#include "DeviceManager/DeviceManager.h"
#include "Exceptions/XModelException.h"
#include "Host/HandleTables.h"
#include "GraphExport/GraphExport.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Storage/FileDataBlockProvider.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/StoreDisk.h"
#include "Log/Log.h"
#include "Xml/XmlElement.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <stdexcept>

namespace XModelInterCom {

using namespace XModel;

namespace {

ICompileJobFactory* jobFactory = nullptr;

struct JobTable {
    std::recursive_mutex mutex;
    std::map<std::int32_t, std::shared_ptr<CompileJob>> jobs;
    std::atomic<std::int32_t> counter{0};
};

JobTable& table()
{
    static JobTable made;
    return made;
}

// Handles run from 1: 0 is what prepare answers when it made no job.
std::int32_t drawHandle(JobTable& t)
{
    for (;;) {
        const std::int32_t drawn = t.counter.fetch_add(1) + 1;
        if (drawn > 0)
            return drawn;
        t.counter.store(0);
    }
}

// Decimal digits as the sample rate, with the texts a host has seen for
// text that is no number or one out of range.
std::int32_t parseSampleRate(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

std::int32_t sampleRateOf(ICDevice& device)
{
    for (ModelObject* child : device.getRootObject().getChildren())
        if (child->getName() == "Audio")
            return parseSampleRate(child->getProperty("XModel.SampleRate", AnyValue("48000")).toString());
    return 48000;
}

// Why the device's tree cannot be written as design XML: mostly a device
// whose activation failed, or that was never activated, so that it holds
// no "Audio" and "Logic" containers.
std::string serialisationCause(ICDevice& device, std::int32_t deviceHandle)
{
    const std::string failure = DeviceManager::instance().activationFailure(deviceHandle);
    if (!failure.empty())
        return "its last activation failed: " + failure;
    ModelObject& top = device.getRootObject();
    for (const char* container : {ObjectManager::kAudio, ObjectManager::kLogic})
        if (top.findChild(container, true, kAdministratorAddress) == nullptr)
            return std::string("the device holds no activated design (no \"") + container + "\" container)";
    return "its objects could not be written as design XML";
}

// The design a job compiles: the text the device was activated with, kept
// in its block store as "/DesignFile", unless its top object's property
// "xmodel.gapi.design" says otherwise ("no", the default, takes the stored
// text) or no text was stored; then the live model as design XML, which is
// also what a device edited through the object exports must compile.
std::string designText(ICDevice& device, std::int32_t deviceHandle)
{
    const std::string source =
        device.getRootObject().getProperty("xmodel.gapi.design", AnyValue(MString("no"))).toString();
    std::string out;
    MemDataBlockProvider* store = device.dataBlockStore();
    if (source == "no" && store != nullptr && store->hasDataBlock(dataBlockKeyDesignFile()) &&
        store->readBlockToString(dataBlockKeyDesignFile(), out))
        return out;
    out.clear();
    if (!device.getObjectManager().serialize("/", out, kAdministratorAddress))
        throw XModelException("Serialising the design of device " + device.getDeviceName() +
                              " failed: " + serialisationCause(device, deviceHandle));
    return out;
}

// The name the design text gives itself, the "Name" of its "Design"
// element: what the compile log calls the design. The device's name when
// the text gives none.
std::string designNameOf(const std::string& text, const std::string& deviceName)
{
    try {
        const XmlDocument document = XmlDocument::parse(text);
        const XmlElement root = document.root();
        if (root.name() == "Design") {
            std::string name = root.attributeOr("Name", "");
            if (!name.empty())
                return name;
        }
    } catch (const XmlException&) {
    }
    return deviceName;
}

constexpr const char* kPackageFailure = "CompileJob::generateDeploymentPackage failed: ";

// The blocks a device needs, in the order they are copied.
using BlockKey = const std::string& (*)();
constexpr BlockKey kPackageBlocks[] = {
    dataBlockKeyDesignFile, dataBlockKeyPlatformFile, dataBlockKeyDeviceTypes,    dataBlockKeyRouter,
    dataBlockKeySampleRate, dataBlockKeyLatency,      dataBlockKeySrt,            dataBlockKeyMeteringPoints,
    dataBlockKeyOutputGraph, dataBlockKeyDeviceIdMap, dataBlockKeyInitialPresetFile,
};

// Removes a copy that did not become the package, with the journal SQLite
// keeps beside it.
void removeCopy(StoreDisk& disk, const std::string& copy)
{
    disk.remove(copy);
    disk.remove(copy + "-journal");
    releaseTemp(copy);
}

// What the path holds before a package is written to it.
enum class AtPath { Nothing, NoBlocks, Package, DamagedPackage, NoPackage };
struct Found {
    AtPath what = AtPath::Nothing;
    std::string why;
};

// The answer of one statement's first column, or SQLite's reason.
std::string firstAnswer(sqlite3* db, const char* statement)
{
    sqlite3_stmt* s = nullptr;
    std::string answer;
    if (sqlite3_prepare_v2(db, statement, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_text(s, 0) != nullptr)
        answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    else
        answer = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    return answer;
}

// Reads the file at the path: a package (an SQLite
// database with the table "Blocks"), an empty file or database (what a
// writer of old that was killed may have left), a package SQLite finds
// damaged (cut, malformed), or a file of another kind.
Found whatIsAt(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (status.type() != std::filesystem::file_type::regular)
        return {AtPath::NoPackage, "is no file"};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return {AtPath::NoPackage, "cannot be read: " + ec.message()};
    if (size == 0)
        return {AtPath::NoBlocks, {}};
    static const char kHeader[] = "SQLite format 3";
    char head[sizeof kHeader] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        if (got != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0)
            return {AtPath::NoPackage, "holds " + std::to_string(size) + " bytes that are no SQLite database"};
    } else {
        return {AtPath::NoPackage, std::string("cannot be read: ") + std::strerror(errno)};
    }
    // Opened as any reader of the package would open it, so that a journal
    // a killed writer of old left beside it is rolled back first; nothing
    // else is written.
    sqlite3* db = nullptr;
    Found found;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        found = {AtPath::DamagedPackage, db != nullptr ? sqlite3_errmsg(db) : "it cannot be opened"};
    } else if (const std::string check = firstAnswer(db, "PRAGMA quick_check"); check != "ok") {
        found = {AtPath::DamagedPackage, check};
    } else if (firstAnswer(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Blocks'") == "1") {
        found = {AtPath::Package, {}};
    } else if (firstAnswer(db, "SELECT count(*) FROM sqlite_master") == "0") {
        found = {AtPath::NoBlocks, {}};
    } else {
        found = {AtPath::NoPackage, "holds an SQLite database without the table \"Blocks\" of a package"};
    }
    sqlite3_close(db);
    return found;
}

// Writes the package into a new file beside the path, the blocks of the
// package at the path copied in first, and has the disk commit the copy
// (synced, renamed over the path, the folder synced) once it is closed, so
// that the path holds the last whole package or this one, never part of
// either: a writer killed on the way leaves its copy (".~<file name>.<pid>-
// ...", and its "-journal") and the path as it was, and the next writer
// removes the copies of writers that are gone. A package SQLite finds
// damaged is replaced whole, its blocks lost (said on "Compile"). `steps`
// writes the package's own blocks; the answer is empty when the package
// took the path, else the file that could not be written (the copy, or the
// path when the commit failed). Throws when the path holds something that
// is no package, or the copy cannot be made; the copy never stays behind.
std::string writePackageBeside(const std::string& path, StoreDisk& disk,
                               const std::function<bool(SQLiteDataBlockProvider&)>& steps)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    removeLeftoverCopies(folder.string(), false);
    const Found found = whatIsAt(path);
    if (found.what == AtPath::NoPackage)
        throw XModelException("the path " + path + " " + found.why +
                              ", so no package is written over it: move the file away, or give another path");
    if (found.what == AtPath::DamagedPackage)
        Log::globalMessage(Log::Warning, "Compile").stream()
            << "The package at " << path << " is damaged (" << found.why << "); it is replaced whole";
    const std::string copy = makeTempBeside(path);
    if (copy.empty())
        throw XModelException("no file can be made beside " + path + ": " + std::strerror(errno));
    try {
        bool written = false;
        {
            // The store makes its table in the empty copy.
            SQLiteDataBlockProvider package(copy, true, true);
            written = package.transaction([&] {
                if (found.what == AtPath::Package) {
                    // Blocks that other tools put into the file stay; the
                    // package's own replace theirs below.
                    SQLiteDataBlockProvider previous(path, true, false);
                    std::list<DataBlockEntry> blocks;
                    if (!previous.listBlocks(blocks, ""))
                        throw XModelException("the blocks of the file at " + path + " cannot be read");
                    for (const DataBlockEntry& block : blocks) {
                        // A block too large to read is not dropped; an
                        // empty one is kept as it is.
                        std::string data;
                        if (!previous.readBlockToString(block.name, data) && block.size != 0)
                            throw XModelException("block '" + block.name + "' of the file at " + path +
                                                  " cannot be read");
                        if (!package.writeBlockFromString(block.name, data))
                            return false;
                    }
                }
                return steps(package);
            });
        }
        if (!written) {
            removeCopy(disk, copy);
            return copy;
        }
        // A journal still beside the path is the former file's (its open
        // above rolled back any it could use): SQLite would take it for the
        // new package's and roll the package back with it.
        if (!disk.remove(path + "-journal") || !disk.commit(copy, path)) {
            removeCopy(disk, copy);
            return path;
        }
    } catch (...) {
        removeCopy(disk, copy);
        throw;
    }
    return std::string();
}

} // namespace

CompileJob::CompileJob(ICDevice& device, std::int32_t deviceHandle)
    : device_(&device), deviceHandle_(deviceHandle), deviceName_(device.getDeviceName())
{
}

CompileJob::~CompileJob() = default;

void CompileJob::initialize(std::int32_t sampleRate, const std::string& platform, const std::string& designName)
{
    blocks = std::make_shared<MemDataBlockProvider>();
    blocks->writeBlockFromString(dataBlockKeySampleRate(), std::to_string(sampleRate));
    log = std::make_shared<Log::StringStreamLogWriter>();
    log->setFormatter(&compileLogFormat);
    createCompiler();
    if (!compiler)
        throw XModelException("No compiler can be made for this platform");
    compiler->setDebug(debug);
    compiler->setDebugFolder(deviceName_);
    // A design past its device's budget is no more compiled than activated.
    checkDesignBudget(device_->getRootObject());
    ModelGraph graph;
    graph.name = designName;
    exportToGraph(device_->getRootObject(), graph, true, -1);
    blocks->writeBlockFromString(dataBlockKeyExpandedDesignGraph(), designGraphDocument(graph));
    blocks->writeBlockFromString(dataBlockKeyPlatformFile(), platform);
}

void setCompileJobFactory(ICompileJobFactory* factory)
{
    auto held = DeviceManager::instance().lock();
    jobFactory = factory;
}

std::shared_ptr<CompileJob> createCompileJob(ICDevice& device, std::int32_t deviceHandle)
{
    // The platform's own jobs unless a host or a test put another factory
    // in their place.
    static ZorvaInterCom::ZorvaCompileJobFactory platformJobs;
    auto held = DeviceManager::instance().lock();
    return (jobFactory != nullptr ? jobFactory : &platformJobs)->create(device, deviceHandle);
}

std::string compileLogFormat(const Log::Message& message)
{
    std::string line;
    if (!message.channel().empty())
        line += "[" + message.channel() + "]  ";
    line += Log::levelName(message.level()) + ": ";
    line += message.body();
    line += '\r';
    return line;
}

std::int32_t registerCompileJob(std::shared_ptr<CompileJob> job)
{
    JobTable& t = table();
    std::lock_guard lock(t.mutex);
    std::int32_t handle = drawHandle(t);
    while (t.jobs.count(handle) != 0)
        handle = drawHandle(t);
    t.jobs.emplace(handle, std::move(job));
    return handle;
}

std::shared_ptr<CompileJob> findCompileJob(std::int32_t handle)
{
    JobTable& t = table();
    return XModel::Interop::findEntry(t.mutex, t.jobs, handle);
}

bool destroyCompileJob(std::int32_t handle)
{
    JobTable& t = table();
    std::shared_ptr<CompileJob> released = XModel::Interop::takeEntry(t.mutex, t.jobs, handle);
    if (!released)
        return false;
    // The table's share goes outside its lock: a job's destruction never
    // waits under it.
    released.reset();
    return true;
}

std::int32_t prepareCompileJob(ICDevice& device, std::int32_t deviceHandle, const std::string& platform, bool debug)
{
    const std::int32_t sampleRate = sampleRateOf(device);
    const std::string design = designText(device, deviceHandle);
    const std::string presets = InitialValuesPreset(device, true).getText();
    std::shared_ptr<CompileJob> job = createCompileJob(device, deviceHandle);
    job->debug = debug;
    job->initialize(sampleRate, platform, designNameOf(design, device.getDeviceName()));
    job->blocks->writeBlockFromString(dataBlockKeyDesignFile(), design);
    job->blocks->writeBlockFromString(dataBlockKeyInitialPresetFile(), presets);
    return registerCompileJob(std::move(job));
}

bool doCompileJob(std::int32_t handle)
{
    std::shared_ptr<CompileJob> job = findCompileJob(handle);
    if (!job)
        return false;
    std::lock_guard store(job->storeMutex());
    bool ok = false;
    try {
        ok = job->compiler->compileExpandedGraph();
    } catch (...) {
        job->succeeded = false;
        job->blocks->writeBlockFromString(dataBlockKeyCompilerLogs(), job->log->text());
        throw;
    }
    job->succeeded = ok;
    job->blocks->writeBlockFromString(dataBlockKeyCompilerLogs(), job->log->text());
    return ok;
}

bool cancelCompileJob(std::int32_t handle)
{
    std::shared_ptr<CompileJob> job = findCompileJob(handle);
    return job && job->compiler->abort();
}

void addCompileConsoleLogWriter(std::int32_t handle)
{
    if (std::shared_ptr<CompileJob> job = findCompileJob(handle))
        job->compiler->addConsoleLogWriter();
}

std::int32_t compileJobState(std::int32_t handle)
{
    std::shared_ptr<CompileJob> job = findCompileJob(handle);
    return job ? job->compiler->state() : -1;
}

const char* stateEnumerator(std::int32_t state)
{
    static const char* const names[] = {"kIdle", "kCompiling", "kAborting", "kAborted", "kCompleted", "kFailed"};
    return state >= 0 && state <= 5 ? names[state] : "kUnknown";
}

bool generateDeploymentPackage(std::int32_t handle, const std::string& path)
{
    return generateDeploymentPackage(handle, path, StoreDisk::standard());
}

bool generateDeploymentPackage(std::int32_t handle, const std::string& path, StoreDisk& disk)
{
    std::shared_ptr<CompileJob> job = findCompileJob(handle);
    if (!job)
        throw XModelException(std::string(kPackageFailure) + "no compile job");
    // Everything is checked before the file is touched.
    const std::int32_t state = job->compiler->state();
    if (state != Compiler::Completed)
        throw XModelException(std::string(kPackageFailure) + "invalid compile job state = " + stateEnumerator(state) +
                              ".");
    if (!job->succeeded)
        throw XModelException(std::string(kPackageFailure) + "the compile did not succeed.");
    std::unique_lock store(job->storeMutex(), std::try_to_lock);
    if (!store.owns_lock())
        throw XModelException(std::string(kPackageFailure) + "the compile job is busy.");

    std::string unwritten;
    try {
        unwritten = writePackageBeside(path, disk, [&](SQLiteDataBlockProvider& package) {
            for (BlockKey key : kPackageBlocks) {
                const std::string& name = key();
                if (!job->blocks->hasDataBlock(name))
                    continue;
                std::string data;
                job->blocks->readBlockToString(name, data);
                if (!package.writeBlockFromString(name, data))
                    return false;
            }
            return true;
        });
    } catch (const std::exception& e) {
        throw XModelException(std::string(kPackageFailure) + e.what());
    }
    if (!unwritten.empty())
        throw XModelException(std::string(kPackageFailure) + "the package could not be written to " + unwritten);
    return true;
}

} // namespace XModelInterCom
