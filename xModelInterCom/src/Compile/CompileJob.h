#pragma once

#include "Host/StreamLogWriter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {
class Compiler;
class ICDevice;
class MemDataBlockProvider;
class StoreDisk;
} // namespace XModel

namespace XModelInterCom {

// One compile of a device's design: its inputs and results as named blocks
// in its own memory store, its compiler and the string log the compiler
// writes to. Registered under a job handle (1 and up; 0 is the failure
// value of prepare) and held by shared pointer, so an operation working on a
// job keeps it alive after its handle is destroyed.
//
// The job refers to its device by handle: device-dependent operations look
// the device up again and fail once it is gone.
//
// Thread contract: do runs on the caller's thread and holds the store lock
// for the whole compile; cancel, the state and the compiler's texts may be
// read from any thread meanwhile; readers of the store take its lock or
// answer busy.
class CompileJob {
public:
    CompileJob(XModel::ICDevice& device, std::int32_t deviceHandle);
    CompileJob(const CompileJob&) = delete;
    CompileJob& operator=(const CompileJob&) = delete;
    virtual ~CompileJob();

    // Makes the job's compiler over its log and blocks; the plain job has
    // none, which prepare refuses.
    virtual void createCompiler() {}

    // Fills a new job: sample rate, log, compiler with its debug settings,
    // design graph document (named after the design) and platform text.
    // Throws when no compiler can be made.
    void initialize(std::int32_t sampleRate, const std::string& platform, const std::string& designName);

    std::int32_t deviceHandle() const { return deviceHandle_; }
    XModel::ICDevice* device() const { return device_; }
    std::mutex& storeMutex() { return storeMutex_; }

    std::shared_ptr<XModel::MemDataBlockProvider> blocks;
    std::shared_ptr<XModel::Compiler> compiler;
    std::shared_ptr<XModel::Log::StringStreamLogWriter> log;
    bool debug = false;
    // The result of the last compile: a completed compile need not have
    // succeeded, and only one that did is packaged.
    std::atomic<bool> succeeded{false};

private:
    XModel::ICDevice* device_;
    std::int32_t deviceHandle_;
    std::string deviceName_;
    std::mutex storeMutex_;
};

// Makes the jobs of the library's platform; registered at start-up.
class ICompileJobFactory {
public:
    virtual ~ICompileJobFactory() = default;
    virtual std::shared_ptr<CompileJob> create(XModel::ICDevice& device, std::int32_t deviceHandle) = 0;
};

// Kept under the device manager's global lock; the factory is not owned.
// Null puts the platform's own factory back.
void setCompileJobFactory(ICompileJobFactory* factory);
// The factory's job: the platform's own (ZorvaCompileJob) unless another
// factory was set.
std::shared_ptr<CompileJob> createCompileJob(XModel::ICDevice& device, std::int32_t deviceHandle);

// "[channel]  Level: text\r": the level is named at every level, and the
// writer's line feed follows the carriage return.
std::string compileLogFormat(const XModel::Log::Message& message);

// The job table.
std::int32_t registerCompileJob(std::shared_ptr<CompileJob> job);
std::shared_ptr<CompileJob> findCompileJob(std::int32_t handle);
bool destroyCompileJob(std::int32_t handle);

// The operations behind the compile exports. prepare is called with the
// device locked; it registers nothing when any step throws.
std::int32_t prepareCompileJob(XModel::ICDevice& device, std::int32_t deviceHandle, const std::string& platform,
                               bool debug);
bool doCompileJob(std::int32_t handle);
// True when the job's state changed (Idle or Compiling became Aborting).
bool cancelCompileJob(std::int32_t handle);
void addCompileConsoleLogWriter(std::int32_t handle);
// The state 0 to 5; -1 for a handle no job has.
std::int32_t compileJobState(std::int32_t handle);

// "Idle", "Compiling", ... as the state's enumerator names them ("kIdle").
const char* stateEnumerator(std::int32_t state);

// Copies the blocks a target needs into the SQLite block file at path:
// nothing is written unless the job completed and succeeded, and blocks of
// other names in the file stay. The package is written whole into a new
// file beside the path (".~" and the file's name, then the process id and
// two numbers), which the disk commits (synced, renamed over the path, the
// folder synced), so the path holds the previous file or the whole
// package, even when the writer is killed; a failure leaves the path as it
// was and removes the copy, and each write first removes the copies of
// writers that are gone. A package SQLite finds damaged is replaced whole;
// a file that is no package (no SQLite database, or one without the table
// "Blocks", or no file) is refused with what the path holds. Throws
// XModelException with the reason otherwise.
bool generateDeploymentPackage(std::int32_t handle, const std::string& path);
bool generateDeploymentPackage(std::int32_t handle, const std::string& path, XModel::StoreDisk& disk);

} // namespace XModelInterCom
