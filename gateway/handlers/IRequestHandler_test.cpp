/*
 * Drives a scripted handler, and connections that record what they are sent, through the request
 * queue, then checks the reply builders and the small request readers with tables of cases. Most
 * queue tests park a request with "hold", queue others behind it and end the parked one from
 * outside. On one thread that ending call also starts the waiting requests before it returns, so
 * the checks follow it directly without waiting. The reply form tests build one reply as a tree
 * and as a line and compare the bytes.
 */
#include "handlers/IRequestHandler.h"

#include "cloud/CompactJson.h"
#include "cloud/WebSocketSession.h"
#include "cloud/testsupport/WriterCases.h"
#include "core/testsupport/LogCapture.h"
#include "handlers/testsupport/RecordingConnection.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A text that does not parse fails the test but does not stop it, and the value is returned as it
// then stands. The default reader settings accept a root that is not an object, such as [1,2] or
// "version", and skip comments; cases further down need both.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::string errors;
    // newCharReader returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr. The builder itself is a temporary and may end with this statement.
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// What each request asks of the handler is in its own text: "hold" leaves
// it running, "throw" and "json" throw, "answer-then-throw" replies first;
// anything else is answered at once with status 0.
class ScriptedHandler : public IRequestHandler {
public:
    // The ids in the order HandleRequest was called, requests that go on to throw included. It has
    // no lock of its own: HandleRequest of one handler never runs on two threads at once, and the
    // tests read it from the thread that drives the queue.
    std::vector<std::string> started;

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>&) override
    {
        // Recorded before the action is looked at, so a held or throwing request counts as started
        // too.
        started.push_back(requestId);
        // The default makes a request without "action", such as {}, fall through to the immediate
        // answer at the end.
        const std::string action = request.get("action", "").asString();
        // Returning without a reply leaves the request at the head of the queue, and it blocks the
        // others until the test answers it by id.
        if (action == "hold")
            return;
        if (action == "throw")
            throw std::runtime_error("broken");
        // The request is const, so this is the const operator[], which throws a JsonCpp exception
        // for a string value. The throw is the JSON kind, which the handler base logs differently
        // from a std::runtime_error.
        if (action == "json")
            (void)request["action"]["inner"]; // a string indexed as an object
        // The reply has already ended the request when the exception leaves, so the base meets a
        // failure of a request that is no longer being served.
        if (action == "answer-then-throw") {
            SendStatus(0, "Success", "probe", requestId);
            throw std::runtime_error("after the answer");
        }
        // This reply is sent from inside HandleRequest, while the queue's loop is on the stack. It
        // ends the request, but the next one starts only after this call has returned to the loop.
        SendStatus(0, "Success", "probe", requestId);
    }
};

// The reply callback the end point would make: to the sender, or to the
// listed broadcast audience.
ReplyCallback To(const std::shared_ptr<RecordingConnection>& connection,
                 std::shared_ptr<RecordingConnection> audience = nullptr)
{
    // Both pointers are captured by value, so a queued request or a kept target holds its
    // connection alive. A broadcast without an audience reports true, as handed on, so a test that
    // does not care about broadcasts sees no failure.
    return [connection, audience](Reply sent, bool broadcast) {
        const Json::Value& reply = sent.Tree();
        if (broadcast)
            return audience ? audience->Send(reply) : true;
        return connection->Send(reply);
    };
}

// One per sender, each with a connection of its own, so a reply that goes to the wrong client
// shows up in the wrong record. Copies would share the connection.
struct Client {
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
};

// Gives the same connection as the request's sender and as the place its replies go. The command
// argument is left at its default, so the name is not handed on as already read.
void Submit(ScriptedHandler& handler, const std::string& id, const std::string& request, const Client& client)
{
    handler.ProcessRequest(id, Parse(request), client.connection, To(client.connection));
}

// Only A holds. B and C are answered as soon as they start, so the single reply to A empties the
// queue, and three separate connections prove that no context or reply crosses over.
TEST(RequestQueue, EachRequestIsAnsweredWithItsOwnContextAndConnectionInArrivalOrder)
{
    ScriptedHandler handler;
    Client a, b, c;
    Submit(handler, "A", R"({"action":"hold","context":{"a":1}})", a);
    Submit(handler, "B", R"({"context":"bee"})", b);
    Submit(handler, "C", R"({})", c);
    EXPECT_EQ(handler.started, (std::vector<std::string>{"A"})) << "B and C wait behind A";
    EXPECT_EQ(handler.QueuedCount(), 3u);

    ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "A"));
    EXPECT_EQ(handler.started, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(a.connection->Sent().size(), 1u);
    EXPECT_EQ(a.connection->Last()["context"], Parse(R"({"a":1})"));
    ASSERT_EQ(b.connection->Sent().size(), 1u);
    EXPECT_EQ(b.connection->Last()["context"], "bee");
    ASSERT_EQ(c.connection->Sent().size(), 1u);
    // The member has to be missing, not null: isMember is true for a member that holds null, while
    // reading it with [] would look the same in both cases.
    EXPECT_FALSE(c.connection->Last().isMember("context"));
    EXPECT_EQ(handler.QueuedCount(), 0u);
}

TEST(RequestQueue, NullContextIsLeftOut)
{
    ScriptedHandler handler;
    Client a;
    // With no "action" the request is answered inside this call, so the reply is already recorded
    // on the next line.
    Submit(handler, "A", R"({"context":null})", a);
    ASSERT_EQ(a.connection->Sent().size(), 1u);
    EXPECT_FALSE(a.connection->Last().isMember("context"));
}

// A request's "context" of megabytes was copied into the handler's own
// field, into the reply's target and into the reply, each held at once with
// the request and the reply the client's session had yet to write: 15 MiB
// of context cost the gateway five times as much. The text now travels from
// the request into the final reply whole, the one buffer it came in; a
// target a handler keeps for later replies keeps a context of its own.
TEST(RequestQueue, TheFinalReplyTakesTheRequestsContextOverUnlessATargetStillHoldsIt)
{
    // Gives the address of the string's own buffer, with no copy made. Two values with the same
    // address hold the same buffer, which is how the test tells a move from a copy when the text
    // is equal either way.
    const auto textOf = [](const Json::Value& value) {
        const char* begin = nullptr;
        const char* end = nullptr;
        EXPECT_TRUE(value.getString(&begin, &end));
        return begin;
    };
    struct Case {
        const char* name;
        bool targetKept;
    };
    for (const Case c : {Case{"no target kept", false}, Case{"a target kept for later", true}}) {
        SCOPED_TRACE(c.name);
        ScriptedHandler handler;
        std::vector<Json::Value> replies;
        // The tree is moved out of the reply. A copy here would allocate a new buffer and make the
        // address check fail even when the handler had moved the context correctly.
        const ReplyCallback keep = [&replies](Reply reply, bool) {
            replies.push_back(std::move(reply.Tree()));
            return true;
        };
        Json::Value request = Parse(R"({"action":"hold"})");
        request["context"] = std::string(64 * 1024, 'c');
        // Taken before the request is moved away. Later the pointer is only compared, never read
        // through.
        const char* const text = textOf(request["context"]);
        handler.ProcessRequest("A", std::move(request), std::make_shared<RecordingConnection>(), keep);
        IRequestHandler::ReplyTarget kept;
        // The kept target becomes a second holder of the context, so the final reply has to copy
        // it and leave this one whole.
        if (c.targetKept)
            kept = handler.CaptureTarget("A");
        ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "A"));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["context"].asString(), std::string(64 * 1024, 'c'));
        // With no target kept both sides are true: the reply holds the request's own buffer. With
        // one kept both are false: the text is equal but lies at another address.
        EXPECT_EQ(textOf(replies[0]["context"]) == text, !c.targetKept) << "taken over, not copied";
        if (c.targetKept) {
            ASSERT_TRUE(kept.Send(IRequestHandler::StatusReply(33, "later", "probe")));
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_EQ(replies[1]["context"].asString(), std::string(64 * 1024, 'c'));
        }
    }
}

TEST(RequestQueue, LateOrExtraRepliesEndNoOtherRequest)
{
    LogCapture log;
    ScriptedHandler handler;
    Client a, b;
    Submit(handler, "A", R"({"action":"hold"})", a);
    Submit(handler, "B", R"({"action":"hold","context":"b"})", b);
    // Has to be taken while A is being served. After A has ended, the same call would give an
    // empty target with no callback.
    const IRequestHandler::ReplyTarget lateTarget = handler.CaptureTarget("A");
    ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "A"));
    ASSERT_EQ(handler.CurrentRequestId(), "B");

    // A second reply to A, and a reply naming no request, while B runs.
    EXPECT_FALSE(handler.SendStatus(8, "Time Out Error", "probe", "A"));
    EXPECT_FALSE(handler.SendStatus(8, "Time Out Error", "probe", "nobody"));
    EXPECT_FALSE(handler.SendInterimResponse("A", IRequestHandler::StatusReply(1, "late", "probe")));
    // For a request that has ended this does nothing, and it adds no line to the dropped replies
    // counted below.
    handler.ProcessNextRequest("A");
    EXPECT_EQ(handler.CurrentRequestId(), "B");
    EXPECT_EQ(a.connection->Sent().size(), 1u);
    EXPECT_TRUE(b.connection->Sent().empty());
    // Three, from the two SendStatus calls and the interim reply. ProcessNextRequest sends no
    // reply, so it has none to drop.
    EXPECT_EQ(log.Count("dropped: it is not being served"), 3u);

    // A report after the end goes through the target taken while A ran.
    ASSERT_TRUE(lateTarget.Send(IRequestHandler::StatusReply(33, "denied", "probe")));
    EXPECT_EQ(a.connection->Last()["status"], 33);
    EXPECT_EQ(handler.CurrentRequestId(), "B");

    // An interim reply to B goes to B and leaves it running.
    ASSERT_TRUE(handler.SendInterimResponse("B", IRequestHandler::StatusReply(23, "one failed", "probe")));
    EXPECT_EQ(b.connection->Last()["context"], "b");
    EXPECT_EQ(handler.CurrentRequestId(), "B");
    ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "B"));
    // Two replies for one request: the interim one with status 23, then the final one with status
    // 0 that ended it.
    EXPECT_EQ(b.connection->Sent().size(), 2u);
    EXPECT_EQ(handler.QueuedCount(), 0u);
}

// A handler may keep the request it serves past its end, as it was
// given (its "context" taken out), while the queue goes on; only the
// request being served can be kept.
TEST(RequestQueue, AKeptRequestOutlivesItsEndAsItWasGiven)
{
    ScriptedHandler handler;
    Client a, b;
    Submit(handler, "A", R"({"action":"hold","context":"a","rows":[1,{"x":"y"}]})", a);
    std::shared_ptr<const Json::Value> kept = handler.KeepRequest("A");
    ASSERT_NE(kept, nullptr);
    // B has not been submitted yet, so its id is not being served and nothing can be kept for it.
    EXPECT_EQ(handler.KeepRequest("B"), nullptr);
    Submit(handler, "B", R"({"action":"hold","rows":[2]})", b);
    ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "A"));
    ASSERT_EQ(handler.CurrentRequestId(), "B");
    EXPECT_EQ(handler.KeepRequest("A"), nullptr) << "A has ended";
    // The kept tree lacks "context", which was taken out when the request was queued, yet is
    // otherwise equal to what was sent. B has started by now and has not disturbed it.
    EXPECT_EQ(*kept, Parse(R"({"action":"hold","rows":[1,{"x":"y"}]})"));
    const std::shared_ptr<const Json::Value> second = handler.KeepRequest("B");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "B"));
    EXPECT_EQ(handler.QueuedCount(), 0u);
    // The queue is empty here, so the queue no longer holds this request and the kept pointer
    // alone keeps its tree alive.
    EXPECT_EQ(*second, Parse(R"({"action":"hold","rows":[2]})"));
    EXPECT_EQ(a.connection->Last()["context"], "a");
}

TEST(RequestQueue, ThrowingHandlerRepliesStatusFiveAndMovesOn)
{
    struct Case {
        const char* request;
        const char* logged;
    };
    // One row names the command by "type" and the other by "command". Both must come back as
    // "probe" in the failure reply, so the name is found by the same rule as for routing.
    const Case cases[] = {
        {R"({"type":"probe","action":"throw"})", "Handler of probe failed: broken"},
        {R"({"command":"probe","action":"json"})", "Json Exception:"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.request);
        LogCapture log;
        ScriptedHandler handler;
        Client bad, next;
        // A holds so that B fails in the middle of a running queue, with C already waiting behind
        // it. A and C share a client, which therefore ends with two replies.
        Submit(handler, "A", R"({"action":"hold"})", next);
        Submit(handler, "B", test.request, bad);
        Submit(handler, "C", R"({"context":7})", next);
        ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "A"));
        ASSERT_EQ(bad.connection->Sent().size(), 1u);
        // The whole reply is compared, so the exception's text must not reach the client. It goes
        // to the log, which the next check reads.
        EXPECT_EQ(bad.connection->Last(), Parse(R"({"status":5,"command":"probe","message":"Invalid Data"})"));
        EXPECT_EQ(log.Count(test.logged), 1u);
        EXPECT_EQ(next.connection->Sent().size(), 2u) << "C was served after B failed";
        EXPECT_EQ(next.connection->Last()["context"], 7);
        EXPECT_EQ(handler.QueuedCount(), 0u);
    }
}

TEST(RequestQueue, HandlerThatAnsweredBeforeThrowingIsNotAnsweredTwice)
{
    LogCapture log;
    ScriptedHandler handler;
    Client a;
    Submit(handler, "A", R"({"action":"answer-then-throw"})", a);
    // Still one reply: the exception that came after the answer adds no status 5 to it.
    ASSERT_EQ(a.connection->Sent().size(), 1u);
    EXPECT_EQ(a.connection->Last()["status"], 0);
    EXPECT_EQ(handler.QueuedCount(), 0u);
}

TEST(RequestQueue, LongQueueOfImmediateAnswersDrainsWithoutDeepRecursion)
{
    ScriptedHandler handler;
    Client a;
    // The held request has to come first, or each later one would be answered as it arrives and no
    // queue would build up.
    Submit(handler, "hold", R"({"action":"hold"})", a);
    // Enough that starting each request from within the previous one's reply, several stack frames
    // at a time, would be likely to exhaust a thread's stack.
    const int waiting = 50000;
    const Json::Value request(Json::objectValue);
    for (int i = 0; i < waiting; ++i)
        handler.ProcessRequest(std::to_string(i), Json::Value(request), a.connection, To(a.connection));
    ASSERT_TRUE(handler.SendStatus(0, "Success", "probe", "hold"));
    // The extra one is the reply to the held request itself.
    EXPECT_EQ(a.connection->Sent().size(), static_cast<std::size_t>(waiting) + 1);
    EXPECT_EQ(handler.QueuedCount(), 0u);
}

TEST(RequestQueue, BroadcastEndsOnlyTheRequestItNames)
{
    ScriptedHandler handler;
    Client a;
    auto audience = std::make_shared<RecordingConnection>();
    handler.ProcessRequest("A", Parse(R"({"action":"hold","context":1})"), a.connection, To(a.connection, audience));
    const Json::Value event = IRequestHandler::StatusReply(0, "event", "register");
    // The broadcast goes out although no request has this id; it just ends nothing, and A keeps
    // running.
    ASSERT_TRUE(handler.BroadcastResponse(event, "other"));
    EXPECT_EQ(handler.CurrentRequestId(), "A");
    ASSERT_TRUE(handler.BroadcastResponse(event, "A"));
    EXPECT_EQ(handler.QueuedCount(), 0u);
    ASSERT_EQ(audience->Sent().size(), 2u);
    EXPECT_FALSE(audience->Last().isMember("context")) << "broadcasts go as built";
    EXPECT_TRUE(a.connection->Sent().empty());
    // Broadcasts after the end still reach the audience of the last request.
    ASSERT_TRUE(handler.BroadcastResponse(event, "A"));
    EXPECT_EQ(audience->Sent().size(), 3u);
}

TEST(RequestQueue, ProcessNextRequestWhenIdleDoesNothing)
{
    ScriptedHandler handler;
    // CurrentRequestId is empty when idle, so an empty id is the one that could be mistaken for a
    // match with "nothing is being served".
    handler.ProcessNextRequest("");
    handler.ProcessNextRequest("A");
    EXPECT_EQ(handler.QueuedCount(), 0u);
    EXPECT_TRUE(handler.started.empty());
}

TEST(RequestQueue, FailedSendStillEndsTheRequest)
{
    ScriptedHandler handler;
    Client a, b;
    a.connection->accept = false;
    Submit(handler, "A", R"({"action":"hold"})", a);
    Submit(handler, "B", R"({})", b);
    // False here means the connection did not take the reply, yet A has ended, as B's reply shows.
    // A dropped reply also returns false, so the result alone does not tell a caller whether the
    // request ended.
    EXPECT_FALSE(handler.SendStatus(0, "Success", "probe", "A"));
    EXPECT_EQ(b.connection->Sent().size(), 1u);
}

// Requests arrive on one thread while their answers come from another, as
// device answers do; every request is answered once, in order.
TEST(RequestQueue, RequestsAndAnswersOnTwoThreads)
{
    ScriptedHandler handler;
    Client a;
    const int count = 2000;
    std::atomic<bool> done{false};
    // Captures the locals by reference, so it has to be joined before they go out of scope.
    std::thread answerer([&] {
        int answered = 0;
        while (answered < count) {
            // Empty between requests, in which case the thread yields and looks again. Only this
            // thread ends requests, so an id it has read is still being served when it replies.
            const std::string id = handler.CurrentRequestId();
            if (!id.empty() && handler.SendStatus(0, "Success", "probe", id))
                ++answered;
            else
                std::this_thread::yield();
        }
        done = true;
    });
    // "hold" keeps the handler from answering by itself, so all 2000 replies come from the other
    // thread. One lost request would leave that thread looping and the join waiting.
    const Json::Value hold = Parse(R"({"action":"hold"})");
    for (int i = 0; i < count; ++i)
        handler.ProcessRequest(std::to_string(i), Json::Value(hold), a.connection, To(a.connection));
    answerer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(a.connection->Sent().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(handler.QueuedCount(), 0u);
}

TEST(ReplyForm, DataIsLeftOutOnlyWhenNullOrEmptyContainer)
{
    struct Case {
        const char* data;
        bool present;
    };
    // Null, {} and [] are left out; 0, false and "" are real values and stay, although they look
    // empty too.
    const Case cases[] = {{"null", false}, {"{}", false}, {"[]", false}, {"0", true},
                          {"false", true}, {"\"\"", true}, {"[1]", true}, {"{\"a\":1}", true}};
    for (const Case& test : cases) {
        const Json::Value reply = IRequestHandler::ResultReply("probe", 0, "Success", Parse(test.data));
        EXPECT_EQ(reply.isMember("data"), test.present) << test.data;
        EXPECT_EQ(reply["status"], 0);
        EXPECT_EQ(reply["command"], "probe");
        EXPECT_EQ(reply["message"], "Success");
    }
}

// A get's answer of one device: what the handler puts under "data".
Json::Value Answer(const Json::Value& value, const std::string& format = "variant")
{
    Json::Value params(Json::arrayValue);
    // The format is only a label in the reply and is not checked against the value: Answer(12)
    // still says "variant", while Answer(-7, "int") says "int".
    params.append(JsonObject({{"format", format}, {"path", "/configuration/device/name"}, {"value", value}}));
    Json::Value responses(Json::arrayValue);
    responses.append(JsonObject({{"deviceid", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a01"}, {"params", params}}));
    return JsonObject({{"response", responses}});
}

// Every reply of the table, written as a tree (the builder, the request's
// context put in, the session's stamped line) and as its line (the line
// builder with the context, the session's stamp of a line): the same bytes,
// which are the writer's own line of the tree.
TEST(ReplyForm, ALineIsTheTreesLineByteForByte)
{
    const std::string guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const Json::Value numbers = WriterNumbers();
    const Json::Value deep = DeepValue(200);
    // Large: many values and a long text, so that its writing crosses
    // every growth of the line.
    Json::Value many(Json::arrayValue);
    for (int i = 0; i < 5000; ++i)
        many.append(JsonObject({{"path", "/p/" + std::to_string(i)}, {"value", i * 0.5}}));
    // The closing quote needs escaping, so the long text cannot be written as one unchanged run up
    // to its end.
    Json::Value large = Answer(std::string(100 * 1024, 'x') + "\"");
    large["more"] = many;

    std::vector<Json::Value> datas = {Answer("GsDevA"), Answer(12), Answer(-7, "int"), Answer(2.5, "float"),
                                      Answer(true, "bool"), Answer(Json::Value(), "null"),
                                      JsonObject({{"numbers", numbers}}), JsonObject({{"deep", deep}}),
                                      JsonObject({{"empty", Json::Value(Json::stringValue)}}),
                                      JsonObject({{"response", Json::Value(Json::arrayValue)}}),
                                      JsonObject({{"e", Json::Value(Json::objectValue)}, {"a", Json::Value(Json::arrayValue)}}),
                                      Parse("[1,\"two\",[],{}]"), Json::Value("a text"), Json::Value(0),
                                      // Left out of the reply.
                                      Json::Value(), Json::Value(Json::objectValue), Json::Value(Json::arrayValue),
                                      large};
    for (const std::string& text : WriterTexts()) {
        datas.push_back(Answer(text));
        // The text is used as a member name as well as a value, because names need the same
        // escaping.
        datas.push_back(JsonObject({{text, "a name"}, {"zz", text}}));
    }
    // Every kind of context a request carries, and none (a null one is
    // dropped as the request is queued).
    std::vector<std::shared_ptr<Json::Value>> contexts = {
        nullptr,
        std::make_shared<Json::Value>(Parse(R"({"tab":7,"view":{"rows":[1,2.5,"x"],"open":true}})")),
        std::make_shared<Json::Value>(Json::objectValue),
        std::make_shared<Json::Value>("a context \"quoted\"\n"),
        std::make_shared<Json::Value>(42),
        std::make_shared<Json::Value>(-0.25),
        std::make_shared<Json::Value>(Parse("[false,null]")),
        std::make_shared<Json::Value>(Parse("{\"caf\xc3\xa9\":\"\\u0001\"}")),
    };
    // A client's context may carry comments; the line of neither form
    // holds them.
    contexts.push_back(std::make_shared<Json::Value>(Parse("{\"a\": 1 /* one */, \"b\": [2] // two\n}")));
    struct Status {
        int32_t status;
        std::string message;
        std::string command;
    };
    // The last two rows are the ends of the int32_t range. The lowest is written as a subtraction
    // because 2147483648 does not fit an int. In "g\x01t" the t ends the hex escape; a letter from
    // a to f would be read as part of it.
    const Status statuses[] = {{0, "Success", "get"},
                               {5, "Invalid Data", "set"},
                               {-2147483647 - 1, "", ""},
                               {2147483647, "caf\xc3\xa9 \"x\"\n", "g\x01t"}};

    int compared = 0;
    for (const std::shared_ptr<Json::Value>& context : contexts) {
        for (const Status& s : statuses) {
            IRequestHandler::ReplyTarget target;
            // The list above still holds the context, so the target is never its last holder.
            // PutFinalContext therefore copies it, and the context is intact for the next reply.
            target.context = context;
            // The tree is taken by value because the context is written into it.
            auto compare = [&](Json::Value tree, const ReplyLine& line) {
                target.PutFinalContext(tree);
                const std::string treeLine = WebSocketSession::StampedLine(tree, guid);
                EXPECT_EQ(WebSocketSession::StampedLine(line, guid), treeLine);
                // Checks the tree's line against the writer as well, since the two forms could
                // otherwise agree on the same wrong bytes.
                EXPECT_EQ(treeLine, WritersLine(tree, guid));
                ++compared;
            };
            ReplyLine status;
            IRequestHandler::StatusLine(status, s.status, s.message, s.command, context.get());
            compare(IRequestHandler::StatusReply(s.status, s.message, s.command), status);
            for (const Json::Value& data : datas) {
                ReplyLine result(512);
                IRequestHandler::ResultLine(result, s.command, s.status, s.message, data, context.get());
                compare(IRequestHandler::ResultReply(s.command, s.status, s.message, data), result);
                // True for null, {} and [], which the reply leaves out. The overload below takes
                // data that is already text and is meant for data that is present.
                if (data.empty())
                    continue;
                // The data written already, cut in pieces anywhere.
                std::string text;
                CompactJson::Append(data, text);
                // The cut is by bytes and may fall inside a string, a number or a character. The
                // text "a text" is 8 bytes with its quotes, so the pieces are "a t and ext" with 4
                // bytes each.
                const std::size_t cut = text.size() / 2;
                ReplyLine written;
                IRequestHandler::ResultLine(written, s.command, s.status, s.message,
                                            {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)},
                                            context.get());
                compare(IRequestHandler::ResultReply(s.command, s.status, s.message, data), written);
            }
        }
    }
    const auto nonEmpty = std::count_if(datas.begin(), datas.end(), [](const Json::Value& d) { return !d.empty(); });
    // Guards against a loop that skips cases unnoticed. Each pair of context and status gives one
    // status reply, one reply per data and one more per data that is not empty. The 18 fixed
    // datas, 3 of them empty, give 1 + 18 + 15 = 34, and each writer text adds 4.
    EXPECT_EQ(compared, static_cast<int>(contexts.size() * std::size(statuses) * (datas.size() + nonEmpty + 1)));
}

TEST(ReplyForm, CorrelatedRepliesCarryTheCorrelationId)
{
    ScriptedHandler handler;
    Client a;
    Submit(handler, "A", R"({"action":"hold"})", a);
    Submit(handler, "B", R"({"action":"hold"})", a);
    // Despite its message this is a final reply: it ends A and starts B, without which the reply
    // to B on the next line would be dropped.
    ASSERT_TRUE(handler.SendStatusWithCorrelation(1, "Processing", "firmwareupgrade", "A", "corr-1"));
    ASSERT_TRUE(handler.SendResultWithCorrelation("firmwareupgrade", 5, "Invalid Request", Parse("[]"), "B", "corr-2"));
    const std::vector<Json::Value> sent = a.connection->Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["correlationid"], "corr-1");
    EXPECT_EQ(sent[1]["correlationid"], "corr-2");
    EXPECT_FALSE(sent[1].isMember("data"));
}

TEST(CommandName, TypeThenCommand)
{
    struct Case {
        const char* request;
        const char* name;
    };
    // The empty names matter as much as the others: an object or array as "type", a request with
    // neither member, and a root that is no object at all give "" and do not throw.
    const Case cases[] = {
        {R"({"type":"version"})", "version"},       {R"({"command":"version"})", "version"},
        {R"({"type":"","command":"version"})", "version"}, {R"({"type":"get","command":"set"})", "get"},
        {R"({"type":null,"command":"set"})", "set"},  {R"({"type":12})", "12"},
        {R"({"type":true})", "true"},                {R"({"type":{"a":1}})", ""},
        {R"({"type":["list"]})", ""},                {R"({})", ""},
        {R"([1,2])", ""},                            {R"("version")", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CommandNameOf(Parse(test.request)), test.name) << test.request;
}

TEST(Validation, IsValidGuid)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // The dashes go together: with the third one missing the text fails, though it still has 32
    // digits. A digit short, a g, an opening brace without its partner and a character after the
    // closing brace fail too.
    const Case cases[] = {
        {"0123456789abcdefABCDEF0123456789", true},
        {"{01234567-89ab-cdef-ABCD-EF0123456789}", true},
        {"01234567-89ab-cdef-ABCD-EF0123456789", true},
        {"{0123456789abcdefABCDEF0123456789}", true},
        {"01234567-89abcdef-ABCD-EF0123456789", false},
        {"0123456789abcdefABCDEF012345678", false},
        {"{01234567-89ab-cdef-ABCD-EF0123456789}x", false},
        {"0123456789abcdefABCDEF012345678g", false},
        {"{01234567-89ab-cdef-ABCD-EF0123456789", false},
        {"", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(IsValidGuid(test.text), test.valid) << test.text;
}

TEST(Validation, MemberReaders)
{
    std::string out = "kept";
    // The inner catch checks the message and throws again, because EXPECT_THROW sees only the type
    // and would fail if the exception were swallowed.
    EXPECT_THROW(
        {
            try {
                // The function returns the object it was given, here a temporary that ends with
                // the statement, so the result must not be kept.
                GetStringMemberOrThrow(Parse(R"({"mac":5})"), "mac", out);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Invalid mac");
                throw;
            }
        },
        std::invalid_argument);
    // A missing member is no error and leaves the earlier value, so a caller can set a default
    // first.
    GetStringMemberOrThrow(Parse("{}"), "mac", out);
    EXPECT_EQ(out, "kept");
    GetStringMemberOrThrow(Parse(R"({"mac":"aa"})"), "mac", out);
    EXPECT_EQ(out, "aa");

    Json::Value member = "kept";
    GetMemberIfPresent(Parse("{}"), "deviceid", member);
    EXPECT_EQ(member, "kept");
    // The array replaces a string, so neither the type of the member nor that of the earlier value
    // matters here, unlike in the string reader.
    GetMemberIfPresent(Parse(R"({"deviceid":[1]})"), "deviceid", member);
    EXPECT_EQ(member, Parse("[1]"));
}

} // namespace
