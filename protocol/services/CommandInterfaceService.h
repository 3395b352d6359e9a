#pragma once

#include "messages/QuintrelLoggable.h"
#include "services/ICommandInterfaceService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "messages/ISignalObserver.h"

#include <memory>

namespace Quintrel {

class ExecCommand;
class IServiceEngine;
struct ConnectionResult;

// Device side of "exec": every request is answered, with the routing
// information of the request, after the callback chosen by the form of its
// arguments has run.
class QNTL_API CommandInterfaceService : public ISignalObserver<ConnectionResult>,
                                         public ISignalObserver<MessageSignalData>,
                                         public IServiceBaseImpl<ICommandInterfaceService>,
                                         public IGiveMessageMapToMessageReceiver,
                                         public QuintrelLoggable {
public:
    explicit CommandInterfaceService(IServiceEngine* engine);
    // Owns the engine face (the engine's own factory uses this one).
    explicit CommandInterfaceService(std::unique_ptr<IServiceEngine> engine);
    ~CommandInterfaceService() override;

    void SetExecCallback(ExecCallback callback) override;
    void SetExecListCallback(ExecListCallback callback) override;
    void SetExecTextCallback(ExecTextCallback callback) override;
    void SetExecSourceCallback(ExecSourceCallback callback) override;
    void SetExecSourceListCallback(ExecSourceListCallback callback) override;
    void SetExecSourceTextCallback(ExecSourceTextCallback callback) override;

    void SendExec(Socket* socket, const char* path, const char* command, const std::string& args,
                  const MessageForwardInfo& info, const std::string& requestId) override;
    void SendExec(Socket* socket, const char* path, const char* command, const NamedArgs& args,
                  const MessageForwardInfo& info, const std::string& requestId) override;
    void SendExec(Socket* socket, const char* path, const char* command, const OrderedArgs& args,
                  const MessageForwardInfo& info, const std::string& requestId) override;
    void SendCancelPutFile(Socket* socket, const char* error) override;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override;

    // Connection events mean nothing to this service.
    void OnSignal(ConnectionResult&) override {}
    void OnSignal(MessageSignalData& data) override;

    // Fills the reply for one request; false when no callback could be asked.
    bool HandleExec(MessageSignalData& data, const ExecCommand& request, ExecCommand& reply);

private:
    void Register();
    // Asks the program's callback for the request's kind of arguments;
    // false when none is set for them.
    bool CallProgram(void* source, const std::string& path, const std::string& command, const ExecCommand& request,
                     std::string& result);
    // Callback changes are made on the loop's thread, where they are read.
    void Apply(std::function<void()> change);
    void SendRequest(Socket* socket, ExecCommand& request, const char* path, const char* command,
                     const MessageForwardInfo& info, const std::string& requestId);
    bool AnyCallback() const;

    ExecCallback _execCallback;
    ExecListCallback _execListCallback;
    ExecTextCallback _execTextCallback;
    ExecSourceCallback _execSourceCallback;
    ExecSourceListCallback _execSourceListCallback;
    ExecSourceTextCallback _execSourceTextCallback;
    std::unique_ptr<IServiceEngine> _ownedEngine;
    IServiceEngine* _engine;
    ObservableSignal<MessageSignalData> _execSignal;
    boost::signals2::connection _execConnection;
};

} // namespace Quintrel
