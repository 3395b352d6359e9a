#include "deploy/DeploymentJob.h"

#include "deploy/DeployScript.h"
#include "deploy/DownloadManager.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayUtils.h"

#include <boost/asio/post.hpp>

#include <sstream>
#include <thread>
#include <utility>

namespace Deployment {

namespace {

constexpr int32_t FailureStatus = 2;

// A job's folder holds its package and what it unpacked: it goes when the
// job ends, however it ends.
void RemoveWorkFolder(const UpgradeContext& context)
{
    if (context.workFolder.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(context.workFolder, error);
    if (error)
        ABSLoggable::GetInstance(ABS_WARNING) << "DEPLOY: removal of " << context.workFolder.string()
                                              << " failed: " << error.message() << "endabsl";
    else
        ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: removed " << context.workFolder.string() << "endabsl";
}

// The `done` a step receives: runs the next step on the calling thread, or
// ends the job after the last step or a failure.
UpgradeTask::Done Continuation(std::shared_ptr<UpgradeTask> step, ContextPtr context)
{
    return [step = std::move(step), context = std::move(context)](bool success) {
        if (success && step->Next()) {
            const std::shared_ptr<UpgradeTask>& next = step->Next();
            next->Run(context, Continuation(next, context));
            return;
        }
        RemoveWorkFolder(*context);
        if (context->onComplete)
            context->onComplete();
    };
}

void Post(std::function<void()> work)
{
    boost::asio::post(GetGatewayIoContext(), std::move(work));
}

} // namespace

std::shared_ptr<UpgradeTask> UpgradeTask::SetNext(std::shared_ptr<UpgradeTask> next)
{
    _next = std::move(next);
    return _next;
}

bool Upgrade::Start(const std::string& url, Report onProgress, std::function<void()> onComplete, Report onReport,
                    bool allowFileUrls)
{
    _context->url = url;
    _context->requestId = GenerateUuid();
    _context->onProgress = std::move(onProgress);
    _context->onComplete = std::move(onComplete);
    _context->onReport = std::move(onReport);
    _context->allowFileUrls = allowFileUrls;
    _head = std::make_shared<DownloadTask>();
    _head->SetNext(std::make_shared<Extract>())->SetNext(std::make_shared<ReadManifest>())->SetNext(
        std::make_shared<JsScript>());
    _head->Run(_context, Continuation(_head, _context));
    return true;
}

void DownloadTask::Run(const ContextPtr& context, Done done)
{
    ConfigManager* config = ConfigManager::GetInstance();
    context->workFolder = config->GetProgramDataLocation() / ConfigManager::GetAppName() / context->requestId;
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: FW Download started for reqId: " << context->requestId << " to "
                                       << context->workFolder.string() << "endabsl";
    ABSLoggable::GetInstance(ABS_DEBUG) << "DEPLOY: Download Url: " << context->url << "endabsl";
    auto self = shared_from_this();
    auto download = std::make_shared<DownloadManager>();
    download->AllowFileUrls(context->allowFileUrls);
    download
        ->SetCompletionCallback([self, context, done](const std::string& path) {
            ABSLoggable::GetInstance(ABS_DEBUG) << "DEPLOY: Download Succeeded: " << context->requestId << "endabsl";
            context->packagePath = path;
            done(true);
        })
        .SetErrorCallback([self, context, done](int code, const std::string& text) {
            if (context->onReport)
                context->onReport(text, code, context->devices);
            done(false);
        })
        .SetProgressCallback([self, context](int percent) {
            if (context->onProgress)
                context->onProgress("Downloading", percent, context->devices);
        });
    download->Download(context->workFolder.string(), context->url);
}

Extract::~Extract()
{
    std::lock_guard<std::mutex> guard(_lock);
    for (std::thread& task : _extractionTasks) {
        if (!task.joinable())
            continue;
        if (task.get_id() == std::this_thread::get_id())
            task.detach();
        else
            task.join();
    }
}

void Extract::Run(const ContextPtr& context, Done done)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: FW Extractor started for reqId: " << context->requestId
                                       << "endabsl";
    // `done` holds this step; a thread lets it go when it ends, where a
    // stored task would keep it for as long as the step keeps the task.
    std::lock_guard<std::mutex> guard(_lock);
    _extractionTasks.emplace_back([context, done] {
        // Nothing but the manifest comes out before the manifest is checked.
        context->budget = PackageValidator::PackageBudget();
        if (PackageValidator::ExtractManifest(context->packagePath, context->workFolder.string(), context->budget)) {
            done(true);
            return;
        }
        Post([context, done] {
            done(false);
            if (context->onReport)
                context->onReport("DEPLOY: Failed to extract", FailureStatus, context->devices);
        });
    });
}

void ReadManifest::Run(const ContextPtr& context, Done done)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Reading manifest for reqId: " << context->requestId << "endabsl";
    const auto fail = [&context, &done](const std::string& text) {
        if (context->onReport)
            context->onReport(text, FailureStatus, context->devices);
        done(false);
    };
    const std::filesystem::path path = context->workFolder / PackageValidator::ManifestName;
    std::string text;
    if (!ReadFileToString(path.string(), text)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "DEPLOY: PackageValidator: Failed to read " << path.string()
                                              << "endabsl";
        fail("Reading manifest failed");
        return;
    }
    context->manifestText = text;
    if (!PackageValidator::ParseManifest(text, context->manifest)) {
        ABSLoggable::GetInstance(ABS_ERROR) << "DEPLOY: PackageValidator: Parsing Manifest failed" << "endabsl";
        fail("Reading manifest failed");
        return;
    }
    // A deployment script drives the devices as an upgrade script does: its
    // package must come from the key holder and arrive whole, and the rest of
    // it is unpacked only once its manifest's signature holds.
    SignatureInfo signature;
    PackageManifest checked;
    const std::string folder = context->workFolder.string();
    const bool signedManifest = ConfigManager::GetInstance()->GetSignatureInfo(signature) &&
                                PackageValidator::VerifyAndParseManifest(folder, signature, checked);
    if (signedManifest && !PackageValidator::ExtractRest(context->packagePath, folder, context->budget)) {
        fail("DEPLOY: Failed to extract");
        return;
    }
    if (!signedManifest || !PackageValidator::VerifyChecksums(folder, checked)) {
        ABSLoggable::GetInstance(ABS_ERROR) << "DEPLOY: Package validation failed for reqId: " << context->requestId
                                            << "endabsl";
        fail("Validation Error");
        return;
    }
    done(true);
}

void JsScript::Run(const ContextPtr& context, Done done)
{
    ABSLoggable::GetInstance(ABS_INFO) << "DEPLOY: Script execution started for reqId: " << context->requestId
                                       << "endabsl";
    auto self = std::static_pointer_cast<JsScript>(shared_from_this());
    const std::string requestId = context->requestId;
    auto script = DeployScript::Create(
        [self, context, done] { Post([self, requestId = context->requestId, done] { self->RemoveScript(requestId, done); }); },
        [self, context](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            Post([context, text, value, ids] {
                if (context->onReport)
                    context->onReport(text, value, ids);
            });
        },
        [self, context](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            Post([context, text, value, ids] {
                if (context->onProgress)
                    context->onProgress(text, value, ids);
                std::ostringstream thread;
                thread << std::this_thread::get_id();
                ABSLoggable::GetInstance(ABS_INFO) << "PROGRESS SEND: " << thread.str() << "endabsl";
            });
        });
    script->SetPackageFolder(context->workFolder);
    {
        std::lock_guard<std::mutex> guard(_lock);
        _scripts[requestId] = script;
    }
    const std::filesystem::path path = context->workFolder / context->manifest.script.name;
    // Compact, on one line: the script's line numbers stay its own.
    // A script that cannot start has posted its report; the end is posted
    // behind it, so the client hears why before the job goes.
    if (!script->Execute(path, DeployScript::ConstantDeclaration("manifest", context->manifestText)))
        Post([self, requestId, done] { self->RemoveScript(requestId, done); });
}

void JsScript::RemoveScript(const std::string& requestId, const Done& done)
{
    std::shared_ptr<DeployScript> ended;
    bool empty = false;
    {
        std::lock_guard<std::mutex> guard(_lock);
        const auto found = _scripts.find(requestId);
        if (found != _scripts.end()) {
            ended = std::move(found->second);
            _scripts.erase(found);
        }
        empty = _scripts.empty();
    }
    ended.reset();
    if (empty)
        done(true);
}

} // namespace Deployment
