#pragma once

#include "messages/QuintrelLoggable.h"
#include "services/IFolderNavigatorService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "services/IServiceEngine.h"
#include "messages/ISignalObserver.h"

#include <memory>
#include <string>

namespace Quintrel {

class IDeviceRoot;
class IServiceEngine;
class IStorage;

// Device side of "ls", "rls" and "cd". The current folder is the engine's
// device root, one per engine: a "cd" from any connection moves it for every
// later request. Replies go back on the request's connection without routing
// information.
class QNTL_API FolderNavigatorService : public IServiceBaseImpl<IFolderNavigatorService>,
                                        public IGiveMessageMapToMessageReceiver,
                                        public ISignalObserver<MessageSignalData>,
                                        public QuintrelLoggable {
public:
    // None of the pointers is owned. Without a root holder the service keeps
    // the current folder itself.
    FolderNavigatorService(IServiceEngine* engine, IStorage* storage, IDeviceRoot* rootHolder = nullptr);
    // The same, owning the engine's face.
    FolderNavigatorService(std::unique_ptr<IServiceEngine> engine, IStorage* storage, IDeviceRoot* rootHolder);
    ~FolderNavigatorService() override;

    void SendCd(Socket* socket, const char* path) override;
    void SendLs(Socket* socket, const char* path) override;
    void SendRls(Socket* socket, const char* path) override;

    std::string ProcessLsCmd(const char* path) override;
    std::string ProcessRlsCmd(const char* path) override;

    // Resolves a request path against the current folder. For "cd", ".."
    // and "~" move the current folder at once.
    std::string ResolvePath(const std::string& path, bool forCd);

    std::string CurrentFolder() const;
    void SetCurrentFolder(const std::string& folder);

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override { GiveEntriesTo(receiver); }
    void OnSignal(MessageSignalData& data) override;

private:
    std::string Listing(const char* path, bool recursive);
    void SendRequest(Socket* socket, Message& request, const char* path);

    std::unique_ptr<IServiceEngine> _ownedEngine; // first: the last to go
    ObservableSignal<MessageSignalData> _cdSignal;
    boost::signals2::connection _cdConnection;
    ObservableSignal<MessageSignalData> _lsSignal;
    boost::signals2::connection _lsConnection;
    ObservableSignal<MessageSignalData> _rlsSignal;
    boost::signals2::connection _rlsConnection;
    IServiceEngine* _engine;
    IStorage* _storage;
    IDeviceRoot* _rootHolder;
    std::string _ownRoot = "/";
};

} // namespace Quintrel
