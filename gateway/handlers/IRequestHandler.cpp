#include "handlers/IRequestHandler.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"

#include "discovery/GuidText.h"

#include <json/value.h>

#include <stdexcept>
#include <utility>

namespace {

// The member a reply carries its request's context in.
const std::string ContextMember = "context";

// The reply with a copy of the request's context, for the connection to
// keep.
Json::Value WithContext(const Json::Value& reply, const std::shared_ptr<const Json::Value>& context)
{
    Json::Value sent = reply;
    if (context)
        sent[ContextMember] = *context;
    return sent;
}

} // namespace

bool IRequestHandler::ReplyTarget::Send(const Json::Value& reply) const
{
    if (!replyCallback)
        return false;
    return replyCallback(WithContext(reply, context), false);
}

void IRequestHandler::ReplyTarget::PutFinalContext(Json::Value& reply) const
{
    if (!context)
        return;
    // The last holder: nobody else can read it any more.
    if (context.use_count() == 1)
        reply[ContextMember] = std::move(*std::const_pointer_cast<Json::Value>(context));
    else
        reply[ContextMember] = *context;
}

void IRequestHandler::ProcessRequest(const std::string& requestId, Json::Value&& request,
                                     std::shared_ptr<IClientConnection> connection, ReplyCallback replyCallback,
                                     std::string command)
{
    std::shared_ptr<Json::Value> context;
    // Taken out in one look-up: most requests carry none.
    Json::Value removed;
    if (request.isObject() && request.removeMember(ContextMember, &removed) && !removed.isNull())
        context = std::make_shared<Json::Value>(std::move(removed));
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Made in place: each member is moved once.
        auto queued = std::make_shared<QueuedRequest>();
        queued->replyCallback = std::move(replyCallback);
        queued->connection = std::move(connection);
        queued->request.swap(request);
        queued->requestId = requestId;
        queued->context = std::move(context);
        queued->command = std::move(command);
        _requestQueue.push_back(std::move(queued));
    }
    Pump();
}

void IRequestHandler::OnClientDisconnected(const std::shared_ptr<IClientConnection>&) {}

bool IRequestHandler::KeepsStateFor(const std::shared_ptr<IClientConnection>&)
{
    return false;
}

Json::Value IRequestHandler::GetStatus(const Json::Value&)
{
    return Json::Value();
}

void IRequestHandler::OnResponseSent(bool, const Json::Value&) {}

void IRequestHandler::Pump()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (_pumping)
            return;
        _pumping = true;
    }
    for (;;) {
        std::shared_ptr<const QueuedRequest> head;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            if (_requestQueue.empty() || _headStarted) {
                _pumping = false;
                return;
            }
            _headStarted = true;
            head = _requestQueue.front();
            // Nothing reads the entry's own callback once it has started.
            _replyCallback = std::move(_requestQueue.front()->replyCallback);
            _requestContext = std::move(_requestQueue.front()->context);
        }
        try {
            HandleRequest(head->requestId, head->request, head->connection);
        } catch (const Json::Exception& e) {
            Fail(*head, e.what(), true);
        } catch (const std::exception& e) {
            Fail(*head, e.what(), false);
        } catch (...) {
            Fail(*head, "unknown exception", false);
        }
    }
}

void IRequestHandler::Fail(const QueuedRequest& request, const std::string& what, bool jsonError)
{
    const std::string command = CommandNameOf(request.request);
    if (jsonError)
        ABSLoggable::GetInstance(ABS_INFO) << "Json Exception:" << what << "endabsl";
    else
        ABSLoggable::GetInstance(ABS_ERROR) << "Handler of " << command << " failed: " << what << "endabsl";
    // The request may have answered before it threw; it ends only once.
    SendStatus(5, CloudText::InvalidData, command, request.requestId);
}

bool IRequestHandler::TargetOf(const std::string& requestId, ReplyTarget& target, bool final)
{
    std::lock_guard<std::mutex> guard(_mutex);
    const std::shared_ptr<QueuedRequest>* served = Serving(requestId);
    if (!served)
        return false;
    target.replyCallback = _replyCallback;
    const std::shared_ptr<IClientConnection>& connection = (*served)->connection;
    target.lines = connection && connection->TakesLines();
    if (final)
        target.context = std::move(_requestContext);
    else
        target.context = _requestContext;
    target.requestId = requestId;
    return true;
}

bool IRequestHandler::TargetOrDrop(const std::string& requestId, ReplyTarget& target, bool final)
{
    if (TargetOf(requestId, target, final))
        return true;
    ABSLoggable::GetInstance(ABS_WARNING) << "Reply to request " << requestId << " dropped: it is not being served"
                                          << "endabsl";
    return false;
}

void IRequestHandler::ProcessNextRequest(const std::string& requestId)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!Serving(requestId))
            return;
        _requestQueue.pop_front();
        _headStarted = false;
    }
    Pump();
}

bool IRequestHandler::SendResponse(const std::string& requestId, const Json::Value& reply)
{
    ReplyTarget target;
    if (!TargetOrDrop(requestId, target, true))
        return false;
    // The request ends with this reply: its context goes into it as it is,
    // unless a target taken before still holds it for a later reply (the
    // queue let its own go, under the lock above; only the targets handlers
    // keep may share it).
    bool ok = false;
    if (target.replyCallback) {
        Json::Value sent = reply;
        target.PutFinalContext(sent);
        ok = target.replyCallback(std::move(sent), false);
    }
    OnResponseSent(ok, reply);
    ProcessNextRequest(requestId);
    return ok;
}

bool IRequestHandler::SendInterimResponse(const std::string& requestId, const Json::Value& reply)
{
    ReplyTarget target;
    if (!TargetOrDrop(requestId, target))
        return false;
    const bool ok = target.Send(reply);
    OnResponseSent(ok, reply);
    return ok;
}

bool IRequestHandler::BroadcastResponse(const Json::Value& reply, const std::string& requestId)
{
    ReplyCallback callback;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        callback = _replyCallback;
    }
    const bool ok = callback && callback(reply, true);
    ProcessNextRequest(requestId);
    return ok;
}

IRequestHandler::ReplyTarget IRequestHandler::CaptureTarget(const std::string& requestId)
{
    ReplyTarget target;
    TargetOf(requestId, target);
    return target;
}

std::shared_ptr<const Json::Value> IRequestHandler::KeepRequest(const std::string& requestId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    const std::shared_ptr<QueuedRequest>* served = Serving(requestId);
    return served ? std::shared_ptr<const Json::Value>(*served, &(*served)->request) : nullptr;
}

std::string IRequestHandler::RoutedCommand(const std::string& requestId, const Json::Value& request)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        const std::shared_ptr<QueuedRequest>* served = Serving(requestId);
        if (served && !(*served)->command.empty())
            return (*served)->command;
    }
    return CommandNameOf(request);
}

const std::shared_ptr<IRequestHandler::QueuedRequest>* IRequestHandler::Serving(const std::string& requestId) const
{
    if (!_headStarted || _requestQueue.front()->requestId != requestId)
        return nullptr;
    return &_requestQueue.front();
}

std::string IRequestHandler::CurrentRequestId()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _headStarted ? _requestQueue.front()->requestId : std::string();
}

void IRequestHandler::ForgetBroadcastTarget()
{
    ReplyCallback dropped;
    std::lock_guard<std::mutex> guard(_mutex);
    // Released after the lock: the connection's destructor may log or post.
    dropped.swap(_replyCallback);
    _requestContext.reset();
}

std::size_t IRequestHandler::QueuedCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _requestQueue.size();
}

Json::Value IRequestHandler::StatusReply(int32_t status, const std::string& message, const std::string& command)
{
    Json::Value reply(Json::objectValue);
    reply[CloudText::Status] = status;
    reply[CloudText::Command] = command;
    reply[CloudText::Message] = message;
    return reply;
}

Json::Value IRequestHandler::ResultReply(const std::string& command, int32_t status, const std::string& message,
                                         Json::Value data)
{
    Json::Value reply = StatusReply(status, message, command);
    const bool empty = data.isNull() || ((data.isObject() || data.isArray()) && data.empty());
    if (!empty)
        reply[CloudText::Data] = std::move(data);
    return reply;
}

namespace {

// The members of ResultReply, put into its line with the context: in the
// order of their names, so each is written at the line's end.
template <typename PutData>
void PutReply(ReplyLine& line, int32_t status, const std::string& message, const std::string& command,
              PutData&& putData, const Json::Value* context)
{
    line.PutText(CloudText::Command, command);
    if (context)
        line.Put(ContextMember, *context);
    putData();
    line.PutText(CloudText::Message, message);
    line.PutNumber(CloudText::Status, status);
}

} // namespace

void IRequestHandler::StatusLine(ReplyLine& line, int32_t status, const std::string& message,
                                 const std::string& command, const Json::Value* context)
{
    PutReply(line, status, message, command, [] {}, context);
}

void IRequestHandler::ResultLine(ReplyLine& line, const std::string& command, int32_t status,
                                 const std::string& message, const Json::Value& data, const Json::Value* context)
{
    const bool empty = data.isNull() || ((data.isObject() || data.isArray()) && data.empty());
    PutReply(
        line, status, message, command,
        [&] {
            if (!empty)
                line.Put(CloudText::Data, data);
        },
        context);
}

void IRequestHandler::ResultLine(ReplyLine& line, const std::string& command, int32_t status,
                                 const std::string& message, std::initializer_list<std::string_view> data,
                                 const Json::Value* context)
{
    PutReply(line, status, message, command, [&] { line.PutJson(CloudText::Data, data); }, context);
}

bool IRequestHandler::SendStatus(int32_t status, const std::string& message, const std::string& command,
                                 const std::string& requestId)
{
    return SendResponse(requestId, StatusReply(status, message, command));
}

bool IRequestHandler::SendResult(const std::string& command, int32_t status, const std::string& message,
                                 Json::Value data, const std::string& requestId)
{
    return SendResponse(requestId, ResultReply(command, status, message, std::move(data)));
}

bool IRequestHandler::SendStatusWithCorrelation(int32_t status, const std::string& message,
                                                const std::string& command, const std::string& requestId,
                                                const std::string& correlationId)
{
    Json::Value reply = StatusReply(status, message, command);
    reply[CloudText::CorrelationId] = correlationId;
    return SendResponse(requestId, reply);
}

bool IRequestHandler::SendResultWithCorrelation(const std::string& command, int32_t status,
                                                const std::string& message, const Json::Value& data,
                                                const std::string& requestId, const std::string& correlationId)
{
    Json::Value reply = ResultReply(command, status, message, data);
    reply[CloudText::CorrelationId] = correlationId;
    return SendResponse(requestId, reply);
}

namespace {

std::string NameText(const Json::Value& value)
{
    if (value.isObject() || value.isArray() || value.isNull())
        return std::string();
    return value.asString();
}

} // namespace

std::string CommandNameOf(const Json::Value& request)
{
    if (!request.isObject())
        return std::string();
    const Json::Value& type = request["type"];
    std::string name = NameText(type);
    if (name.empty())
        name = NameText(request[CloudText::Command]);
    return name;
}

bool IsValidGuid(const std::string& text)
{
    Quintrel::DeviceRecord::Guid guid{};
    return Quintrel::ParseGuidText(text, guid);
}

const Json::Value& GetStringMemberOrThrow(const Json::Value& object, const std::string& key, std::string& out)
{
    if (!object.isObject() || !object.isMember(key))
        return object;
    const Json::Value& member = object[key];
    if (!member.isString())
        throw std::invalid_argument("Invalid " + key);
    out = member.asString();
    return object;
}

const Json::Value& GetMemberIfPresent(const Json::Value& object, const std::string& key, Json::Value& out)
{
    if (object.isObject() && object.isMember(key))
        out = object[key];
    return object;
}
