#pragma once

#include "Types/Export.h"

#include <chrono>
#include <istream>
#include <memory>
#include <string>

namespace date {
class time_zone;
}

namespace XModel {

// The version of the installed zone database: the date library's own
// answer, or, where the system's build of it answers "unknown", the first
// line of "/usr/share/zoneinfo/tzdata.zi". Throws when neither says.
XMODEL_API std::string installedTzVersion();
// "2025b" from a first line "# version 2025b"; empty for any other text.
XMODEL_API std::string tzVersionFromZi(std::istream& in);

// The zone of the installed database under the name (links included), or
// null for a name it does not hold or a database that cannot be read.
XMODEL_API const date::time_zone* findTimeZone(const std::string& name) noexcept;

// Fetches, checks and installs a newer zone database. The steps block and
// may take long: they run on a thread of their own (runTzUpdate), never on
// a device's worker, and an implementation must tolerate being abandoned
// by a caller that stopped waiting.
class XMODEL_API TzDatabaseUpdater {
public:
    virtual ~TzDatabaseUpdater();

    // The newest published version; empty when no remote source answers.
    virtual std::string remoteVersion() = 0;
    virtual std::string installedVersion() { return installedTzVersion(); }
    // Fetches the version into a staging place of the updater's own.
    virtual bool download(const std::string& version) = 0;
    // Whether the fetched files are a whole database of that version; a
    // download that fails this is never installed.
    virtual bool verify(const std::string& version) = 0;
    virtual bool install(const std::string& version) = 0;
    // Makes the installed database the one in use.
    virtual void reload() {}
};

// The default: the system's database is Debian's package, updated by the
// system's package manager, so there is no remote source to ask.
class XMODEL_API OfflineTzDatabaseUpdater : public TzDatabaseUpdater {
public:
    std::string remoteVersion() override { return {}; }
    bool download(const std::string&) override { return false; }
    bool verify(const std::string&) override { return false; }
    bool install(const std::string&) override { return false; }
};

struct TzUpdateResult {
    enum Outcome { NoRemote, UpToDate, Installed, DownloadFailed, VerifyFailed, InstallFailed, TimedOut, Busy };
    Outcome outcome = NoRemote;
    // The version now in use, for UpToDate and Installed.
    std::string version;
};

// One update at a time through the updater, on a thread of its own: waits
// for it at most `timeout`; an update still running then goes on alone and
// answers TimedOut here, and Busy to every further call until it ends.
class XMODEL_API TzUpdateRunner {
public:
    explicit TzUpdateRunner(std::shared_ptr<TzDatabaseUpdater> updater);
    ~TzUpdateRunner();
    TzUpdateRunner(const TzUpdateRunner&) = delete;
    TzUpdateRunner& operator=(const TzUpdateRunner&) = delete;

    TzUpdateResult run(std::chrono::milliseconds timeout);

private:
    struct Job;
    std::shared_ptr<TzDatabaseUpdater> updater_;
    std::shared_ptr<Job> running_;
};

} // namespace XModel
