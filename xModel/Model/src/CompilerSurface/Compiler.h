#pragma once

#include "Types/Export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XModel {

class DataBlockProvider;

namespace Log {
class Writer;
}

// The face every design compiler shows to the compile jobs: a state word
// moved only by compare-and-swap, a reason, the settings a job gives it,
// its log writer, the documents it leaves behind and the compile of the
// design held in its block store. A platform compiler derives from it and
// runs its stages through runPipeline.
//
// Thread contract: compileExpandedGraph runs on one thread; abort, the state,
// the reason, the documents and the log-writer slot may be used from any
// thread meanwhile (the word is atomic, the texts sit under one mutex).
class XMODEL_API Compiler {
public:
    enum State : std::int32_t { Idle = 0, Compiling = 1, Aborting = 2, Aborted = 3, Completed = 4, Failed = 5 };

    Compiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> blocks);
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;
    virtual ~Compiler();

    // Compiles the design the block store holds; true only when the compile
    // ran to its end and succeeded.
    virtual bool compileExpandedGraph() = 0;
    // "major.minor.build-description".
    virtual std::string versionText() const = 0;

    std::int32_t state() const { return state_.load(); }
    // "Idle", "Compiling", "Aborting", "Aborted", "Completed" or "Failed".
    static const char* stateName(std::int32_t state);
    std::string reason() const;
    // Idle or Compiling become Aborting, with the reason "Idle: User
    // Aborted" or "Compiling: User Aborted"; true when the state changed.
    // Other states stay as they are.
    bool abort();

    // 0 or less is stored as 0, which lets the compiler choose, and is
    // logged as an error: a caller asked for something that cannot be.
    void setBlockSize(std::int32_t size);
    std::int32_t blockSize() const { return blockSize_.load(); }
    void setDebug(bool on) { debug_.store(on); }
    bool debug() const { return debug_.load(); }
    // The folder debug output goes under: the name with "/" appended when
    // missing; an empty name changes nothing.
    void setDebugFolder(const std::string& name);
    std::string debugFolder() const;

    std::shared_ptr<Log::Writer> logWriter() const;
    // Puts a multi-writer holding the current writer in its place (once),
    // then adds a standard-output writer to it.
    void addConsoleLogWriter();

    // The statistics and resource documents of the last compile; empty
    // before the first.
    std::string statistics() const;
    std::string resources() const;

protected:
    struct Stage {
        const char* failureText; // "Failed <name> stage: "
        std::function<void()> run;
    };

    // Moves Idle to Compiling (emptying the reason) and runs the stages while
    // the state stays Compiling. A stage that throws moves Compiling to
    // Failed with its failure text and the exception's text. At the end
    // Compiling becomes Completed and Aborting becomes Aborted ("Compile
    // aborted" is logged). True when it ended Completed. A compiler no longer
    // Idle runs nothing.
    bool runPipeline(const std::vector<Stage>& stages);
    // Whether a running stage should stop: the state left Compiling.
    bool stopRequested() const { return state_.load() != Compiling; }
    // Moves the state from one value to another; only the caller whose move
    // succeeded replaces the reason.
    bool changeState(State from, State to, const std::string& reason);

    // Keeps the document and stores it in the block store; a store that
    // refuses it throws std::runtime_error.
    void publishStatistics(const std::string& text);
    void publishResources(const std::string& text);
    void log(int level, const std::string& text) const;

    DataBlockProvider& blocks() const { return *blocks_; }

private:
    void endAborted();
    // An aborted compile says so at Error, on no channel of its own.
    void logAborted() const;

    mutable std::mutex mutex_; // the texts and the writer slot
    std::atomic<std::int32_t> state_{Idle};
    std::atomic<std::int32_t> blockSize_{0};
    std::atomic<bool> debug_{false};
    std::string reason_;
    std::string debugFolder_;
    std::string statistics_;
    std::string resources_;
    std::shared_ptr<Log::Writer> log_;
    std::shared_ptr<DataBlockProvider> blocks_;
};

} // namespace XModel
