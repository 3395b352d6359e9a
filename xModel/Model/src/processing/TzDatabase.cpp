#include "processing/TzDatabase.h"

#include "processing/DateLibrary.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace XModel {

std::string tzVersionFromZi(std::istream& in)
{
    static const std::string kPrefix = "# version ";
    std::string line;
    if (!std::getline(in, line) || line.compare(0, kPrefix.size(), kPrefix) != 0)
        return {};
    std::string version = line.substr(kPrefix.size());
    while (!version.empty() && (version.back() == '\r' || version.back() == ' '))
        version.pop_back();
    return version;
}

std::string installedTzVersion()
{
    const std::string own = date::get_tzdb().version;
    if (!own.empty() && own != "unknown")
        return own;
    std::ifstream zi("/usr/share/zoneinfo/tzdata.zi");
    std::string version = tzVersionFromZi(zi);
    if (version.empty())
        throw std::runtime_error("the zone database names no version");
    return version;
}

const date::time_zone* findTimeZone(const std::string& name) noexcept
{
    if (name.empty())
        return nullptr;
    try {
        return date::locate_zone(name);
    } catch (...) {
        return nullptr;
    }
}

TzDatabaseUpdater::~TzDatabaseUpdater() = default;

struct TzUpdateRunner::Job {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    TzUpdateResult result;
};

namespace {

TzUpdateResult updateSteps(TzDatabaseUpdater& updater)
{
    TzUpdateResult r;
    const std::string remote = updater.remoteVersion();
    if (remote.empty())
        return r;
    try {
        if (updater.installedVersion() == remote)
            return {TzUpdateResult::UpToDate, remote};
    } catch (...) {
        // An unreadable installed version counts as an older one.
    }
    if (!updater.download(remote))
        return {TzUpdateResult::DownloadFailed, {}};
    if (!updater.verify(remote))
        return {TzUpdateResult::VerifyFailed, {}};
    if (!updater.install(remote))
        return {TzUpdateResult::InstallFailed, {}};
    updater.reload();
    return {TzUpdateResult::Installed, remote};
}

} // namespace

TzUpdateRunner::TzUpdateRunner(std::shared_ptr<TzDatabaseUpdater> updater) : updater_(std::move(updater)) {}

// A job still running keeps the updater and its own state alive by itself.
TzUpdateRunner::~TzUpdateRunner() = default;

TzUpdateResult TzUpdateRunner::run(std::chrono::milliseconds timeout)
{
    if (running_) {
        std::lock_guard<std::mutex> lock(running_->mutex);
        if (!running_->done)
            return {TzUpdateResult::Busy, {}};
    }
    auto job = std::make_shared<Job>();
    running_ = job;
    std::thread([job, updater = updater_] {
        TzUpdateResult result;
        try {
            result = updateSteps(*updater);
        } catch (...) {
            result = {TzUpdateResult::DownloadFailed, {}};
        }
        std::lock_guard<std::mutex> lock(job->mutex);
        job->result = result;
        job->done = true;
        job->doneChanged.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(job->mutex);
    if (!job->doneChanged.wait_for(lock, timeout, [&] { return job->done; }))
        return {TzUpdateResult::TimedOut, {}};
    return job->result;
}

} // namespace XModel
