#include "services/FolderModificationService.h"

#include "discovery/IStorage.h"
#include "messages/FormatValuePair.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/ObjectParamContainer.h"
#include "services/FolderLookup.h"
#include "services/IServiceEngine.h"
#include "transport/BuildInfo.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>

namespace Quintrel {

namespace {

// The protocol version is the library's, not whatever a store file says.
const char* const VersionObject = "/configuration/device";
const char* const VersionName = "protocolversion";

void PutProtocolVersion(FormatValuePair& pair)
{
    pair.value = ProtocolVersion;
    pair.type = "string";
    pair.error.clear();
    pair.hasValue = true;
}

void PutProtocolVersion(ObjectParamContainer& tree)
{
    auto* containers = tree.GetContainers(VersionObject);
    if (containers == nullptr)
        return;
    for (ContainerFormatValue& container : *containers) {
        auto* pairs = container.GetContainer(VersionName);
        if (pairs == nullptr)
            continue;
        for (FormatValuePair& pair : *pairs)
            PutProtocolVersion(pair);
    }
}

} // namespace

FolderModificationService::FolderModificationService(IServiceEngine* engine, IStorage* storage)
    : _engine(engine), _storage(storage)
{
    SetLogModuleName("FMOD");
    AddOwnedWords(WordOwner::FolderModification,
                  {
                      {"get", _getSignal},
                      {"set", _setSignal}
                  });
    _getConnection = GetGetSignal().AddObserver(static_cast<ISignalObserver<MessageSignalData>*>(this));
    _setConnection = GetSetSignal().AddObserver(static_cast<ISignalObserver<MessageSignalData>*>(this));
}

FolderModificationService::FolderModificationService(std::unique_ptr<IServiceEngine> engine, IStorage* storage)
    : FolderModificationService(engine.get(), storage)
{
    _ownedEngine = std::move(engine);
}

FolderModificationService::~FolderModificationService()
{
    _getSignal.RemoveObserver(_getConnection);
    _setSignal.RemoveObserver(_setConnection);
}

void FolderModificationService::OnSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (message != nullptr && message->GetIsReply())
        return;
    ProcessGetSetValue(data);
}

void FolderModificationService::SendMultiGet(Socket* socket, const char* path, bool structureCheck,
                                             const char* format)
{
    if (path == nullptr)
        return;
    MultiGetValue request(structureCheck);
    request.AddValue(path, "", format, nullptr, false);
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void FolderModificationService::SendMultiSet(Socket* socket, const char* path, const char* value,
                                             bool structureCheck, const char* format)
{
    if (path == nullptr || value == nullptr)
        return;
    MultiSetValue request(structureCheck);
    request.AddValue(path, value, format, nullptr, false);
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void FolderModificationService::SendMultiSetValue(Socket* socket, ObjectParamContainer& objects,
                                                  const MessageForwardInfo& route, bool structureCheck)
{
    LogTrace(*this, "QN6310I SendMultiSetValue begin");
    if (_engine) {
        MultiSetValue request(structureCheck);
        FolderLookup().ProcessObjectsIntoWorkerMessage(true, request, objects);
        request.SetMessageForwardInfo(route);
        _engine->SendMessage(socket, &request, true);
    }
    LogDetail(*this, "QN6311I SendMultiSetValue end");
}

void FolderModificationService::SendMultiGetValue(Socket* socket, ObjectParamContainer& objects,
                                                  const MessageForwardInfo& route, bool structureCheck)
{
    LogTrace(*this, "QN6312I SendMultiGetValue begin");
    if (_engine) {
        MultiGetValue request(structureCheck);
        FolderLookup().ProcessObjectsIntoWorkerMessage(false, request, objects);
        request.SetMessageForwardInfo(route);
        _engine->SendMessage(socket, &request, true);
    }
    LogDetail(*this, "QN6313I SendMultiGetValue end");
}

void FolderModificationService::ProcessGetSetValue(MessageSignalData& data)
{
    LogTrace(*this, "QN6300I ProcessGetSetValue begin");
    const auto* request = dynamic_cast<const MultiSetGetWorker*>(data.Command());
    if (request == nullptr) {
        LogError(*this, "QN6301E No message structure found");
        return;
    }
    if (_engine == nullptr) {
        LogError(*this, "QN6302E No _sender in folder modification service");
        return;
    }
    const bool isSet = request->CommandName() == "set";
    if (!isSet && AnswerSingleGets(*request, data)) {
        LogDetail(*this, "QN6309I ProcessGetSetValue end");
        return;
    }
    const FolderLookup lookup;
    ObjectParamContainer tree;
    lookup.BuildObjects(request->GetValues(), tree, isSet);

    std::unique_ptr<MultiSetGetWorker> reply;
    if (isSet)
        reply = std::make_unique<MultiSetValue>(true);
    else
        reply = std::make_unique<MultiGetValue>(true);

    if (_storage != nullptr) {
        try {
            if (isSet) {
                LogTrace(*this, "QN6303I Calling SetObjectsParameters");
                _storage->SetObjectsParameters(tree);
                LogTrace(*this, "QN6304I Returned from SetObjectsParameters");
            } else {
                LogTrace(*this, "QN6306I Calling GetObjectsParameters");
                _storage->GetObjectsParameters(tree, true);
                LogTrace(*this, "QN6307I Returned from GetObjectsParameters");
            }
        } catch (const std::exception& e) {
            LogError(*this, isSet ? "QN6305E SetObjectsParameters error" : "QN6308E GetObjectsParameters error",
                     e.what());
            reply->SetParameter("error", "Exception in storage layer");
        } catch (...) {
            LogError(*this, isSet ? "QN6305E SetObjectsParameters error" : "QN6308E GetObjectsParameters error",
                     "unknown exception");
            reply->SetParameter("error", "Exception in storage layer");
        }
    } else {
        reply->SetParameter("error", "No storage layer found");
    }

    PutProtocolVersion(tree);
    lookup.ProcessObjectsIntoWorkerMessage(isSet, *reply, tree);
    reply->SetMessageForwardInfo(request->GetMessageForwardInfo());
    _engine->SendMessage(static_cast<Socket*>(data.Source()), reply.get(), false);
    LogDetail(*this, "QN6309I ProcessGetSetValue end");
}

bool FolderModificationService::AnswerSingleGets(const MultiSetGetWorker& request, MessageSignalData& data)
{
    // Most gets name one parameter. The steps are those of the tree's way
    // for such a request: each entry's pair as the tree would hold it, the
    // store's answer, the protocol version, the reply's line written from
    // the pairs in the order of their object paths (the tree's order too).
    constexpr size_t Most = 8;
    const MultiSetGetWorker::Entries& entries = request.GetValues();
    if (_storage == nullptr || entries.empty() || entries.size() > Most)
        return false;
    std::array<std::optional<FormatValuePair>, Most> pairs;
    std::array<IStorage::SingleGet, Most> gets;
    size_t count = 0;
    for (const auto& [objectPath, list] : entries) {
        // An error a request element carries stays with its pair: the tree's
        // way keeps it.
        if (list.size() != 1 || objectPath.empty() || !list.front().error.empty())
            return false;
        const MultiSetGetWorker::Entry& entry = list.front();
        const bool noFormat = entry.format.empty();
        FormatValuePair& pair = pairs[count].emplace(noFormat ? std::string("variant") : entry.format, std::string(),
                                                     false);
        pair.noFormat = noFormat;
        gets[count] = {objectPath, entry.name, &pair};
        ++count;
    }
    try {
        if (!_storage->GetSingleParameters({gets.data(), count}))
            return false;
    } catch (...) {
        // The tree's way answers again from the start, and reports it.
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        if (gets[i].objectPath == VersionObject && gets[i].name == VersionName)
            PutProtocolVersion(*gets[i].pair);
    std::string line;
    FolderLookup().WriteSingleGetReply(line, request.GetMessageForwardInfo(), {gets.data(), count});
    _engine->SendLine(static_cast<Socket*>(data.Source()), std::move(line), false);
    return true;
}

} // namespace Quintrel
