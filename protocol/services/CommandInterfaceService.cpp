#include "services/CommandInterfaceService.h"

#include "messages/AsciiCase.h"
#include "messages/ExecCommand.h"
#include "messages/JsonFormat.h"
#include "messages/MessageSignalData.h"
#include "messages/cancelPutFile.h"
#include "services/IServiceEngine.h"
#include "transport/TcpSocket.h"

#include <exception>
#include <optional>

namespace Quintrel {

namespace {

// "arguments" that carried nothing: absent, or an empty object, array or text.
bool IsEmptyJson(const Json::Value& value)
{
    if (value.isNull())
        return true;
    if (value.isObject() || value.isArray())
        return value.empty();
    return value.isString() && value.asString().empty();
}

// The callback for one kind of arguments: the one that is told the source,
// else the other; nothing when neither is set.
template <typename WithSource, typename Plain, typename Args>
std::optional<bool> CallEither(const WithSource& withSource, const Plain& plain, void* source,
                               const std::string& path, const std::string& command, const Args& args,
                               std::string& result)
{
    if (withSource)
        return withSource(source, path, command, args, result);
    if (plain)
        return plain(path, command, args, result);
    return std::nullopt;
}

} // namespace

CommandInterfaceService::CommandInterfaceService(IServiceEngine* engine) : _engine(engine)
{
    Register();
}

CommandInterfaceService::CommandInterfaceService(std::unique_ptr<IServiceEngine> engine)
    : _ownedEngine(std::move(engine)), _engine(_ownedEngine.get())
{
    Register();
}

void CommandInterfaceService::Register()
{
    SetLogModuleName("CMDS");
    AddOwnedWords(WordOwner::CommandInterface, {{"exec", _execSignal}});
    _execConnection = _execSignal.AddObserver(static_cast<ISignalObserver<MessageSignalData>*>(this));
}

CommandInterfaceService::~CommandInterfaceService()
{
    _execSignal.RemoveObserver(_execConnection);
}

void CommandInterfaceService::GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver)
{
    GiveEntriesTo(receiver);
}

void CommandInterfaceService::Apply(std::function<void()> change)
{
    if (_engine)
        _engine->Post(std::move(change));
    else
        change();
}

void CommandInterfaceService::SetExecCallback(ExecCallback callback)
{
    Apply([this, callback = std::move(callback)]() mutable { _execCallback = std::move(callback); });
}

void CommandInterfaceService::SetExecListCallback(ExecListCallback callback)
{
    Apply([this, callback = std::move(callback)]() mutable { _execListCallback = std::move(callback); });
}

void CommandInterfaceService::SetExecTextCallback(ExecTextCallback callback)
{
    Apply([this, callback = std::move(callback)]() mutable { _execTextCallback = std::move(callback); });
}

void CommandInterfaceService::SetExecSourceCallback(ExecSourceCallback callback)
{
    Apply([this, callback = std::move(callback)]() mutable { _execSourceCallback = std::move(callback); });
}

void CommandInterfaceService::SetExecSourceListCallback(ExecSourceListCallback callback)
{
    Apply([this, callback = std::move(callback)]() mutable { _execSourceListCallback = std::move(callback); });
}

void CommandInterfaceService::SetExecSourceTextCallback(ExecSourceTextCallback callback)
{
    Apply([this, callback = std::move(callback)]() mutable { _execSourceTextCallback = std::move(callback); });
}

bool CommandInterfaceService::AnyCallback() const
{
    return _execCallback || _execListCallback || _execTextCallback || _execSourceCallback ||
           _execSourceListCallback || _execSourceTextCallback;
}

void CommandInterfaceService::OnSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message || message->GetIsReply() || !EqualsIgnoreAsciiCase(message->CommandName(), "exec"))
        return;
    const auto* request = dynamic_cast<const ExecCommand*>(message);
    ExecCommand reply;
    if (request)
        HandleExec(data, *request, reply);
    else
        reply.SetParameter("error", "Invalid message body");
    reply.SetMessageForwardInfo(message->GetMessageForwardInfo());
    if (_engine)
        _engine->SendMessage(static_cast<Socket*>(data.Source()), &reply, false);
}

bool CommandInterfaceService::HandleExec(MessageSignalData& data, const ExecCommand& request, ExecCommand& reply)
{
    if (!AnyCallback()) {
        reply.SetParameter("error", "exec is not implemented");
        return false;
    }
    const std::string command = request.GetParamValue("command");
    const std::string path = request.GetParamValue("path");
    const std::string requestId = request.GetParamValue("requestid");
    if (command.empty()) {
        reply.SetParameter("error", "Missing command");
        return false;
    }
    if (command == "load" && data.IsReliableTransport() && data.ConnHandle())
        LogInfo(*this, "QN5700I Exec command (" + command + ") received from",
                data.ConnHandle()->RemoteAddress().to_string());

    // Set even when empty, so that the requester always finds them.
    reply.SetParameter("command", command.c_str());
    reply.SetParameter("path", path.c_str());
    reply.SetParameter("requestid", requestId.c_str());

    std::string result;
    bool ok = false;
    try {
        ok = CallProgram(data.Source(), path, command, request, result);
    } catch (const std::exception& e) {
        // The program's failure must not cost the peer its answer or the
        // loop its run.
        LogError(*this, "QN5701E Exec command (" + command + ") failed in the program", e.what());
        ok = false;
        result.clear();
    } catch (...) {
        LogError(*this, "QN5701E Exec command (" + command + ") failed in the program", "unknown exception");
        ok = false;
        result.clear();
    }

    reply.SetParameter("status", ok ? "true" : "false");
    if (!result.empty())
        reply.SetParameter("result", result.c_str());
    return true;
}

bool CommandInterfaceService::CallProgram(void* source, const std::string& path, const std::string& command,
                                          const ExecCommand& request, std::string& result)
{
    const auto named = [&](const NamedArgs& args) {
        return CallEither(_execSourceCallback, _execCallback, source, path, command, args, result);
    };
    const auto ordered = [&](const OrderedArgs& args) {
        return CallEither(_execSourceListCallback, _execListCallback, source, path, command, args, result);
    };
    const auto text = [&](const std::string& args) {
        return CallEither(_execSourceTextCallback, _execTextCallback, source, path, command, args, result);
    };
    if (!request.GetNamedParms().empty())
        return named(request.GetNamedParms()).value_or(false);
    if (!request.GetOrderedParms().empty())
        return ordered(request.GetOrderedParms()).value_or(false);
    if (!request.GetStrParms().empty())
        return text(request.GetStrParms()).value_or(false);
    const Json::Value& json = request.GetJsonParms();
    if (!IsEmptyJson(json)) {
        // Structured arguments only fit a text callback, as compact JSON.
        return text(JsonFormat::Write(json)).value_or(false);
    }
    // No arguments at all: the first callback set, in a fixed order.
    if (const std::optional<bool> ok = named(NamedArgs()))
        return *ok;
    if (const std::optional<bool> ok = ordered(OrderedArgs()))
        return *ok;
    return text(std::string()).value_or(false);
}

void CommandInterfaceService::SendRequest(Socket* socket, ExecCommand& request, const char* path, const char* command,
                                          const MessageForwardInfo& info, const std::string& requestId)
{
    request.SetParameter("path", path);
    request.SetParameter("command", command);
    if (!requestId.empty())
        request.SetParameter("requestid", requestId.c_str());
    request.SetMessageForwardInfo(info);
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void CommandInterfaceService::SendExec(Socket* socket, const char* path, const char* command, const std::string& args,
                                       const MessageForwardInfo& info, const std::string& requestId)
{
    ExecCommand request;
    if (!args.empty())
        request.SetParms(args.c_str());
    SendRequest(socket, request, path, command, info, requestId);
}

void CommandInterfaceService::SendExec(Socket* socket, const char* path, const char* command, const NamedArgs& args,
                                       const MessageForwardInfo& info, const std::string& requestId)
{
    ExecCommand request;
    if (!args.empty())
        request.SetParms(args);
    SendRequest(socket, request, path, command, info, requestId);
}

void CommandInterfaceService::SendExec(Socket* socket, const char* path, const char* command, const OrderedArgs& args,
                                       const MessageForwardInfo& info, const std::string& requestId)
{
    ExecCommand request;
    if (!args.empty())
        request.SetParms(args);
    SendRequest(socket, request, path, command, info, requestId);
}

void CommandInterfaceService::SendCancelPutFile(Socket* socket, const char* error)
{
    cancelPutFile reply;
    reply.SetParameter("error", error);
    if (_engine)
        _engine->SendMessage(socket, &reply, false);
}

} // namespace Quintrel
