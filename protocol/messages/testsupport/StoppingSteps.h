#pragma once

#include "messages/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace QntlTestSupport {

// Steps that write down each call ("write", "sync", "rename", "sync
// folder", "remove") and, as a process that stops there, fail from the
// chosen one on (a write that stops puts down half its bytes; a removal
// after the stop leaves the file, as a killed process would).
class StoppingSteps final : public Quintrel::FileSteps {
public:
    explicit StoppingSteps(std::size_t stopAt) : _stopAt(stopAt) {}
    bool Write(int fd, const char* data, std::size_t size) override
    {
        if (Take("write"))
            return Quintrel::FileSteps::Write(fd, data, size);
        Quintrel::FileSteps::Write(fd, data, size / 2);
        return false;
    }
    bool Sync(int fd) override { return Take("sync") && Quintrel::FileSteps::Sync(fd); }
    bool Rename(const std::string& from, const std::string& to) override
    {
        return Take("rename") && Quintrel::FileSteps::Rename(from, to);
    }
    bool SyncFolder(const std::string& folder) override
    {
        return Take("sync folder") && Quintrel::FileSteps::SyncFolder(folder);
    }
    bool Remove(const std::string& path) override { return Take("remove") && Quintrel::FileSteps::Remove(path); }
    bool Stopped() const { return _stopAt != 0 && calls.size() >= _stopAt; }

    std::vector<std::string> calls;

private:
    bool Take(const char* call)
    {
        calls.push_back(call);
        return !Stopped();
    }
    std::size_t _stopAt;
};

// One operation of a store stopped at each of its steps in turn, as a
// process that stops there. `operate(steps)` lays down the state before the
// operation, runs it through the steps and answers whether the operation
// answered success; `reopen(answered, stopped)` then opens the store as the
// next start does and checks what it holds. Ends after the first run that
// no stop cut short, and answers how many steps that whole run took (0: the
// operation took none of the steps given, so a test of it proves nothing).
template <class Operate, class Reopen>
std::size_t StopAtEveryStep(Operate operate, Reopen reopen)
{
    for (std::size_t k = 1;; ++k) {
        SCOPED_TRACE("stopped at step " + std::to_string(k));
        StoppingSteps steps(k);
        const bool answered = operate(static_cast<Quintrel::FileSteps&>(steps));
        reopen(answered, steps.Stopped());
        if (!steps.Stopped() || ::testing::Test::HasFatalFailure())
            return steps.Stopped() ? 0 : steps.calls.size();
    }
}

// What a store holds after a stopped operation: the state before it or the
// state after it, whole, and the state after it when the operation answered
// success.
template <class State>
void ExpectBeforeOrAfter(const State& now, const State& before, const State& after, bool answered)
{
    if (answered)
        EXPECT_EQ(now, after) << "the operation answered success";
    else
        EXPECT_TRUE(now == before || now == after) << "neither the state before nor the one after";
}

// The names in a folder, to check that a stopped operation left nothing
// beside the store's own files once the store was opened again.
inline std::set<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

} // namespace QntlTestSupport
