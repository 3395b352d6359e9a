#pragma once

#include "deploy/PackageValidator.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DeployScript;

// The job behind one "deploy" request: download the package, unpack it,
// check and read its manifest, and run its deployment script.
namespace Deployment {

using Report = std::function<void(const std::string& text, int32_t value, const std::vector<std::string>& ids)>;

// What the steps of one job share. Each step writes its fields before it
// ends, and the next step starts only after that, so no lock is needed.
struct UpgradeContext {
    std::vector<std::string> devices; // passed with the chain's own reports; empty
    std::string url;
    std::string requestId;
    std::filesystem::path workFolder;
    std::string packagePath;
    Report onProgress;
    std::function<void()> onComplete;
    Report onReport;
    PackageManifest manifest;
    std::string manifestText;
    // What the package may still unpack to, across its two passes.
    ZipBudget budget;
    // Only the host's own calls may name local files.
    bool allowFileUrls = false;
};
using ContextPtr = std::shared_ptr<UpgradeContext>;

// One step of the chain. Run ends by calling `done` exactly once, true on
// success, on whatever thread the step finishes.
class UpgradeTask : public std::enable_shared_from_this<UpgradeTask> {
public:
    using Done = std::function<void(bool)>;
    virtual ~UpgradeTask() = default;
    virtual void Run(const ContextPtr& context, Done done) = 0;
    // Links the following step; returns it, so a chain reads in one line.
    std::shared_ptr<UpgradeTask> SetNext(std::shared_ptr<UpgradeTask> next);
    const std::shared_ptr<UpgradeTask>& Next() const { return _next; }

private:
    std::shared_ptr<UpgradeTask> _next;
};

// The package into data path/app name/request id.
class DownloadTask : public UpgradeTask {
public:
    void Run(const ContextPtr& context, Done done) override;
};

// Unpacks on a worker thread; destroying the step waits for it (unless the
// worker itself drops the step's last reference, as it may once the rest
// of the chain has run on it).
class Extract : public UpgradeTask {
public:
    ~Extract() override;
    void Run(const ContextPtr& context, Done done) override;

private:
    std::mutex _lock;
    std::vector<std::thread> _extractionTasks;
};

// Reads "Manifest.json" and checks the package as firmware packages are
// checked (the manifest's signature, then every named file's checksum)
// before any script of it runs.
class ReadManifest : public UpgradeTask {
public:
    void Run(const ContextPtr& context, Done done) override;
};

// Runs the manifest's script with the manifest as the constant `manifest`.
class JsScript : public UpgradeTask {
public:
    void Run(const ContextPtr& context, Done done) override;

private:
    void RemoveScript(const std::string& requestId, const Done& done);

    std::mutex _lock;
    std::map<std::string, std::shared_ptr<DeployScript>> _scripts;
};

// The job. Built and started once by the "deploy" handler, which keeps it
// until onComplete.
class Upgrade {
public:
    // Always true; everything after the start is reported through the
    // callbacks: onProgress and onReport as the steps and the script go,
    // then onComplete exactly once.
    bool Start(const std::string& url, Report onProgress, std::function<void()> onComplete, Report onReport,
               bool allowFileUrls = false);
    const UpgradeContext& Context() const { return *_context; }

private:
    std::shared_ptr<UpgradeTask> _head;
    ContextPtr _context = std::make_shared<UpgradeContext>();
};

} // namespace Deployment
