#include "services/FolderNavigatorService.h"

#include "discovery/IStorage.h"
#include "messages/AsciiCase.h"
#include "messages/JsonFormat.h"
#include "messages/ListFolder.h"
#include "messages/NavigateFolder.h"
#include "messages/RecurseFolder.h"
#include "services/IServiceEngine.h"
#include "services/IDeviceRoot.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace Quintrel {

namespace {

const char* const PathNotFound = "Path not found.";

// One line without blanks and without a final line feed.
std::string ListingText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string NotFoundText()
{
    Json::Value error(Json::objectValue);
    error["error"] = PathNotFound;
    return ListingText(error);
}

} // namespace

FolderNavigatorService::FolderNavigatorService(IServiceEngine* engine, IStorage* storage, IDeviceRoot* rootHolder)
    : _engine(engine), _storage(storage), _rootHolder(rootHolder)
{
    SetLogModuleName("FNAV");
    auto* self = static_cast<ISignalObserver<MessageSignalData>*>(this);
    _cdConnection = _cdSignal.AddObserver(self);
    _lsConnection = _lsSignal.AddObserver(self);
    _rlsConnection = _rlsSignal.AddObserver(self);
    AddOwnedWords(WordOwner::FolderNavigator,
                  {
                      {"cd", _cdSignal},
                      {"ls", _lsSignal},
                      {"rls", _rlsSignal}
                  });
}

FolderNavigatorService::FolderNavigatorService(std::unique_ptr<IServiceEngine> engine, IStorage* storage,
                                               IDeviceRoot* rootHolder)
    : FolderNavigatorService(engine.get(), storage, rootHolder)
{
    _ownedEngine = std::move(engine);
}

FolderNavigatorService::~FolderNavigatorService()
{
    _cdSignal.RemoveObserver(_cdConnection);
    _lsSignal.RemoveObserver(_lsConnection);
    _rlsSignal.RemoveObserver(_rlsConnection);
}

std::string FolderNavigatorService::CurrentFolder() const
{
    return _rootHolder ? _rootHolder->GetDeviceRoot() : _ownRoot;
}

void FolderNavigatorService::SetCurrentFolder(const std::string& folder)
{
    if (_rootHolder)
        _rootHolder->SetDeviceRoot(folder);
    else
        _ownRoot = folder;
}

void FolderNavigatorService::SendRequest(Socket* socket, Message& request, const char* path)
{
    if (!_engine || socket == nullptr)
        return;
    request.SetParameter("path", path);
    _engine->SendMessage(socket, &request, true);
}

void FolderNavigatorService::SendCd(Socket* socket, const char* path)
{
    if (path == nullptr)
        return;
    NavigateFolder request;
    SendRequest(socket, request, path);
}

void FolderNavigatorService::SendLs(Socket* socket, const char* path)
{
    if (path == nullptr)
        return;
    ListFolder request;
    SendRequest(socket, request, path);
}

void FolderNavigatorService::SendRls(Socket* socket, const char* path)
{
    if (path == nullptr)
        return;
    RecurseFolder request;
    SendRequest(socket, request, path);
}

std::string FolderNavigatorService::Listing(const char* path, bool recursive)
{
    if (_storage == nullptr || path == nullptr) {
        if (_storage == nullptr)
            LogError(*this, recursive ? "QN6401E FolderNavigatorService::ProcessRlsCmd no storage"
                                      : "QN6401E FolderNavigatorService::ProcessLsCmd no storage");
        return NotFoundText();
    }
    std::vector<std::string> paths;
    try {
        paths = _storage->GetDescriptorForPath(path, recursive ? 1 : 0);
    } catch (const std::exception& e) {
        LogError(*this, "QN6400E GetDescriptorForPath error", e.what());
        paths.clear();
    }
    std::string text;
    IStorage::STATUS status = IStorage::INVALID_PATH;
    try {
        status = _storage->GetValueForPath(path, "variant", text);
    } catch (const std::exception& e) {
        // A value without a text form still names an item that exists.
        LogError(*this, "QN6400E GetDescriptorForPath error", e.what());
        Json::Value value;
        status = _storage->GetValueForPath(path, "variant", value);
    }
    if (status != IStorage::PATH_OK)
        return NotFoundText();
    if (paths.empty())
        paths.push_back(path);

    Json::Value list(Json::arrayValue);
    for (const std::string& item : paths) {
        if (item.empty())
            continue;
        Json::Value entry(Json::objectValue);
        entry["path"] = item;
        std::string value;
        if (recursive) {
            try {
                _storage->GetValueForPath(item.c_str(), "variant", value);
            } catch (const std::exception&) {
                Json::Value json;
                _storage->GetValueForPath(item.c_str(), "variant", json);
                if (!JsonFormat::ScalarToText(json, value))
                    value = JsonFormat::Write(json);
            }
        }
        entry["value"] = value;
        list.append(std::move(entry));
    }
    return ListingText(list);
}

std::string FolderNavigatorService::ProcessLsCmd(const char* path)
{
    return Listing(path, false);
}

std::string FolderNavigatorService::ProcessRlsCmd(const char* path)
{
    return Listing(path, true);
}

std::string FolderNavigatorService::ResolvePath(const std::string& path, bool forCd)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string current = CurrentFolder();
    if (forCd && path == "..") {
        const auto slash = current.find_last_of('/');
        current = (slash == std::string::npos || slash == 0) ? "/" : current.substr(0, slash);
        SetCurrentFolder(current);
        return current;
    }
    if (forCd && path == "~") {
        SetCurrentFolder("/");
        return "/";
    }
    if (path.empty() || path == ".")
        return current;
    if (!current.empty() && current.back() == '/')
        return current + path;
    return current + "/" + path;
}

void FolderNavigatorService::OnSignal(MessageSignalData& data)
{
    const Message* request = data.Command();
    if (request == nullptr || request->GetIsReply())
        return;
    const std::string word = request->CommandName();
    const bool isLs = EqualsIgnoreAsciiCase(word, "ls");
    const bool isRls = EqualsIgnoreAsciiCase(word, "rls");
    const bool isCd = EqualsIgnoreAsciiCase(word, "cd");
    if (!isLs && !isRls && !isCd)
        return;
    const std::string path = ResolvePath(request->GetParamValue("path"), isCd);
    auto* source = static_cast<Socket*>(data.Source());

    if (isLs || isRls) {
        const std::string text = isLs ? ProcessLsCmd(path.c_str()) : ProcessRlsCmd(path.c_str());
        if (isLs) {
            ListFolder reply;
            reply.SetReplyText(text);
            if (_engine)
                _engine->SendMessage(source, &reply, false);
        } else {
            RecurseFolder reply;
            reply.SetReplyText(text);
            if (_engine)
                _engine->SendMessage(source, &reply, false);
        }
        return;
    }

    NavigateFolder reply;
    IStorage::STATUS status = IStorage::INVALID_PATH;
    if (_storage != nullptr) {
        try {
            Json::Value value;
            status = _storage->GetValueForPath(path.c_str(), "variant", value);
        } catch (const std::exception& e) {
            LogError(*this, "QN6400E GetDescriptorForPath error", e.what());
        }
    }
    if (status == IStorage::PATH_OK) {
        SetCurrentFolder(path);
        Json::Value body(Json::objectValue);
        body["path"] = path;
        reply.SetReplyText(ListingText(body));
    } else {
        reply.SetParameter("path", path.c_str());
        reply.SetParameter("error", PathNotFound);
        const std::string statusText = _storage ? _storage->GetStatusString(status) : "No storage";
        LogError(*this, "QND961E " + path + ": Error : " + statusText);
    }
    if (_engine)
        _engine->SendMessage(source, &reply, false);
}

} // namespace Quintrel
