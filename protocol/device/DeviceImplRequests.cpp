// The request operations of DeviceImpl and the handlers that feed their
// reply callbacks.

#include "device/DeviceImpl.h"
#include "discovery/GuidText.h"

#include "device/MessageParamText.h"
#include "messages/ExecCommand.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageSignalData.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/ObjectParamContainer.h"
#include "services/FolderLookup.h"

#include <json/json.h>

namespace Quintrel {

namespace {

// The reply's entries as a container: those of a multi get, set or publish
// as the message read them; any other reply's read back from its body.
ObjectParamContainer ContainerOf(const Message& message)
{
    // The cast chooses the path: it gives null for any message that is not a worker type, and such
    // a message goes through its text form below.
    if (const auto* worker = dynamic_cast<const MultiSetGetWorker*>(&message)) {
        ObjectParamContainer tree;
        FolderLookup().BuildObjects(worker->GetValues(), tree, true);
        return tree;
    }
    // Once the header is pulled, the line is a word, a blank and a body: from word {"path":"/a"}
    // the cut at the first blank leaves {"path":"/a"} for the parser. A line without a blank has
    // no body and gives an empty container, and so does a body that does not parse; the error text
    // is dropped.
    std::string line = MessageForwardInfo().PullHeader(message.ToNetworkFormat(false));
    const auto blank = line.find(' ');
    line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(line);
    if (!line.empty() && Json::parseFromStream(builder, in, &json, &errors))
        return ObjectParamContainer(json);
    return ObjectParamContainer();
}

} // namespace

// Gate for the reply handlers: a message passes only if it exists, the handle is not retired, its
// direction matches wantReply and it belongs to this device. The engine's signals are keyed by
// word, so one word brings both requests and replies, and messages of other devices too.
bool DeviceImpl::Deliverable(const MessageSignalData& data, bool wantReply)
{
    const Message* message = data.GetCommand();
    // The null test must stay first, because GetIsReply is called on the same pointer.
    return message && !_retired && message->GetIsReply() == wantReply && IsOwnMessage(data);
}

// Common exit of the requests other than exec. The subscription flag picks the connection, and
// word serves only the warning. Without an engine it returns false and logs nothing, so callers
// that want to report a missing engine test for it themselves.
bool DeviceImpl::SendMessage(Message& message, bool subscription, const char* word)
{
    if (!_engine)
        return false;
    // The forward info is set inside the step, just before Build, so that the built text carries
    // it. The step runs only once a connection has been found; without one nothing is built.
    auto step = [this, &message](const std::shared_ptr<TcpSocket>& c) {
        MessageForwardInfo info;
        GetForwardInfo(info);
        message.SetMessageForwardInfo(info);
        _engine->Write(c, message.Build(true), true);
    };
    const bool sent = subscription ? RunOnSubscriptionConnection(step) : RunOnConnection(step);
    if (!sent)
        LogWarning(*this, std::string("QN6672W Request not sent, no connection to device ") + Name() + " for " +
                              word);
    return sent;
}

// ---------------------------------------------------------------- multi get and set

bool DeviceImpl::Set(ObjectParamContainer& values)
{
    // The container is taken by non-const reference because ProcessObjectsIntoWorkerMessage
    // receives it that way. The first argument is true here and false for get, subscribe and
    // unsubscribe.
    MultiSetValue message;
    FolderLookup().ProcessObjectsIntoWorkerMessage(true, message, values);
    return SendMessage(message, false, "set");
}

bool DeviceImpl::Get(ObjectParamContainer& values)
{
    MultiGetValue message;
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, message, values);
    return SendMessage(message, false, "get");
}

// Decoder shared by the set, get, publish, subscribe and unsubscribe setters. SetReply takes it as
// a function, so its signature must stay the stored callback followed by the reply.
void DeviceImpl::CallWithContainer(const ContainerCallback& call, const Message& reply) { call(ContainerOf(reply)); }

void DeviceImpl::SetSetCallback(ContainerCallback callback)
{
    SetReply(&DeviceImpl::_set, std::move(callback), "set", CallWithContainer);
}

void DeviceImpl::SetGetCallback(ContainerCallback callback)
{
    SetReply(&DeviceImpl::_get, std::move(callback), "get", CallWithContainer);
}

void DeviceImpl::SetPublishCallback(ContainerCallback callback)
{
    // Publications come to the controller as requests.
    SetReply(&DeviceImpl::_publish, std::move(callback), "publish", CallWithContainer, {}, false);
}

// ---------------------------------------------------------------- exec

namespace {

// The caller owns the returned object; each Exec overload puts it into a unique_ptr at once. An
// empty request id is left out of the message altogether, and a reply that carries none then reads
// as an empty id, which is what OnExecReply compares with.
ExecCommand* MakeExec(const char* path, const char* command, const std::string& requestId)
{
    auto* message = new ExecCommand;
    message->SetParameter("path", path);
    message->SetParameter("command", command);
    if (!requestId.empty())
        message->SetParameter("requestid", requestId.c_str());
    return message;
}

} // namespace

// The three overloads differ only in the form of the arguments given to SetParms; empty arguments
// are not set at all. A null path, a null command or a missing engine returns false without
// calling the completion, unlike a missing connection, which SendExec reports through it.
bool DeviceImpl::Exec(const char* path, const char* command, const std::string& parameters,
                      const std::string& requestId, CompletionFunction completion)
{
    if (!path || !command || !_engine)
        return false;
    std::unique_ptr<ExecCommand> message(MakeExec(path, command, requestId));
    if (!parameters.empty())
        message->SetParms(parameters.c_str());
    return SendExec(*message, requestId, std::move(completion));
}

bool DeviceImpl::Exec(const char* path, const char* command, const std::map<std::string, std::string>& parameters,
                      const std::string& requestId, CompletionFunction completion)
{
    if (!path || !command || !_engine)
        return false;
    std::unique_ptr<ExecCommand> message(MakeExec(path, command, requestId));
    if (!parameters.empty())
        message->SetParms(parameters);
    return SendExec(*message, requestId, std::move(completion));
}

bool DeviceImpl::Exec(const char* path, const char* command, const std::vector<std::string>& parameters,
                      const std::string& requestId, CompletionFunction completion)
{
    if (!path || !command || !_engine)
        return false;
    std::unique_ptr<ExecCommand> message(MakeExec(path, command, requestId));
    if (!parameters.empty())
        message->SetParms(parameters);
    return SendExec(*message, requestId, std::move(completion));
}

// Sends one exec and remembers its completion until one of three things happens: the reply arrives
// (OnExecReply), the connection reports a code (FireExecCompletions), or the whole list is taken
// (TakePendingExecs). The engine must be present, which the Exec overloads check beforehand.
bool DeviceImpl::SendExec(Message& message, const std::string& requestId, CompletionFunction completion)
{
    // A weak pointer, so that a callback left on a socket does not keep the device alive. If the
    // device is gone when the socket reports, the report is dropped.
    std::weak_ptr<DeviceImpl> self = shared_from_this();
    const bool sent = RunOnConnection([&](const std::shared_ptr<TcpSocket>& c) {
        MessageForwardInfo info;
        GetForwardInfo(info);
        message.SetMessageForwardInfo(info);
        if (completion) {
            // Kept per request: a second exec on the same connection must
            // not take the place of the first one's completion.
            std::lock_guard<std::mutex> lock(_execLock);
            // Stored before the write, so that even a very quick reply finds its entry. The
            // completion is copied, not moved, since the branch for an unsent request still calls
            // it. The lock ends with this block and is not held during the write.
            _pendingExecs.push_back({c, c.get(), requestId, completion});
        }
        // This address is only compared with the stored ones, never followed, so it may outlive
        // the socket. The socket callback holds nothing of the single request; whichever exec
        // installed it, it settles all entries of that connection.
        const TcpSocket* raw = c.get();
        _engine->Write(c, message.Build(true), true, [self, raw](TcpSocket& socket) {
            socket.SetConnectionCallback([self, raw](int32_t code, const std::string& text) {
                if (auto device = self.lock())
                    device->FireExecCompletions(raw, code, text);
            });
        });
    });
    // Here the step had no connection to run on. The completion is told at once and on the
    // caller's own thread, before Exec returns false.
    if (!sent) {
        LogWarning(*this, "QN6672W Request not sent, no connection to device " + Name() + " for exec");
        if (completion)
            completion(Completion::NotSent, "not sent");
    }
    return sent;
}

// Settles the entries of the reporting connection and also those whose socket no longer exists,
// since nobody else would report these. With A on this connection, B on another live one and C on
// a destroyed one, A and C get the code and B stays.
void DeviceImpl::FireExecCompletions(const TcpSocket* connection, int32_t code, const std::string& text)
{
    // Completions are moved out under the lock and called after it is released. One of them may
    // start another exec, which takes _execLock again; the mutex is not recursive, so calling
    // under it would deadlock.
    std::vector<CompletionFunction> due;
    {
        std::lock_guard<std::mutex> lock(_execLock);
        for (auto it = _pendingExecs.begin(); it != _pendingExecs.end();)
            if (it->raw == connection || it->connection.expired()) {
                due.push_back(std::move(it->completion));
                // Erasing gives the next entry, which is why the iterator advances only in the
                // other branch.
                it = _pendingExecs.erase(it);
            } else {
                ++it;
            }
    }
    for (auto& f : due)
        if (f)
            f(static_cast<Completion::Code>(code), text);
}

// Empties the list and hands the completions to the caller, who can then call them without holding
// _execLock. Clearing is needed because a moved-from function would otherwise stay listed as
// pending.
std::vector<IDevice::CompletionFunction> DeviceImpl::TakePendingExecs()
{
    std::vector<CompletionFunction> out;
    std::lock_guard<std::mutex> lock(_execLock);
    for (auto& p : _pendingExecs)
        out.push_back(std::move(p.completion));
    _pendingExecs.clear();
    return out;
}

// A reply removes its pending entry without calling the completion: the outcome goes to the exec
// callback instead. Completions thus hear only of requests that ended without a reply.
void DeviceImpl::OnExecReply(MessageSignalData& data)
{
    if (!Deliverable(data, true))
        return;
    const Message& reply = *data.GetCommand();
    const std::string requestId = ParamTextOf(reply, "requestid");
    const char* status = reply.GetParameter("status");
    {
        std::lock_guard<std::mutex> lock(_execLock);
        // The reply settles its own request: it will not be reported as
        // timed out or disconnected later.
        for (auto it = _pendingExecs.begin(); it != _pendingExecs.end(); ++it)
            if (it->raw == data.Source() && it->requestId == requestId) {
                // At most one entry goes per reply. If two execs on a connection share an id, or
                // both have none, the first reply settles the older one.
                _pendingExecs.erase(it);
                break;
            }
    }
    // The callback is copied and called with _execLock already released, so it may send another
    // exec. A reply without a status counts as success; with one, only the exact text true does.
    const ExecCallback call = _exec.Copy();
    if (call)
        call(ParamTextOf(reply, "path"), ParamTextOf(reply, "command"), !status || std::string(status) == "true",
             ParamTextOf(reply, "result"), requestId);
}

// Uses Hook rather than SetReply because OnExecReply needs the source connection from the signal
// data to find the pending entry, and a SetReply decoder sees only the message.
void DeviceImpl::SetExecCallback(ExecCallback callback)
{
    _exec.Set(std::move(callback));
    Hook(_exec, "exec", [](DeviceImpl& device, MessageSignalData& data) { device.OnExecReply(data); }, {});
}

// ---------------------------------------------------------------- others

void DeviceImpl::Close()
{
    // The goodbye needs a connection, so it must come before the disconnect.
    SendGoodbye();
    Disconnect();
}

// Takes a full command line, builds the message its word stands for and passes the reply back as
// text. Null arguments, an unknown word or a body that the message cannot read return false before
// anything is connected or sent.
bool DeviceImpl::SendRawCommand(const char* line, RawReplyFunction reply)
{
    if (!line || !reply || !_engine)
        return false;
    std::string word;
    std::string body;
    {
        std::string text = MessageForwardInfo().PullHeader(line);
        // The word ends at a blank or an opening brace, so get{"path":"/a"} and get {"path":"/a"}
        // both give get. With neither present the position is npos, the whole text is the word and
        // the body stays empty.
        const auto blank = text.find_first_of(" {");
        word = text.substr(0, blank);
        if (blank != std::string::npos)
            body = text.substr(blank);
    }
    const MessageCreateFunction factory = MessageFactoryMap::Find(word);
    if (!factory)
        return false;
    std::unique_ptr<Message> message(factory());
    std::string error;
    if (!message || !message->FromNetworkFormat(true, body, error))
        return false;
    std::weak_ptr<DeviceImpl> self = shared_from_this();
    auto handler = [self, reply](MessageSignalData& data) {
        // The handler holds the device weakly, and leaves _raw alone until a reply of this very
        // device comes. It releases _raw before calling the function, so that a raw command sent
        // from within that function keeps its own new handler.
        auto device = self.lock();
        if (!device || !device->Deliverable(data, true))
            return;
        // One reply per raw command.
        device->_raw.Release();
        reply(data.GetCommand()->ToNetworkFormat(false));
    };
    // Connected before sending, so that the reply cannot come before its handler. There is a
    // single slot for all raw commands: a second one sent before the first reply takes the slot
    // over.
    _raw.Replace(_engine->ConnectDeviceHandler(this, word, handler));
    return SendMessage(*message, false, word.c_str());
}

void DeviceImpl::SendDiscoRequests()
{
    if (_engine && _engine->HasDiscovery())
        SendDiscos();
}

// Goes over the connections and offers the device a proof of the record's code where that is
// allowed, and a disco request elsewhere. The code is read from the record; the other three fields
// are results, reset first so that an early return leaves no old numbers.
void DeviceImpl::AuthenticateConnections(ConnectionAuthRecord& record)
{
    record.connected = false;
    record.count = 0;
    record.spent = 0;
    if (!IsConnected()) {
        LogWarning(*this, "QN6650W Device is not connected " + Name());
        return;
    }
    // Set before the engine tests: a caller can see a connected device with a count of 0 when the
    // engine or discovery is missing.
    record.connected = true;
    if (!_engine) {
        LogWarning(*this, "QN6650W Driver is not avaliable");
        return;
    }
    if (!_engine->HasDiscovery()) {
        LogWarning(*this, "QN6651W Discovery Service is not avaliable");
        return;
    }
    // Refreshed first, because the copy taken next goes into every disco and proof of this pass.
    RefreshForwardInfo();
    const MessageForwardInfo info = GetForwardInfo();
    // The GUID the device's latest disco reply gave (a device reached by a
    // static route had none when its handle was made).
    std::string guid = GuidText();
    if (DeviceRecord::Guid told{}; ParseGuidText(GetDeviceInfo().guid, told))
        guid = GuidToText(told);
    // Connections busy with a transfer are passed over. As an example, take one without TLS, one
    // with TLS whose proof was offered but not accepted, and a fresh trusted one: the first two
    // get a disco, the third a proof, and the record ends with spent 1 and count 1.
    for (auto& c : _connections.NotTransferBusy()) {
        // One proof per connection, whatever its answer: a peer that refuses
        // it, or keeps asking, gets nothing new. And a proof goes only to a
        // peer this side has reason to take for the device: a verified
        // certificate, or the one its GUID showed on first contact.
        const bool spent = c->ProofOffered() || c->ProvedToPeer();
        if (!c->TlsActive() || c->Authenticated() || spent || !c->PeerTrustedAs(guid)) {
            if (spent && c->TlsActive() && !c->Authenticated())
                ++record.spent;
            _engine->SendDisco(c, info);
            continue;
        }
        // Bound to this device's GUID and this connection's TLS session, so
        // that a stranger posing as the device cannot pass it on.
        const std::string proof = MakeAuthenticationProof(record.code, guid, c->SessionKey());
        if (proof.empty()) {
            // The connection is not marked as offered here, so a later pass can still make its one
            // offer.
            LogError(*this, "QN6673E No random bytes for the authentication proof");
            continue;
        }
        const MessageCreateFunction factory = MessageFactoryMap::Find("authenticate");
        std::unique_ptr<Message> message(factory ? factory() : nullptr);
        if (!message)
            continue;
        message->SetParameter("code", proof.c_str());
        message->SetMessageForwardInfo(info);
        // Marked before the write, so that an answer handled right away, or another pass, already
        // finds the offer spent.
        c->SetProofOffered(true);
        _engine->Write(c, message->Build(true), true);
        ++record.count;
    }
}

} // namespace Quintrel
