#pragma once

#include "cloud/IClientConnection.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Hands one reply on for sending: to the connection that sent the request
// (broadcast false) or to every connection registered under the command's
// name (broadcast true). True when the reply was handed on. The reply is the
// callback's to keep: it is handed to the connection without a copy. It is a
// tree, or its line written already when the request's connection takes
// lines (ReplyTarget::lines).
using ReplyCallback = std::function<bool(Reply reply, bool broadcast)>;

// The base of every command handler. Requests of one handler are served one
// at a time in arrival order: a request stays at the head of the queue from
// the moment its HandleRequest starts until it ends, by a direct reply
// (SendResponse and the builders on it) or by ProcessNextRequest; only then does the
// next one start.
//
// Each queued request keeps its own reply callback, connection and
// "context"; the context is taken out of the request the handler sees and
// held once, so that one of megabytes is not copied into every reply (the
// final reply takes it over unless a handler keeps the target). A reply names its request by id, and only the request being
// served can be ended: a reply for a request that already ended (a late
// device answer, a second reply) ends nothing and is dropped with a log
// line; handlers that report after the end take the request's ReplyTarget
// first. A HandleRequest that throws is answered with status 5 and the
// queue moves on.
//
// Requests are started from a loop, not by recursion, so a long queue of
// requests that are answered at once does not grow the stack.
//
// Thread contract: any thread may call any operation. One mutex guards the
// queue and the current fields; it is never held while HandleRequest, a
// reply callback or OnResponseSent runs. HandleRequest of one handler never
// runs on two threads at once.
class IRequestHandler {
public:
    struct QueuedRequest {
        ReplyCallback replyCallback;
        std::shared_ptr<IClientConnection> connection;
        Json::Value request;
        std::string requestId;
        // The request's "context" (null when it has none), until it starts.
        std::shared_ptr<Json::Value> context;
        // Its name, when the caller read it already.
        std::string command;
    };

    // Where the replies of one request go, kept apart from the queue so a
    // handler can still report once the request has ended.
    struct ReplyTarget {
        ReplyCallback replyCallback;
        // Null when the request had none.
        std::shared_ptr<const Json::Value> context;
        std::string requestId;
        // The request's connection takes replies written as their lines.
        bool lines = false;
        // Adds the context and sends without broadcast; false when there is
        // no callback or it failed.
        bool Send(const Json::Value& reply) const;
        // Puts the context into the request's final reply: the context
        // itself when this target is its last holder, else a copy.
        void PutFinalContext(Json::Value& reply) const;
    };

    IRequestHandler() = default;
    IRequestHandler(const IRequestHandler&) = delete;
    IRequestHandler& operator=(const IRequestHandler&) = delete;
    // Waiting requests are dropped unanswered.
    virtual ~IRequestHandler() = default;

    // Queues the request (a caller done with it moves it in); starts it at
    // once when no other request of this handler is being served. A caller
    // that has read the request's name (CommandNameOf) hands it on in
    // `command`, so it is not read again.
    void ProcessRequest(const std::string& requestId, Json::Value&& request,
                        std::shared_ptr<IClientConnection> connection, ReplyCallback replyCallback,
                        std::string command = {});

    virtual void OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection);
    // Whether the handler keeps state for the client (a subscription), so
    // that a client that says nothing still uses its connection.
    virtual bool KeepsStateFor(const std::shared_ptr<IClientConnection>& connection);
    // The handler's state for "debug"; null unless a handler keeps some.
    virtual Json::Value GetStatus(const Json::Value& argument);

    // Ends the request being served and starts the next waiting one. Does
    // nothing unless `requestId` is the request being served.
    void ProcessNextRequest(const std::string& requestId);

    // Replies to the request being served and ends it. Dropped (false) when
    // `requestId` is not the request being served.
    bool SendResponse(const std::string& requestId, const Json::Value& reply);
    // Replies to the request being served without ending it.
    bool SendInterimResponse(const std::string& requestId, const Json::Value& reply);
    // Sends to every connection registered under the command's name, as
    // built (no "context"); ends the request when `requestId` is the one
    // being served.
    bool BroadcastResponse(const Json::Value& reply, const std::string& requestId);

    bool SendStatus(int32_t status, const std::string& message, const std::string& command,
                    const std::string& requestId);
    // `data` is taken over: a caller done with it moves it in.
    bool SendResult(const std::string& command, int32_t status, const std::string& message, Json::Value data,
                    const std::string& requestId);
    bool SendStatusWithCorrelation(int32_t status, const std::string& message, const std::string& command,
                                   const std::string& requestId, const std::string& correlationId);
    bool SendResultWithCorrelation(const std::string& command, int32_t status, const std::string& message,
                                   const Json::Value& data, const std::string& requestId,
                                   const std::string& correlationId);

    // The reply forms the builders send.
    static Json::Value StatusReply(int32_t status, const std::string& message, const std::string& command);
    // "data" only when it is not null, {} or [].
    static Json::Value ResultReply(const std::string& command, int32_t status, const std::string& message,
                                   Json::Value data);
    // The same replies written as their lines, with the request's
    // `context` put in (none when null): the line is that of the tree with
    // the context set, byte for byte.
    static void StatusLine(ReplyLine& line, int32_t status, const std::string& message, const std::string& command,
                           const Json::Value* context);
    static void ResultLine(ReplyLine& line, const std::string& command, int32_t status, const std::string& message,
                           const Json::Value& data, const Json::Value* context);
    // The same with "data" written already (an object or an array that is
    // not empty), in pieces.
    static void ResultLine(ReplyLine& line, const std::string& command, int32_t status, const std::string& message,
                           std::initializer_list<std::string_view> data, const Json::Value* context);

    // The reply target of the request being served; empty (no callback) when
    // `requestId` is not being served.
    ReplyTarget CaptureTarget(const std::string& requestId);
    // The request being served as the handler was given it, held for as
    // long as the handler keeps it (past the request's end, no copy of its
    // tree made); null when `requestId` is not being served.
    std::shared_ptr<const Json::Value> KeepRequest(const std::string& requestId);
    // The name the request being served is routed by (CommandNameOf of
    // `request`, its tree), as it was handed on when it was queued.
    std::string RoutedCommand(const std::string& requestId, const Json::Value& request);
    // The id of the request being served; empty when idle.
    std::string CurrentRequestId();
    // How many requests are queued, the one being served included.
    std::size_t QueuedCount();
    // Drops the reply target kept for broadcasts (and with it the client
    // connection it holds), for a handler that outlives its clients' event
    // loop.
    void ForgetBroadcastTarget();

protected:
    virtual void HandleRequest(const std::string& requestId, const Json::Value& request,
                               const std::shared_ptr<IClientConnection>& connection) = 0;
    // Told after every direct reply with the callback's result and the reply
    // as the handler built it (without the context).
    virtual void OnResponseSent(bool sent, const Json::Value& reply);

private:
    // Starts waiting requests until the head is running or the queue is
    // empty. A call made while another is in the loop leaves the work to it.
    void Pump();
    // The target of the head when it runs `requestId`; with `final` the
    // request's context is handed to the target alone (it ends with this
    // reply).
    bool TargetOf(const std::string& requestId, ReplyTarget& target, bool final = false);
    // TargetOf, logging the reply as dropped when it fails.
    bool TargetOrDrop(const std::string& requestId, ReplyTarget& target, bool final = false);
    void Fail(const QueuedRequest& request, const std::string& what, bool jsonError);
    // Under `_mutex`: the request being served, or null when `requestId`
    // is not being served.
    const std::shared_ptr<QueuedRequest>* Serving(const std::string& requestId) const;

    std::mutex _mutex;
    // Shared, so the one being started is not copied out of the queue.
    std::list<std::shared_ptr<QueuedRequest>> _requestQueue;
    // The head entry has started (its HandleRequest was called).
    bool _headStarted = false;
    // A thread is in Pump's loop.
    bool _pumping = false;
    // The context of the request being served, until its final reply.
    std::shared_ptr<Json::Value> _requestContext;
    // That of the request served last; kept after it ends, for broadcasts.
    ReplyCallback _replyCallback;
};

// The command name of a request: "type", or "command" when "type" is empty,
// missing or null. Numbers and booleans count in their text form; an object
// or an array gives no name.
std::string CommandNameOf(const Json::Value& request);

// True for 32 hexadecimal digits, bare or dashed 8-4-4-4-12, optionally in
// braces, and nothing else.
bool IsValidGuid(const std::string& text);

// A string member into `out`; unchanged when absent; std::invalid_argument
// "Invalid <key>" when present with another type. Returns `object`.
const Json::Value& GetStringMemberOrThrow(const Json::Value& object, const std::string& key, std::string& out);
// A copy of the member, of any type, into `out`; unchanged when absent.
const Json::Value& GetMemberIfPresent(const Json::Value& object, const std::string& key, Json::Value& out);
