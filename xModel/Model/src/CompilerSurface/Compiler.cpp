/*
 * Runs a compile as a list of stages and keeps the state, reason and result texts that other
 * threads may read meanwhile. State changes are compare-exchanges from an expected state, so when
 * an abort and a finishing stage compete, only one of them wins. The mutex guards the texts and
 * the log writer, and is also held where state and reason must change together. A run goes from
 * Idle to Compiling and ends as Completed, Failed or, through Aborting, Aborted.
 */
#include "CompilerSurface/Compiler.h"

#include "Exceptions/XModelException.h"

#include "CompilerSurface/BlockNames.h"
#include "Log/Log.h"
#include "Storage/DataBlockProvider.h"

#include <exception>
#include <stdexcept>

namespace XModel {

Compiler::Compiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> blocks)
    : log_(Log::writerOrNull(std::move(log))), blocks_(std::move(blocks))
{
}

Compiler::~Compiler() = default;

std::string Compiler::reason() const
{
    std::lock_guard lock(mutex_);
    return reason_;
}

// Only requests the stop: the state becomes Aborting, and runPipeline later turns it into Aborted.
// Returns false when the state is neither Idle nor Compiling, so a second request leaves the first
// reason in place.
bool Compiler::abort()
{
    // Under the text lock, so a reader never sees the new state with the
    // old reason.
    std::lock_guard lock(mutex_);
    std::int32_t expected = Idle;
    if (state_.compare_exchange_strong(expected, Aborting)) {
        reason_ = "Idle: User Aborted";
        return true;
    }
    // A failed exchange overwrites expected with the actual state, so it has to be set again
    // before the next try.
    expected = Compiling;
    if (state_.compare_exchange_strong(expected, Aborting)) {
        reason_ = "Compiling: User Aborted";
        return true;
    }
    return false;
}

void Compiler::setBlockSize(std::int32_t size)
{
    if (size <= 0) {
        Log::message(logWriter(), Log::Error, "").stream()
            << "Ignoring invalid block size " << size << " -- The block size must be a positive number";
        // A rejected size does not keep the earlier value: -5 is logged and then stored as 0.
        size = 0;
    }
    blockSize_.store(size);
}

void Compiler::setDebugFolder(const std::string& name)
{
    if (name.empty())
        return;
    std::lock_guard lock(mutex_);
    // The stored name ends in a slash, so "out" becomes "out/" and "out/" stays as it is. An empty
    // name has returned above, which back() relies on.
    debugFolder_ = name.back() == '/' ? name : name + "/";
}

std::string Compiler::debugFolder() const
{
    std::lock_guard lock(mutex_);
    return debugFolder_;
}

std::shared_ptr<Log::Writer> Compiler::logWriter() const
{
    std::lock_guard lock(mutex_);
    // Returns a shared pointer copy, so callers write their message after the lock is released and
    // the writer outlives a replacement of log_.
    return log_;
}

void Compiler::addConsoleLogWriter()
{
    std::shared_ptr<Log::MultiLogWriter> multi;
    {
        std::lock_guard lock(mutex_);
        multi = std::dynamic_pointer_cast<Log::MultiLogWriter>(log_);
        if (!multi) {
            multi = std::make_shared<Log::MultiLogWriter>();
            // The earlier writer becomes the first member of the new group, so it still receives
            // messages. A later call finds the group and adds to it without nesting another.
            multi->addWriter(log_);
            log_ = multi;
        }
    }
    multi->addWriter(std::make_shared<Log::StdOutLogWriter>(&Log::defaultFormat));
}

std::string Compiler::statistics() const
{
    std::lock_guard lock(mutex_);
    return statistics_;
}

std::string Compiler::resources() const
{
    std::lock_guard lock(mutex_);
    return resources_;
}

void Compiler::publishStatistics(const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        statistics_ = text;
    }
    // Written after the lock is released, so readers of the text do not wait for the provider. The
    // stored text remains even if this throws; inside a stage, the exception makes runPipeline end
    // as Failed.
    if (!blocks_->writeBlockFromString(dataBlockKeyCompilerStatistics(), text))
        throw std::runtime_error("The compile package did not take the block " + dataBlockKeyCompilerStatistics());
}

void Compiler::publishResources(const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        resources_ = text;
    }
    if (!blocks_->writeBlockFromString(dataBlockKeyCompilerResources(), text))
        throw std::runtime_error("The compile package did not take the block " + dataBlockKeyCompilerResources());
}

void Compiler::log(int level, const std::string& text) const
{
    Log::message(logWriter(), level, "Compiler").stream() << text;
}

bool Compiler::changeState(State from, State to, const std::string& reason)
{
    std::lock_guard lock(mutex_);
    std::int32_t expected = from;
    // When the current state is not the expected one, neither state nor reason changes.
    if (!state_.compare_exchange_strong(expected, to))
        return false;
    // The host shows the reason: the source locations of an exception's
    // text are left out.
    reason_ = withoutSourceLocations(reason);
    return true;
}

const char* Compiler::stateName(std::int32_t state)
{
    // Indexed by state, so the order must follow the State values; a number outside the range
    // gives an empty string.
    static const char* const names[] = {"Idle", "Compiling", "Aborting", "Aborted", "Completed", "Failed"};
    return state >= Idle && state <= Failed ? names[state] : "";
}

void Compiler::logAborted() const { Log::message(logWriter(), Log::Error, "").stream() << "Compile aborted"; }

void Compiler::endAborted()
{
    // Does nothing unless a stop is pending, so the abort is logged only by the call that
    // completes it.
    std::int32_t expected = Aborting;
    if (state_.compare_exchange_strong(expected, Aborted))
        logAborted();
}

// Returns true only when the run reaches Completed. A state other than Idle or Aborting at the
// start returns false and leaves the running or finished compile untouched.
bool Compiler::runPipeline(const std::vector<Stage>& stages)
{
    {
        std::lock_guard lock(mutex_);
        std::int32_t expected = Idle;
        if (!state_.compare_exchange_strong(expected, Compiling)) {
            // Cancelled before it began: it ends aborted without a stage.
            if (expected == Aborting) {
                std::int32_t aborting = Aborting;
                state_.compare_exchange_strong(aborting, Aborted);
            } else {
                return false;
            }
        } else {
            // Cleared under the same lock as the state change, so a reader does not meet Compiling
            // with an old reason.
            reason_.clear();
        }
    }
    if (state_.load() == Aborted) {
        logAborted();
        return false;
    }
    for (const Stage& stage : stages) {
        if (stopRequested())
            break;
        try {
            stage.run();
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            std::int32_t expected = Compiling;
            // Fails if abort() got in first: the exception text is then dropped, the user's abort
            // reason stays, and the run ends as Aborted.
            if (state_.compare_exchange_strong(expected, Failed)) {
                reason_ = withoutSourceLocations(std::string(stage.failureText) + e.what());
                return false;
            }
            break;
        }
    }
    std::int32_t expected = Compiling;
    // An abort during the last stage makes this exchange fail, so the run ends as Aborted although
    // every stage ran.
    if (state_.compare_exchange_strong(expected, Completed))
        return true;
    endAborted();
    return false;
}

} // namespace XModel
