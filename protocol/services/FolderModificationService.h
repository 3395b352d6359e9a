#pragma once

#include "messages/QuintrelLoggable.h"
#include "services/IFolderModificationService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "services/IServiceEngine.h"
#include "messages/ISignalObserver.h"

#include <memory>

namespace Quintrel {

class IServiceEngine;
class IStorage;
class MultiSetGetWorker;

// Device side of "get" and "set": the request's entries become a tree, the
// store reads or writes every value in it, and the reply carries the same
// entries filled from the tree (values, types, errors per parameter).
class QNTL_API FolderModificationService : public IServiceBaseImpl<IFolderModificationService>,
                                           public ISignalObserver<MessageSignalData>,
                                           public IGiveMessageMapToMessageReceiver,
                                           public QuintrelLoggable {
public:
    // Neither pointer is owned; the store may be null.
    FolderModificationService(IServiceEngine* engine, IStorage* storage);
    // The same, owning the engine's face.
    FolderModificationService(std::unique_ptr<IServiceEngine> engine, IStorage* storage);
    ~FolderModificationService() override;

    void Reserved1() override {}
    void Reserved2() override {}
    void SendMultiGet(Socket* socket, const char* path, bool structureCheck, const char* format) override;
    void SendMultiSet(Socket* socket, const char* path, const char* value, bool structureCheck,
                      const char* format) override;
    void SendMultiSetValue(Socket* socket, ObjectParamContainer& objects, const MessageForwardInfo& route,
                           bool structureCheck) override;
    void SendMultiGetValue(Socket* socket, ObjectParamContainer& objects, const MessageForwardInfo& route,
                           bool structureCheck) override;
    ObservableSignal<MessageSignalData>& GetGetSignal() override { return _getSignal; }
    ObservableSignal<MessageSignalData>& GetSetSignal() override { return _setSignal; }
    void ProcessGetSetValue(MessageSignalData& data) override;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override { GiveEntriesTo(receiver); }
    void OnSignal(MessageSignalData& data) override;

private:
    // A get whose every object path holds one plain entry, answered by a
    // store that answers single parameters: the reply's entries made from
    // the pairs directly. False, with nothing sent, for every other get.
    bool AnswerSingleGets(const MultiSetGetWorker& request, MessageSignalData& data);

    std::unique_ptr<IServiceEngine> _ownedEngine; // first: the last to go
    ObservableSignal<MessageSignalData> _getSignal;
    boost::signals2::connection _getConnection;
    ObservableSignal<MessageSignalData> _setSignal;
    boost::signals2::connection _setConnection;
    IServiceEngine* _engine;
    IStorage* _storage;
};

} // namespace Quintrel
