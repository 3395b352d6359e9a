#include "handlers/GetSet.h"

#include "cloud/testsupport/WriterCases.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include "messages/ObjectParamContainer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kData = R"("data" must be an object or an array of objects)";
const char* const kDeviceIds = R"("deviceid" must be an array of device id texts)";
const char* const kRequests = R"("request" must be an array of objects, each with a "path" text)";

const std::string kGuid = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77";

// The end point with an engine that knows no device: every request is
// answered on the caller's thread, at once.
class GetSetRequests : public ::testing::Test {
protected:
    void TearDown() override { GatewayConnectionEndPoint::ReleaseInstance(); }

    // A gateway loop for the tests that run one: it outlives the end point,
    // whose handlers keep their answer timer on it.
    boost::asio::io_context loop;
    TestEngine engine;
    LogCapture log;
    CommandClient client;
};

TEST_F(GetSetRequests, MalformedRequestsAreRefusedWithTheCheckThatFailed)
{
    const struct {
        const char* request;
        const char* logged;
        // The member at fault and what it must be, in the data's "message".
        const char* member;
    } cases[] = {
        {R"({"command":"get","data":"x"})", "get: Invalid data object ", kData},
        {R"({"command":"get","data":42})", "get: Invalid data object ", kData},
        {R"({"command":"get"})", "get: Invalid data object ", kData},
        {R"({"command":"get","data":{"deviceid":"a","request":[]}})", "get: Device id or request is not valid array",
         kDeviceIds},
        {R"({"command":"get","data":{"deviceid":[],"request":{}}})", "get: Device id or request is not valid array",
         kRequests},
        {R"({"command":"get","data":[{"deviceid":[],"request":[]},7]})", "get: Device id or request is not valid array",
         R"(each entry of "data" must be an object)"},
        {R"({"command":"get","data":{"deviceid":["a",1],"request":[]}})", "get: Invalid device id", kDeviceIds},
        {R"({"command":"get","data":{"deviceid":[],"request":[{"format":"variant"}]}})",
         "get: Path is missing or not valid", kRequests},
        {R"({"command":"get","data":{"deviceid":[],"request":[{"path":3}]}})", "get: Path is missing or not valid",
         kRequests},
        {R"({"command":"get","data":{"deviceid":[],"request":["/a"]}})", "get: Path is missing or not valid", kRequests},
        {R"({"command":"set","data":{"deviceid":[],"request":[{"path":"/a"}]}})", "set: Value is mising",
         R"(each "request" of "set" must have a "value")"},
        {R"({"type":"set","data":{"deviceid":[],"request":[{"path":"/a"}]}})", "set: Value is mising",
         R"(each "request" of "set" must have a "value")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::size_t before = log.Count(c.logged);
        const Json::Value reply = client.Ask(c.request);
        EXPECT_EQ(reply["status"], 5);
        EXPECT_EQ(reply["message"], "Invalid Data");
        EXPECT_EQ(reply["data"]["message"], c.member);
        EXPECT_EQ(reply["command"], std::string(c.logged).substr(0, 3));
        EXPECT_EQ(log.Count(c.logged), before + 1);
    }
}

TEST_F(GetSetRequests, RequestsWithNoDeviceToAskAreAnsweredAtOnce)
{
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"command":"get","data":[]})", R"({"status":0,"command":"get","message":"Success","data":{"response":[]}})"},
        {R"({"command":"get","data":{"deviceid":[],"request":[{"path":"/a"}]}})",
         R"({"status":0,"command":"get","message":"Success","data":{"response":[]}})"},
        {R"({"command":"get","context":"c","data":{"deviceid":[")" "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77" R"(","nodevice"],
            "request":[{"path":"/a"}]}})",
         R"({"status":0,"command":"get","message":"Success","context":"c","data":{"response":[
            {"deviceid":"6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77","error":"Device Not Found"},
            {"deviceid":"nodevice","error":"Device Not Found"}]}})"},
        // Named by "type" alone, a set answers as "set".
        {R"({"type":"set","data":[{"deviceid":["x"],"request":[{"path":"/a","value":1}]},
            {"deviceid":["y"],"request":[]}]})",
         R"({"status":0,"command":"set","message":"Success","data":{"response":[
            {"deviceid":"x","error":"Device Not Found"},{"deviceid":"y","error":"Device Not Found"}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(client.Ask(c.request), CommandClient::Parse(c.reply));
    }
    EXPECT_EQ(log.Count("get: device not found: " + kGuid), 1u);
    EXPECT_EQ(log.Count("set: device not found: x"), 1u);
    EXPECT_EQ(log.Count("no event loop for the answer timer"), 0u) << "no answer timer is started";
}

// A request of many devices: every device id of `devices` from 0, and
// `paths` paths for each.
std::string ManyDevices(const char* command, int devices, int paths)
{
    std::string text = std::string(R"({"command":")") + command + R"(","data":{"deviceid":[)";
    for (int i = 0; i < devices; ++i)
        text += std::string(i > 0 ? "," : "") + "\"d" + std::to_string(i) + "\"";
    text += R"(],"request":[)";
    for (int i = 0; i < paths; ++i)
        text += std::string(i > 0 ? "," : "") + R"({"path":"/p)" + std::to_string(i) + R"(","value":1})";
    return text + "]}}";
}

// To a connection that takes lines, a reply goes as its line, whatever its
// size, a refusal too: each line is the writer's line of the tree a
// connection that takes no lines gets for the same request.
TEST_F(GetSetRequests, RepliesGoAsLinesToAConnectionThatTakesThem)
{
    CommandClient lines;
    lines.connection->lines = true;
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    compact["commentStyle"] = "None";
    const std::string requests[] = {
        R"({"command":"get","context":{"c":1},"data":{"deviceid":["x"],"request":[{"path":"/a"}]}})",
        R"({"command":"set","context":"c\n","data":[{"deviceid":["x","y"],"request":[{"path":"/a","value":1}]}]})",
        R"({"command":"get","context":7,"data":[]})",
        // Some 3,000 entries of 60 bytes and more, and a large request's,
        // handed on by the handler's own thread.
        ManyDevices("get", 3000, 1),
        ManyDevices("get", GetSet::LargeReplyValues, 1),
        // Refusals, with the check that failed and without.
        R"({"command":"get","context":[1],"data":{"deviceid":"x"}})",
        R"({"command":"set","data":{"deviceid":["x"],"request":[{"path":"/a"}]}})",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request.substr(0, 80));
        const std::size_t before = lines.connection->Lines().size();
        const Json::Value tree = client.AskAndWait(request);
        ASSERT_TRUE(tree.isObject());
        const Json::Value fromLine = lines.AskAndWait(request);
        ASSERT_EQ(lines.connection->Lines().size(), before + 1);
        EXPECT_EQ(lines.connection->Lines().back(), Json::writeString(compact, tree) + "\n");
        EXPECT_EQ(fromLine, tree);
    }
    EXPECT_TRUE(client.connection->Lines().empty());
}

// A device's answer written as text is the writer's text of its tree: every
// kind of value, texts that need escaping as values, names and device ids,
// a device's own format, the one asked and "variant" where none was, and
// errors; an empty answer's "params" is null.
TEST(GetSetAnswer, AnEntryWrittenAsTextIsTheWritersTextOfItsTree)
{
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    compact["commentStyle"] = "None";
    std::vector<Quintrel::ObjectParamContainer> answers(1);
    std::map<std::string, std::string> asked;
    {
        Quintrel::ContainerFormatValue values;
        int n = 0;
        for (const Json::Value& value :
             {Json::Value("GsDevA"), Json::Value(12), Json::Value(-7), Json::Value(2.5), Json::Value(true),
              Json::Value(), Json::Value(Json::objectValue), Json::Value(Json::arrayValue),
              CommandClient::Parse(R"([1,"x",{}])"), CommandClient::Parse(R"({"b":{"a":null},"a":[]})"),
              WriterNumbers(), DeepValue(50), Json::Value(Json::stringValue)}) {
            values.AddContainer("p" + std::to_string(n), value, n % 3 == 0 ? nullptr : "int", false, n % 4 == 0);
            ++n;
        }
        values.SetError("p1", "int", "no such \"parameter\"\n");
        Quintrel::ObjectParamContainer answer;
        answer.AddContainers("/configuration/device", values);
        Quintrel::ContainerFormatValue texts;
        for (const std::string& text : WriterTexts()) {
            texts.AddContainer("n" + text, Json::Value(text), "string", false, true);
            texts.AddContainer("v" + std::to_string(text.size()), Json::Value(text), nullptr, false, false);
            asked["/o\xc3\xa9/n" + text] = text.size() % 2 ? "string" : "caf\xc3\xa9";
        }
        answer.AddContainers("/o\xc3\xa9", texts);
        answers.push_back(answer);
        asked["/configuration/device/p3"] = "float";
    }
    const std::string variant = "variant";
    // Asked for the values written without a format alone, once each.
    std::size_t lookups = 0;
    const GetSet::FormatAsked formatAsked = [&](const std::string& path) -> const std::string& {
        ++lookups;
        const auto found = asked.find(path);
        return found != asked.end() ? found->second : variant;
    };
    std::size_t withoutFormat = 0;
    for (const Quintrel::ObjectParamContainer& answer : answers)
        for (const auto& [objectPath, containers] : answer.Lists())
            for (const Quintrel::ContainerFormatValue& container : containers)
                for (const auto& [name, pairs] : container.Entries())
                    for (const Quintrel::FormatValuePair& pair : pairs)
                        withoutFormat += pair.noFormat ? 1 : 0;
    ASSERT_GT(withoutFormat, 0u);
    for (const std::string& guid : {std::string("6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a77"), std::string("{\"odd\"\n}")}) {
        lookups = 0;
        for (const Quintrel::ObjectParamContainer& answer : answers) {
            std::string text;
            GetSet::AppendAnswerEntry(guid, answer, formatAsked, text);
            EXPECT_EQ(text, Json::writeString(compact, GetSet::AnswerEntry(guid, answer, formatAsked)));
        }
        EXPECT_EQ(lookups, 2 * withoutFormat) << "once by the text's writer, once by the tree's";
    }
}

// A request of ninety thousand unknown ids wrote a line for each.
TEST_F(GetSetRequests, DevicesNotFoundBeyondTheFirstFewAreLoggedInOneLine)
{
    const Json::Value reply = client.Ask(ManyDevices("get", static_cast<int>(GetSet::NotFoundLines) + 5, 1));
    EXPECT_EQ(reply["data"]["response"].size(), GetSet::NotFoundLines + 5);
    EXPECT_EQ(log.Count("get: device not found: "), GetSet::NotFoundLines);
    EXPECT_EQ(log.Count("get: device not found: d9"), 1u);
    EXPECT_EQ(log.Count("get: 5 more devices not found"), 1u);
    client.Ask(ManyDevices("get", static_cast<int>(GetSet::NotFoundLines), 1));
    EXPECT_EQ(log.Count("more devices not found"), 1u) << "no summary when all were named";
}

// A get of a thousand devices times a thousand paths (80 KB, within every
// bound of a message) asked for a million values and held the gateway for
// seconds: the devices times the paths count against webendpointmaxvalues.
TEST_F(GetSetRequests, DevicesTimesPathsBeyondTheBoundOfValuesAreRefusedByName)
{
    for (const char* command : {"get", "set"}) {
        SCOPED_TRACE(command);
        const Json::Value reply = client.Ask(ManyDevices(command, 400, 300));
        EXPECT_EQ(reply["status"], 5);
        EXPECT_EQ(reply["message"], "Too many values: more than webendpointmaxvalues (100000)");
        EXPECT_EQ(reply["command"], command);
        EXPECT_TRUE(log.Contains(std::string(command) + ": the request asks for 120000 device values (devices times "
                                                        "paths), more than webendpointmaxvalues (100000)"));
        EXPECT_EQ(log.Count(std::string(command) + ": device not found: "), 0u) << "a device was asked";
    }
    // Handed on by the handler's writer.
    EXPECT_EQ(client.AskAndWait(ManyDevices("get", 100, 1000))["status"], 0) << "at the bound";

    // At the least bound the setting takes, two values are one too many.
    // The replies keep the client's order: the first may wait for the
    // writer to end the large request above.
    SettingsStore least{{"/gateway/connectioninfo/webendpointmaxvalues", "1"}};
    EXPECT_EQ(client.AskAndWait(ManyDevices("get", 1, 2))["message"],
              "Too many values: more than webendpointmaxvalues (1)");
    EXPECT_EQ(client.AskAndWait(ManyDevices("get", 2, 1))["message"],
              "Too many values: more than webendpointmaxvalues (1)");
    EXPECT_EQ(client.AskAndWait(ManyDevices("get", 1, 1))["status"], 0) << "at the bound";
}

// The devices of a large request are asked a slice at a time, each behind
// what the gateway's loop holds by then: another client's request is
// answered while the large one is still being sent. A slice is bounded by
// its work, each device's lookup counted beside its paths: 150 devices of one
// path each go in two slices, as 300 devices of two paths go in four.
TEST_F(GetSetRequests, ALargeRequestGoesInSlicesThatLetOtherRequestsThrough)
{
    const struct {
        int devices;
        int paths;
    } cases[] = {
        {3 * static_cast<int>(GetSet::SliceWork) / 2, 2},
        {3 * static_cast<int>(GetSet::SliceWork) / 4, 1},
    };
    SetGatewayIoContext(&loop);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.devices) + " devices of " + std::to_string(c.paths) + " paths");
        CommandClient large;
        CommandClient other;
        large.Send(CommandClient::Parse(ManyDevices("get", c.devices, c.paths)));
        EXPECT_TRUE(large.connection->Sent().empty()) << "the whole request was sent at once";
        EXPECT_FALSE(other.Ask(R"({"command":"get","data":{"deviceid":["x"],"request":[{"path":"/a"}]}})").isNull());
        for (int turn = 0; turn < 1000 && large.connection->Sent().empty(); ++turn)
            loop.poll();
        ASSERT_EQ(large.connection->Sent().size(), 1u);
        EXPECT_EQ(large.connection->Sent()[0]["data"]["response"].size(), static_cast<unsigned>(c.devices));
    }
    SetGatewayIoContext(nullptr);
}

// A connection whose Send waits, once it has been entered, until the test
// lets it go on: a reply that takes long to hand on.
class HeldConnection : public RecordingConnection {
public:
    bool Send(const Json::Value& message) override
    {
        std::unique_lock<std::mutex> lock(_lock);
        _entered = true;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _released; });
        lock.unlock();
        return RecordingConnection::Send(message);
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(_lock);
        _changed.wait(lock, [this] { return _entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(_lock);
        _released = true;
        _changed.notify_all();
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _entered = false;
    bool _released = false;
};

// A large reply (copied, made into text and freed, that of ninety thousand
// devices took the loop for a hundred milliseconds and more) is handed on by
// a thread of its own: while it is under way another client's reply is
// handed on, not held behind it.
TEST_F(GetSetRequests, AnotherClientsReplyIsNotHeldBehindALargeReplyBeingHandedOn)
{
    SetGatewayIoContext(&loop);
    auto work = boost::asio::make_work_guard(loop);
    std::thread runner([this] { loop.run(); });
    auto held = std::make_shared<HeldConnection>();
    CommandClient large;
    large.connection = held;
    CommandClient other;
    // 100 devices of 100 paths: LargeReplyValues values, in a hundred slices.
    static_assert(GetSet::LargeReplyValues == 100 * 100);
    large.Send(CommandClient::Parse(ManyDevices("get", 100, 100)));
    held->WaitEntered();
    EXPECT_FALSE(other.Ask(R"({"command":"get","data":{"deviceid":["x"],"request":[{"path":"/a"}]}})").isNull())
        << "the other client's reply waited for the large one";
    held->Release();
    const std::vector<Json::Value> sent = held->WaitForSent(1);
    // The end point goes, and with it the handler's writer; then the loop.
    GatewayConnectionEndPoint::ReleaseInstance();
    work.reset();
    loop.stop();
    runner.join();
    SetGatewayIoContext(nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["data"]["response"].size(), 100u);
    EXPECT_EQ(other.connection->Sent().size(), 1u);
}

} // namespace
