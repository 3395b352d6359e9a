#pragma once

#include "Storage/StoreDisk.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A store disk that writes down each step it takes ("write a/b", "sync a",
// "syncAll a", "rename a b", "remove a", "removeAll a"; each path relative
// to a base folder) and, to stand for a process that stops, does none from
// the chosen step on: that step and every later one fail (a write that
// stops leaves the first half of its bytes, as a cut write would). Its
// syncs reach no further than the file system.
class RecordingDisk : public StoreDisk {
public:
    explicit RecordingDisk(std::filesystem::path base = {}) : base_(std::move(base)) {}

    bool write(const std::string& path, const std::string& bytes) override;
    bool sync(const std::string& path) override;
    bool syncAll(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    void removeAll(const std::string& path) override;

    // Stops at the given step, counting from 1; 0 never stops.
    void stopAt(std::size_t step)
    {
        stopAt_ = step;
        steps_ = 0;
    }
    bool stopped() const { return stopAt_ != 0 && steps_ >= stopAt_; }
    // The steps taken since the last stopAt, the failed ones too.
    std::size_t steps() const { return steps_; }

    // Where the call first stands; the end when it was not made.
    std::ptrdiff_t at(const std::string& call) const;
    // Where it last stands; -1 when it was not made.
    std::ptrdiff_t lastAt(const std::string& call) const;

    std::vector<std::string> calls;

private:
    // Counts the step and says whether it may run.
    bool take(const std::string& call);
    std::string shown(const std::string& path) const;

    std::filesystem::path base_;
    std::size_t stopAt_ = 0;
    std::size_t steps_ = 0;
};

} // namespace XModel::testsupport
