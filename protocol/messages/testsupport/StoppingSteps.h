#pragma once

#include "messages/AtomicFile.h"

#include <cstddef>
#include <string>
#include <vector>

namespace QntlTestSupport {

// Steps that write down each call ("write", "sync", "rename", "sync
// folder") and, as a process that stops there, fail from the chosen one on
// (a write that stops puts down half its bytes).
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

} // namespace QntlTestSupport
