#include "services/FolderModificationService.h"

#include "discovery/IStorage.h"
#include "messages/FormatValuePair.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/ObjectParamContainer.h"
#include "services/FolderLookup.h"
#include "services/IServiceEngine.h"
#include "transport/BuildInfo.h"

#include <exception>
#include <memory>

namespace Quintrel {

namespace {

// The protocol version is the library's, not whatever a store file says.
void PutProtocolVersion(ObjectParamContainer& tree)
{
    auto* containers = tree.GetContainers("/configuration/device");
    if (containers == nullptr)
        return;
    for (ContainerFormatValue& container : *containers) {
        auto* pairs = container.GetContainer("protocolversion");
        if (pairs == nullptr)
            continue;
        for (FormatValuePair& pair : *pairs) {
            pair.value = ProtocolVersion;
            pair.type = "string";
            pair.error.clear();
            pair.hasValue = true;
        }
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

} // namespace Quintrel
