/*
 * Logs each disk step as a line of text, then hands writes, renames and removals to StoreDisk, or
 * fails the step once the chosen stop is reached. Every override goes through take first, so a
 * step is recorded and counted even when it then fails, and the place of a line in calls gives the
 * order of the steps.
 */
#include "Storage/testsupport/RecordingDisk.h"

#include <algorithm>

namespace XModel::testsupport {

bool RecordingDisk::take(const std::string& call)
{
    calls.push_back(call);
    // Counted before the test: with stopAt(3) the first two steps run, and the third and all later
    // ones fail.
    ++steps_;
    return !stopped();
}

std::string RecordingDisk::shown(const std::string& path) const
{
    if (base_.empty())
        return path;
    return std::filesystem::path(path).lexically_relative(base_).string();
}

bool RecordingDisk::write(const std::string& path, const std::string& bytes)
{
    if (take("write " + shown(path)))
        return StoreDisk::write(path, bytes);
    // The half rounds down: nine bytes leave four behind.
    StoreDisk::write(path, bytes.substr(0, bytes.size() / 2));
    return false;
}

// A stop stands for a process that ends, not for a power cut: the file
// system keeps what was written, so a sync only needs to find its file.
bool RecordingDisk::sync(const std::string& path)
{
    return take("sync " + shown(path)) && std::filesystem::exists(path);
}

bool RecordingDisk::syncAll(const std::string& path)
{
    return take("syncAll " + shown(path)) && std::filesystem::exists(path);
}

bool RecordingDisk::rename(const std::string& from, const std::string& to)
{
    return take("rename " + shown(from) + " " + shown(to)) && StoreDisk::rename(from, to);
}

bool RecordingDisk::remove(const std::string& path)
{
    return take("remove " + shown(path)) && StoreDisk::remove(path);
}

void RecordingDisk::removeAll(const std::string& path)
{
    if (take("removeAll " + shown(path)))
        StoreDisk::removeAll(path);
}

std::ptrdiff_t RecordingDisk::at(const std::string& call) const
{
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

std::ptrdiff_t RecordingDisk::lastAt(const std::string& call) const
{
    const auto it = std::find(calls.rbegin(), calls.rend(), call);
    // The distance from a reverse iterator to rend is the index from the front plus one: a last
    // hit at index 2 gives 3 - 1 = 2.
    return it == calls.rend() ? -1 : calls.rend() - it - 1;
}

} // namespace XModel::testsupport
