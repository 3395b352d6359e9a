/*
 * Drives FolderModificationService through a fake engine that records what is sent, and compares
 * the replies with expected JSON or with exact text. Fixture wires engine, store and service
 * together, and its Ask delivers one request and returns the body of the one reply. The later
 * tests put the same requests to two services, one whose store may answer single parameters
 * directly and one whose store always goes through the container, and demand equal lines.
 * ForwardingStore sits between service and model there, to switch the direct way off and to count
 * which way was taken.
 */
#include "services/FolderModificationService.h"

#include "messages/MultiGetValue.h"
#include "messages/ContainerFormatValue.h"
#include "messages/FormatValuePair.h"
#include "messages/JsonFormat.h"
#include "messages/MessageSignalData.h"
#include "messages/ObjectParamContainer.h"
#include "transport/BuildInfo.h"
#include "device/testsupport/StoreFixture.h"
#include "messages/ScopedLogCapture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

using testing::BodyText;
using testing::FakeServiceEngine;
using testing::ParseJson;

// There is no object at this address. It is a mere token to pass through the engine, so nothing
// these tests reach may dereference it.
Socket* const Peer = reinterpret_cast<Socket*>(0x2000);

// One service with its engine and store, ready to be asked.
struct Fixture {
    // The store is loaded in either case; without withStore the service is merely given a null
    // pointer in its place.
    explicit Fixture(bool withStore = true) : store(testing::LoadTestStore()),
                                              service(&engine, withStore ? store.get() : nullptr)
    {
        // The service hands over its message map here, ahead of any Deliver a test makes.
        service.GiveMessageMapToMessageReceiver(&engine);
    }
    // A store read from the document text instead of the test store.
    explicit Fixture(const std::string& document) : store(std::make_unique<JsonModel>(document)),
                                                    service(&engine, store.get())
    {
        service.GiveMessageMapToMessageReceiver(&engine);
    }
    // The reply's body as JSON; fails when nothing or more than one line went out.
    Json::Value Ask(const std::string& word, const std::string& body,
                    const MessageForwardInfo& info = MessageForwardInfo())
    {
        // Lines of earlier requests are dropped, so the count below is about this request alone.
        engine.sent.clear();
        std::string error;
        EXPECT_TRUE(engine.Deliver(word, body, false, Peer, nullptr, true, info, &error)) << error;
        EXPECT_EQ(engine.sent.size(), 1u);
        // The EXPECT above does not end the function, so an empty list must be caught before Last
        // is called.
        if (engine.sent.empty())
            return {};
        // Kept for the tests that look at the text in front of the body, and for the failure
        // messages.
        lastLine = engine.Last().line;
        return ParseJson(BodyText(lastLine));
    }

    // Quiet: the store logs every unknown flag name of a plain list.
    ScopedLogCapture quiet{0};
    // The service receives pointers to engine and store in its constructor, so both are declared
    // ahead of it: they are built earlier and destroyed later.
    FakeServiceEngine engine;
    std::unique_ptr<JsonModel> store;
    FolderModificationService service;
    std::string lastLine;
};

// The word of the message, the request body, and the body the reply must have.
struct ExchangeCase {
    const char* word;
    const char* request;
    const char* reply;
};

class GetSetTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(GetSetTest, AnswersFromTheStore)
{
    Fixture f;
    // Compared as parsed JSON, so the order of members and the spacing of the expected text do not
    // matter.
    EXPECT_EQ(f.Ask(GetParam().word, GetParam().request), ParseJson(GetParam().reply)) << f.lastLine;
    // Searching backwards from position 0 can match at the start only, so this asks for the prefix
    // "@get " or "@set ", the word of the request with the reply mark.
    EXPECT_EQ(f.lastLine.rfind("@" + std::string(GetParam().word) + " ", 0), 0u) << f.lastLine;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetSetTest,
    ::testing::Values(
        ExchangeCase{"get", R"({"path":"/Dev/Gain"})", R"({"path":"/Dev/Gain","value":0.25})"},
        ExchangeCase{"get", R"([{"path":"/Dev/Gain","format":"string"},{"path":"/Dev/Level","format":"number"}])",
                     R"([{"format":"string","path":"/Dev/Gain","value":"0.25"},
                         {"format":"number","path":"/Dev/Level","value":5}])"},
        ExchangeCase{"get", R"({"path":"/Nope/x"})", R"({"error":"Invalid Path","path":"/Nope/x"})"},
        // A write-only value is never read out.
        ExchangeCase{"get", R"({"path":"/Dev/Secret"})", R"({"path":"/Dev/Secret"})"},
        // The library's protocol version, whatever the store holds.
        ExchangeCase{"get", R"({"path":"/configuration/device/protocolversion"})",
                     R"({"path":"/configuration/device/protocolversion","value":"1.20.0.36"})"},
        ExchangeCase{"set", R"({"path":"/configuration/device/protocolversion","value":"9"})",
                     R"({"path":"/configuration/device/protocolversion","value":"1.20.0.36"})"},
        ExchangeCase{"set", R"({"path":"/Dev/Level","value":7})", R"({"path":"/Dev/Level","value":7})"},
        ExchangeCase{"set", R"({"path":"/Dev/Level","value":70})",
                     R"({"error":"Value Out Of Range/Invalid Value","path":"/Dev/Level"})"},
        ExchangeCase{"set", R"({"path":"/Dev/Const","value":1})", R"({"error":"Path Readonly","path":"/Dev/Const"})"}));

TEST(FolderModificationService, SetIsWrittenToTheStore)
{
    Fixture f;
    f.Ask("set", R"([{"path":"/Dev/Level","value":9},{"path":"/Dev/Mute","value":true}])");
    std::string text;
    // The values are read from the store itself, since a reply that merely echoed the request
    // would look the same.
    EXPECT_EQ(f.store->GetValueForPath("/Dev/Level", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "9");
    EXPECT_EQ(f.store->GetValueForPath("/Dev/Mute", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "true");
}

TEST(FolderModificationService, GetOfAnObjectListsWhatIsBelowIt)
{
    Fixture f;
    // The path names an object and not a parameter, so the reply's value is an object with one
    // member per parameter below it.
    const Json::Value reply = f.Ask("get", R"({"path":"/configuration/device"})");
    EXPECT_EQ(reply, ParseJson(R"({"path":"/configuration/device",
                                    "value":{"name":"dev-a","protocolversion":"1.20.0.36"}})"))
        << f.lastLine;
}

TEST(FolderModificationService, ReplyCarriesTheRequestsRouting)
{
    Fixture f;
    MessageForwardInfo info;
    // PullHeader fills info from the two bracketed parts. The rest of the line is of no use here,
    // as the request itself is given to Ask.
    std::string rest = info.PullHeader("[dev-a][ctl] get {}");
    f.Ask("get", R"({"path":"/Dev/Gain"})", info);
    // An unrouted reply begins with "@", so a bracket at the start means that the routing came
    // along.
    EXPECT_EQ(f.lastLine.rfind("[", 0), 0u) << f.lastLine;
}

TEST(FolderModificationService, WithoutStoreRepliesWithTheRequestedEntries)
{
    Fixture f(false);
    // The reply says why no value is the store's, and still lists the entries.
    EXPECT_EQ(f.Ask("set", R"({"path":"/Dev/Level","value":4})"),
              ParseJson(R"([{"error":"No storage layer found"},{"path":"/Dev/Level","value":4}])"));
    // A get brings no value to echo, so its entry returns with an empty text after the error.
    EXPECT_EQ(f.Ask("get", R"({"path":"/Dev/Level"})"),
              ParseJson(R"([{"error":"No storage layer found"},{"path":"/Dev/Level","value":""}])"));
}

TEST(FolderModificationService, RepliesAreLeftToTheControllerSide)
{
    Fixture f;
    int seen = 0;
    f.service.AddMessageHandler("get", [&](MessageSignalData&) { ++seen; });
    // The true after the body marks the message as a reply. The service must send nothing in
    // answer to it, and the handler added above must see it exactly once.
    ASSERT_TRUE(f.engine.Deliver("get", R"({"path":"/Dev/Gain","value":1})", true, Peer));
    EXPECT_TRUE(f.engine.sent.empty());
    EXPECT_EQ(seen, 1);
}

TEST(FolderModificationService, SendersWriteOneEntryRequests)
{
    Fixture f;
    f.service.SendMultiGet(Peer, "/", true, nullptr);
    ASSERT_EQ(f.engine.sent.size(), 1u);
    EXPECT_TRUE(f.engine.Last().isRequest);
    // A request has no "@" in front of its word, and without a format the member is left out
    // entirely.
    EXPECT_EQ(f.engine.Last().line, "get {\"path\":\"/\"}\n");

    // The value is passed as text, but with the format "number" it is written as the JSON number
    // 3.
    f.service.SendMultiSet(Peer, "/Dev/Level", "3", true, "number");
    EXPECT_EQ(ParseJson(BodyText(f.engine.Last().line)),
              ParseJson(R"({"format":"number","path":"/Dev/Level","value":3})"));

    f.engine.sent.clear();
    // A missing path and a missing value each make the call do nothing: no line goes out, not even
    // one with an error.
    f.service.SendMultiGet(Peer, nullptr, true, nullptr);
    f.service.SendMultiSet(Peer, "/Dev/Level", nullptr, true, nullptr);
    EXPECT_TRUE(f.engine.sent.empty());
}

TEST(FolderModificationService, TreeSendersCarryTheRoute)
{
    Fixture f;
    ObjectParamContainer tree;
    ContainerFormatValue c;
    // The last argument marks the format as defaulted, which is why the request expected below has
    // no "format" member.
    c.AddContainer("Level", Json::Value(2), "variant", false, true);
    tree.AddContainers("/Dev", c);
    MessageForwardInfo route;
    route.PullHeader("[dev-a][ctl] set {}");
    f.service.SendMultiSetValue(Peer, tree, route, true);
    ASSERT_EQ(f.engine.sent.size(), 1u);
    // Looked for inside the line, because the route stands in front of the word.
    EXPECT_NE(f.engine.Last().line.find("set {\"path\":\"/Dev/Level\",\"value\":2}"), std::string::npos)
        << f.engine.Last().line;
    // The same tree sent as a get leaves the value 2 out, and with an empty route the line begins
    // with the word.
    f.service.SendMultiGetValue(Peer, tree, MessageForwardInfo(), true);
    EXPECT_EQ(f.engine.Last().line, "get {\"path\":\"/Dev/Level\"}\n");
}

// A nested tree of every kind and type a get meets.
const char* const EveryKindDocument = R"({
    "Dev": {".kind": "obj",
            "F": {".kind": "param", ".type": "float", ".min": -100, ".max": 12, ".value": "0x1.8p+1",
                  ".flags": ["met"]},
            "Fn": {".kind": "param", ".type": "float", ".min": 0, ".max": 4, ".value": 1.5},
            "I": {".kind": "param", ".type": "integer", ".min": 0, ".max": 100, ".value": 50},
            "B": {".kind": "param", ".type": "boolean", ".value": true},
            "E": {".kind": "param", ".type": "enum", ".enums": ["Low", "Mid", "High"], ".min": 1, ".value": 2},
            "S": {".kind": "param", ".type": "string", ".max": 32, ".value": "Channel \"1\""},
            "D": {".kind": "param", ".type": "integer", ".default": 7},
            "U": {".kind": "param", ".value": "untyped"},
            "K": {".kind": "param", ".type": "block", ".value": "AAEC"},
            "Lk": {".kind": "param", ".type": "integer", ".flags": ["lock"], ".value": 3},
            "W": {".kind": "param", ".type": "integer", ".access": "wo", ".value": 4},
            "R": {".kind": "param", ".type": "integer", ".access": "ro", ".value": 5},
            "Li": {".kind": "param", ".type": "string", ".value": ["a", "b"]},
            "X": {".kind": "param", ".type": "float", ".min": 2, ".max": 2, ".value": "nan"},
            "G": {".kind": "obj",
                  "C-1": {".kind": "obj", "P0": {".kind": "param", ".type": "float", ".value": "-0x1p-2"},
                          "t": "text"},
                  "C1": {".kind": "obj", "P0": {".kind": "param", ".type": "integer", ".value": "12"}},
                  "C10": {".kind": "obj", "P9": {".kind": "param", ".type": "boolean", ".value": "false"}},
                  "C2": {".kind": "obj", "Q": {".kind": "param", ".type": "enum", ".enums": ["x"],
                                              ".value": 0}}},
            "Arr": {".kind": "array", ".size": 1, ".prototype": {".kind": "param", ".value": 0}},
            "Pp": {".kind": "param", ".type": "integer", ".value": 8,
                   "q": {".kind": "param", ".type": "boolean", ".value": false}},
            "odd": {".kind": "thing", "z": {".kind": "param", ".value": 1}},
            "n": 5,
            ".hidden": {".kind": "param", ".value": "h"}},
    "Top": {".kind": "param", ".type": "integer", ".value": -3},
    "a:b": {".kind": "param", ".type": "integer", ".value": 16},
    "Empty": {".kind": "obj"}
})";

// The reply text of a recursive get of "/" over a nested tree of every kind
// and type, in each format and with two formats at once, pinned byte for
// byte: the order of the entries, the members of each and how each value is
// written.
TEST(FolderModificationService, RecursiveGetOfTheRootRepliesWithTheSameText)
{
    // An object with several parameters, such as /Dev, answers with one entry whose value holds
    // them by name, while /Dev/G/C1 with its single parameter answers under the full path
    // /Dev/G/C1/P0. When one path is asked for in two formats there is no such folding: each
    // parameter gets two entries, in the order of the two requests.
    const char* document = EveryKindDocument;
    // In "norm" a value is placed between its limits. F is 3 within -100 and 12, so (3 + 100) /
    // 112 gives 0.9196, and Fn is 1.5 / 4 = 0.375. E counts its names from .min, so 2 is "Mid" of
    // 1 to 3 and gives (2 - 1) / (3 - 1) = 0.5. Without limits the value is divided by the largest
    // double, which turns the 7 of D into 3.89e-308. X has equal limits and gives 0.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"path":"/"})",
         R"x(@get [{"path":"/","value":""},{"path":"/","value":{"Top":-3,"a:b":{"error":"Invalid Path"}}},)x"
         R"x({"path":"/Dev","value":{"Arr":"","B":true,"D":7,"E":2,"F":3,"Fn":1.5,"I":50,"K":"AAEC",)x"
         R"x("Li":["a","b"],"Pp":8,"R":5,"S":"Channel \"1\"","U":"untyped",)x"
         R"x("X":{"error":"Value Out Of Range/Invalid Value"}}},{"path":"/Dev/G/C-1","value":""},)x"
         R"x({"path":"/Dev/G/C-1/P0","value":-0.25},{"path":"/Dev/G/C1/P0","value":12},)x"
         R"x({"path":"/Dev/G/C10/P9","value":false},{"path":"/Dev/G/C2/Q","value":0}])x"
         "\n"},
        {R"({"path":"/","format":"string"})",
         R"x(@get [{"format":"string","path":"/","value":""},{"format":"string","path":"/",)x"
         R"x("value":{"Top":"-3","a:b":{"error":"Invalid Path"}}},{"format":"string","path":"/Dev",)x"
         R"x("value":{"Arr":"","B":true,"D":"7","E":"Mid","F":"0x1.8p+1","Fn":"1.5","I":"50","K":"AAEC",)x"
         R"x("Li":["a","b"],"Pp":"8","R":"5","S":"Channel \"1\"","U":"untyped","X":"nan"}},)x"
         R"x({"format":"string","path":"/Dev/G/C-1","value":""},{"format":"string","path":"/Dev/G/C-1/P0",)x"
         R"x("value":"-0x1p-2"},{"format":"string","path":"/Dev/G/C1/P0","value":"12"},{"format":"string",)x"
         R"x("path":"/Dev/G/C10/P9","value":"false"},{"format":"string","path":"/Dev/G/C2/Q","value":"x"}])x"
         "\n"},
        {R"({"path":"/","format":"norm"})",
         R"x(@get [{"format":"norm","path":"/","value":""},{"format":"norm","path":"/",)x"
         R"x("value":{"Top":-1.668805393880401e-308,"a:b":{"error":"Invalid Path"}}},{"format":"norm",)x"
         R"x("path":"/Dev","value":{"Arr":{"error":"Invalid Format"},"B":1,"D":3.8938792523876029e-308,)x"
         R"x("E":0.5,"F":0.9196428571428571,"Fn":0.375,"I":0.5,"K":{"error":"Invalid Format"},)x"
         R"x("Li":{"error":"Invalid Format"},"Pp":4.4501477170144038e-308,"R":2.7813423231340022e-308,)x"
         R"x("S":{"error":"Invalid Format"},"U":{"error":"Invalid Format"},"X":0}},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/G/C-1"},{"format":"norm","path":"/Dev/G/C-1/P0","value":-1.3906711615670009e-309},)x"
         R"x({"format":"norm","path":"/Dev/G/C1/P0","value":6.6752215755216051e-308},{"format":"norm",)x"
         R"x("path":"/Dev/G/C10/P9","value":0},{"format":"norm","path":"/Dev/G/C2/Q","value":0}])x"
         "\n"},
        {R"({"path":"/","format":"number"})",
         R"x(@get [{"format":"number","path":"/","value":""},{"format":"number","path":"/","value":{"Top":-3,)x"
         R"x("a:b":{"error":"Invalid Path"}}},{"format":"number","path":"/Dev","value":{"Arr":0,"B":1,"D":7,)x"
         R"x("E":2,"F":3,"Fn":1.5,"I":50,"K":{"error":"Invalid Format"},)x"
         R"x("Li":{"error":"Value Out Of Range/Invalid Value"},"Pp":8,"R":5,"S":0,"U":0,)x"
         R"x("X":{"error":"Value Out Of Range/Invalid Value"}}},{"format":"number","path":"/Dev/G/C-1",)x"
         R"x("value":0},{"format":"number","path":"/Dev/G/C-1/P0","value":-0.25},{"format":"number",)x"
         R"x("path":"/Dev/G/C1/P0","value":12},{"format":"number","path":"/Dev/G/C10/P9","value":0},)x"
         R"x({"format":"number","path":"/Dev/G/C2/Q","value":0}])x"
         "\n"},
        {R"([{"path":"/","format":"variant"},{"path":"/","format":"norm"}])",
         R"x(@get [{"format":"variant","path":"/","value":""},{"format":"norm","path":"/","value":""},)x"
         R"x({"format":"variant","path":"/Top","value":-3},{"format":"norm","path":"/Top",)x"
         R"x("value":-1.668805393880401e-308},{"error":"Invalid Path","path":"/a:b"},{"error":"Invalid Path",)x"
         R"x("path":"/a:b"},{"format":"variant","path":"/Dev/Arr","value":""},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/Arr"},{"format":"variant","path":"/Dev/B","value":true},{"format":"norm",)x"
         R"x("path":"/Dev/B","value":1},{"format":"variant","path":"/Dev/D","value":7},{"format":"norm",)x"
         R"x("path":"/Dev/D","value":3.8938792523876029e-308},{"format":"variant","path":"/Dev/E","value":2},)x"
         R"x({"format":"norm","path":"/Dev/E","value":0.5},{"format":"variant","path":"/Dev/F","value":3},)x"
         R"x({"format":"norm","path":"/Dev/F","value":0.9196428571428571},{"format":"variant",)x"
         R"x("path":"/Dev/Fn","value":1.5},{"format":"norm","path":"/Dev/Fn","value":0.375},)x"
         R"x({"format":"variant","path":"/Dev/I","value":50},{"format":"norm","path":"/Dev/I","value":0.5},)x"
         R"x({"format":"variant","path":"/Dev/K","value":"AAEC"},{"error":"Invalid Format","path":"/Dev/K"},)x"
         R"x({"format":"variant","path":"/Dev/Li","value":["a","b"]},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/Li"},{"format":"variant","path":"/Dev/Lk"},{"format":"norm","path":"/Dev/Lk"},)x"
         R"x({"format":"variant","path":"/Dev/Pp","value":8},{"format":"norm","path":"/Dev/Pp",)x"
         R"x("value":4.4501477170144038e-308},{"format":"variant","path":"/Dev/R","value":5},)x"
         R"x({"format":"norm","path":"/Dev/R","value":2.7813423231340022e-308},{"format":"variant",)x"
         R"x("path":"/Dev/S","value":"Channel \"1\""},{"error":"Invalid Format","path":"/Dev/S"},)x"
         R"x({"format":"variant","path":"/Dev/U","value":"untyped"},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/U"},{"format":"variant","path":"/Dev/W"},{"format":"norm","path":"/Dev/W"},)x"
         R"x({"error":"Value Out Of Range/Invalid Value","path":"/Dev/X"},{"format":"norm","path":"/Dev/X",)x"
         R"x("value":0},{"format":"variant","path":"/Dev/G/C-1","value":""},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/G/C-1"},{"format":"variant","path":"/Dev/G/C-1/P0","value":-0.25},{"format":"norm",)x"
         R"x("path":"/Dev/G/C-1/P0","value":-1.3906711615670009e-309},{"format":"variant",)x"
         R"x("path":"/Dev/G/C1/P0","value":12},{"format":"norm","path":"/Dev/G/C1/P0",)x"
         R"x("value":6.6752215755216051e-308},{"format":"variant","path":"/Dev/G/C10/P9","value":false},)x"
         R"x({"format":"norm","path":"/Dev/G/C10/P9","value":0},{"format":"variant","path":"/Dev/G/C2/Q",)x"
         R"x("value":0},{"format":"norm","path":"/Dev/G/C2/Q","value":0}])x"
         "\n"},
        {R"([{"path":"/","format":"bogus"}])",
         R"x(@get [{"format":"bogus","path":"/","value":""},{"format":"bogus","path":"/",)x"
         R"x("value":{"Top":{"error":"Invalid Format"},"a:b":{"error":"Invalid Format"}}},{"format":"bogus",)x"
         R"x("path":"/Dev","value":{"Arr":{"error":"Invalid Format"},"B":{"error":"Invalid Format"},)x"
         R"x("D":{"error":"Invalid Format"},"E":{"error":"Invalid Format"},"F":{"error":"Invalid Format"},)x"
         R"x("Fn":{"error":"Invalid Format"},"I":{"error":"Invalid Format"},"K":{"error":"Invalid Format"},)x"
         R"x("Li":{"error":"Invalid Format"},"Lk":{"error":"Invalid Format"},"Pp":{"error":"Invalid Format"},)x"
         R"x("R":{"error":"Invalid Format"},"S":{"error":"Invalid Format"},"U":{"error":"Invalid Format"},)x"
         R"x("W":{"error":"Invalid Format"},"X":{"error":"Invalid Format"}}},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/G/C-1"},{"error":"Invalid Format","path":"/Dev/G/C-1/P0"},)x"
         R"x({"error":"Invalid Format","path":"/Dev/G/C1/P0"},{"error":"Invalid Format",)x"
         R"x("path":"/Dev/G/C10/P9"},{"error":"Invalid Format","path":"/Dev/G/C2/Q"}])x"
         "\n"},
    };
    // Parameters of an object come before the objects below it, and names are ordered by their
    // bytes: C-1, C1, C10, C2. The locked Lk and the write-only W are missing from the folded
    // lists unless the format is refused, and with two formats they appear without a value. The
    // members .hidden, n and odd are in none of the replies.
    for (const auto& c : cases) {
        // The std::string is needed: a plain const char* would convert to bool and select the
        // constructor that loads the test store.
        Fixture f{std::string(document)};
        // The parsed reply is not used, but Ask still checks that exactly one line went out.
        f.Ask("get", c.request);
        // The whole line with its line break is compared, so a changed order of members fails here
        // although it would pass as parsed JSON.
        EXPECT_EQ(f.lastLine, c.reply) << c.request;
    }
}

// The store answers a get of single parameters without the container; its
// reply lines must be the container's byte for byte. The container's way is
// taken with the same store behind a face that has no such way, and with the
// request read through the JSON tree.
class ForwardingStore : public IStorage {
public:
    // With singleWay false this store refuses GetSingleParameters, which sends the service through
    // GetObjectsParameters for every get.
    ForwardingStore(JsonModel& inner, bool singleWay) : _inner(inner), _singleWay(singleWay) {}
    std::ostream& Stream(std::ostream& os) override { return _inner.Stream(os); }
    void SetStorageEventHandler(ISubscriptionService* handler) override { _inner.SetStorageEventHandler(handler); }
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override
    {
        return _inner.GetValueForPath(path, format, result);
    }
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override
    {
        return _inner.GetValueForPath(path, format, result);
    }
    bool GetAttributesForPath(const char* path, Json::Value& result) override
    {
        return _inner.GetAttributesForPath(path, result);
    }
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) override
    {
        return _inner.SetValueForPath(path, format, value, fromClient);
    }
    void AddObjectToPath(const char* path, const char* name, const std::string& json) override
    {
        _inner.AddObjectToPath(path, name, json);
    }
    std::string GetStatusString(int status) override { return _inner.GetStatusString(status); }
    bool StorePreset(const std::string& base, const PresetRequest& request, std::string& result) override
    {
        return _inner.StorePreset(base, request, result);
    }
    bool RecallPreset(const std::string& base, const PresetRequest& request, std::string& result) override
    {
        return _inner.RecallPreset(base, request, result);
    }
    bool AddPreset(const std::string& base, const PresetRequest& request, std::string& result) override
    {
        return _inner.AddPreset(base, request, result);
    }
    void GetObjectsParameters(ObjectParamContainer& container, bool recursive) override
    {
        // Counts the calls that took the container's way, then lets the model answer as usual.
        ++containerGets;
        _inner.GetObjectsParameters(container, recursive);
    }
    void SetObjectsParameters(ObjectParamContainer& container) override { _inner.SetObjectsParameters(container); }
    bool GetSingleParameters(std::span<const SingleGet> gets) override
    {
        // False tells the service that nothing was answered and the container must be used. The
        // switch is tested first, so the model is not even asked when it is off.
        if (!_singleWay || !_inner.GetSingleParameters(gets))
            return false;
        // Reached after the model has answered, so requests it turned down are not counted. A call
        // counts once, however many gets it holds.
        ++singleGets;
        return true;
    }
    STATUS VerifyPath(const char* path, const char* format) override { return _inner.VerifyPath(path, format); }
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int recursive) override
    {
        return _inner.GetDescriptorForPath(path, recursive);
    }
    bool StoreEvent(const std::string& event) override { return _inner.StoreEvent(event); }
    bool RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows) override
    {
        return _inner.RetrieveEvents(mark, priority, rows);
    }

    // Read by the tests to tell which way a reply came, as the lines themselves are meant to be
    // equal.
    int singleGets = 0;
    int containerGets = 0;

private:
    // Held by reference, so the model has to outlive this object.
    JsonModel& _inner;
    bool _singleWay;
};

// The tree of every kind with more cases of the single parameters: the
// protocol version, numbers at their limits, texts that need escapes.
std::string SingleGetDocument()
{
    // Starts from the tree above, so the paths already known there can be asked for here as well.
    Json::Value root = ParseJson(EveryKindDocument);
    // Ib holds the largest signed 64-bit integer, which a double cannot represent, so a detour
    // through floating point would show in the reply. The text of protocolversion is recognisable,
    // so that a later test can tell whether it leaked out of the store.
    const Json::Value more = ParseJson(R"({
        "configuration": {".kind": "obj", "device": {".kind": "obj",
            "name": {".kind": "param", ".type": "string", ".value": "dev-a"},
            "protocolversion": {".kind": "param", ".type": "string", ".value": "0.0, from the file"}}},
        "Dev": {
            "Fs": {".kind": "param", ".type": "float", ".min": 0, ".max": 10, ".scale": "log", ".value": 2},
            "Ib": {".kind": "param", ".type": "integer", ".value": 9223372036854775807},
            "Bs": {".kind": "param", ".type": "boolean", ".value": "FALSE"},
            "Eo": {".kind": "param", ".type": "enum", ".enums": ["x"], ".value": 7},
            "Se": {".kind": "param", ".type": "string", ".value": "tab\tline\n\u00e9\\"},
            "Sn": {".kind": "param", ".type": "string", ".value": "12.50"},
            "N": {".kind": "param", ".type": "integer"},
            "Ob": {".kind": "param", ".type": "string", ".value": {"k": 1}},
            "Fl": {".kind": "param", ".type": "flags", ".flags": ["poll", "nsub"], ".value": 1},
            "txt": "plain text"}
    })");
    // The first tree has no such member, so it can be set as a whole. "Dev" exists already and is
    // extended name by name, since assigning it would throw the other parameters away.
    root["configuration"] = more["configuration"];
    for (const std::string& name : more["Dev"].getMemberNames())
        root["Dev"][name] = more["Dev"][name];
    return JsonFormat::Write(root);
}

// What a path demands of the store: Single must be answered without the container, Container must
// not be, and for Either just the equality of the two replies counts.
enum class Way { Single, Container, Either };

// One path to ask for, with the way its answer has to take.
struct SingleGetPath {
    const char* path;
    Way way;
};

// Paths that do not exist count as Single too: their error is also answered without the container.
// The generated requests pick from this table by index, so adding or moving a row changes what
// they ask for.
const SingleGetPath SingleGetPaths[] = {
    {"/configuration/device/name", Way::Single},
    {"/configuration/device/protocolversion", Way::Single},
    {"/Dev/F", Way::Single}, {"/Dev/Fn", Way::Single}, {"/Dev/Fs", Way::Single}, {"/Dev/I", Way::Single},
    {"/Dev/Ib", Way::Single}, {"/Dev/B", Way::Single}, {"/Dev/Bs", Way::Single}, {"/Dev/E", Way::Single},
    {"/Dev/Eo", Way::Single}, {"/Dev/S", Way::Single}, {"/Dev/Sn", Way::Single}, {"/Dev/D", Way::Single},
    {"/Dev/N", Way::Single}, {"/Dev/U", Way::Single}, {"/Dev/K", Way::Single}, {"/Dev/Lk", Way::Single},
    {"/Dev/W", Way::Single}, {"/Dev/R", Way::Single}, {"/Dev/Li", Way::Single}, {"/Dev/Ob", Way::Single},
    {"/Dev/X", Way::Single}, {"/Dev/Fl", Way::Single}, {"/Dev/Se", Way::Single}, {"/Dev/n", Way::Single},
    {"/Dev/txt", Way::Single},
    {"/Dev/.hidden", Way::Single}, {"/Top", Way::Single}, {"/a:b", Way::Either}, {"/Empty", Way::Single},
    {"/Dev/F/.min", Way::Single}, {"/Dev/F/.flags", Way::Single}, {"/Dev/F/.kind", Way::Single},
    {"/Dev/E/.enums", Way::Single}, {"/Dev/E/.enums/1", Way::Either}, {"/Dev/Fs/.scale", Way::Single},
    {"/Dev/Lk/.flags", Way::Single}, {"/Dev/Fl/.flags/poll", Way::Either}, {"/Dev/G/C1/P0", Way::Single},
    {"/Dev/G/C-1/t", Way::Single}, {"/Dev/Arr/1", Way::Either}, {"/Dev/odd/z", Way::Either},
    {"/Nope", Way::Single}, {"/Dev/Nope", Way::Single}, {"/Dev/I/deeper", Way::Single},
    // Paths written with escapes.
    {"/Dev/a\"b", Way::Single}, {"/Dev/caf\xc3\xa9", Way::Single}, {"/Dev/del\x7f", Way::Single},
    {"/Dev/tab\there", Way::Single}, {"/D\"ev/x", Way::Single},
    {"Dev/I", Way::Either}, {"/Dev//I", Way::Either}, {"/Dev\\I", Way::Either}, {"\\Dev\\I", Way::Either},
    {"/Dev/I/", Way::Either}, {"//Dev/I", Way::Either}, {"/Dev/./I", Way::Either},
    // The container's way: a walk below them lists children.
    {"/", Way::Container}, {"/Dev", Way::Container}, {"/Dev/G", Way::Container}, {"/Dev/Pp", Way::Container},
    {"/configuration", Way::Container},
};

// The null pointer leaves the "format" member out, while the empty text at the end writes one that
// is empty. The other entries mix plain names with an argument in brackets, capitals and an
// unknown word.
const char* const SingleGetFormats[] = {nullptr,  "string",  "number",  "norm",   "variant",
                                        "default", "norm(3)", "STRING",  "bogus",  ""};

// Two complete setups over equal documents, one for each way of answering. Each has its own model,
// so nothing one way does to its store can affect the other. The members are declared from the
// models up to the services, because each layer refers to the one before it.
struct BothWays {
    // The message maps are not handed over here, since AskOne calls the service directly instead
    // of delivering through the engine.
    BothWays() : singleStore(SingleGetDocument()), containerStore(SingleGetDocument()),
                 single(singleStore, true), container(containerStore, false), singleService(&singleEngine, &single),
                 containerService(&containerEngine, &container)
    {
    }
    // The reply line of each way to one request body (a reply each).
    std::pair<std::string, std::string> Ask(const std::string& body, const MessageForwardInfo& info = {})
    {
        // The container's side also reads the body through the JSON tree, so a difference in
        // reading a request shows up just like one in answering it.
        return {AskOne(singleService, singleEngine, body, info, false),
                AskOne(containerService, containerEngine, body, info, true)};
    }
    // Reads the body, gives it to the service as a get request, and returns the line sent.
    // Whatever goes wrong is returned as text as well, so the caller has one string per way to
    // compare.
    static std::string AskOne(FolderModificationService& service, testing::FakeServiceEngine& engine,
                              const std::string& body, const MessageForwardInfo& info, bool throughJson)
    {
        // The engine is used again for each request, and the count at the end must be about this
        // one.
        engine.sent.clear();
        MultiGetValue request(true);
        std::string error;
        // Both readers get the same body and must agree on what they accept, including the text of
        // the error.
        const bool read =
            throughJson ? request.FromJsonBody(true, body, error) : request.FromNetworkFormat(true, body, error);
        if (!read)
            return "refused: " + error;
        // Set before the message is copied into the signal data, so that the copy carries the
        // routing too.
        request.SetMessageForwardInfo(info);
        MessageSignalData data(Peer, nullptr, true, new MultiGetValue(request));
        service.ProcessGetSetValue(data);
        // If both ways sent no line the two texts would be equal, so equality alone does not prove
        // an answer. The test over all paths therefore also asks for the "@get " in front.
        return engine.sent.size() == 1 ? engine.sent.front().line : "lines: " + std::to_string(engine.sent.size());
    }

    ScopedLogCapture quiet{0};
    JsonModel singleStore;
    JsonModel containerStore;
    ForwardingStore single;
    ForwardingStore container;
    testing::FakeServiceEngine singleEngine;
    testing::FakeServiceEngine containerEngine;
    FolderModificationService singleService;
    FolderModificationService containerService;
};

// Writes one element of a request: "/Dev/I" with "norm" gives {"path":"/Dev/I","format":"norm"},
// and a null format gives {"path":"/Dev/I"}. The quoting function adds the escapes, which the
// paths with quotes, tabs and other special characters rely on.
std::string Element(const std::string& path, const char* format)
{
    std::string body = "{\"path\":" + Json::valueToQuotedString(path.c_str());
    if (format != nullptr)
        body += std::string(",\"format\":") + Json::valueToQuotedString(format);
    return body + "}";
}

TEST(FolderModificationSingleGet, RepliesAsTheContainerDoesForEveryPathAndFormat)
{
    BothWays ways;
    for (const SingleGetPath& p : SingleGetPaths) {
        for (const char* format : SingleGetFormats) {
            const std::string body = Element(p.path, format);
            // The counter runs on over all requests, so the way of this one shows as a rise above
            // the value noted here.
            const int before = ways.single.singleGets;
            const auto [single, container] = ways.Ask(body);
            EXPECT_EQ(single, container) << body;
            // Rules out that both sides merely agree on a refusal or on having sent nothing.
            EXPECT_EQ(single.rfind("@get ", 0), 0u) << body << " " << single;
            const bool answeredSingly = ways.single.singleGets > before;
            // A path marked Either passes through both checks untested, as its way is left open.
            if (p.way == Way::Single) {
                EXPECT_TRUE(answeredSingly) << body;
            }
            if (p.way == Way::Container) {
                EXPECT_FALSE(answeredSingly) << body;
            }
        }
    }
    // The container's way was never asked to answer singly.
    EXPECT_EQ(ways.container.singleGets, 0);
}

TEST(FolderModificationSingleGet, KeepsTheRoutingAndTheProtocolVersion)
{
    BothWays ways;
    MessageForwardInfo info;
    info.PullHeader("[dev-a][ctl] get {}");
    // The document holds another text under this path, so the reply shows which of the two
    // versions wins.
    const auto [single, container] = ways.Ask(R"({"path":"/configuration/device/protocolversion"})", info);
    EXPECT_EQ(single, container);
    // Makes sure the direct way gave this answer; otherwise both lines would come from the
    // container and prove nothing about it.
    EXPECT_EQ(ways.single.singleGets, 1);
    // The version has to be the library's constant, and the next check makes sure that no part of
    // the stored text is left in the line.
    EXPECT_NE(single.find(ProtocolVersion), std::string::npos) << single;
    EXPECT_EQ(single.find("from the file"), std::string::npos) << single;
    EXPECT_EQ(single.rfind("[", 0), 0u) << single;
}

TEST(FolderModificationSingleGet, RepliesAsTheContainerDoesToGeneratedRequests)
{
    // Requests of one to five elements (paths may repeat, in one format or
    // several), in a fixed sequence: the seed is part of the test.
    BothWays ways;
    // The C++ standard fixes the numbers this generator yields for a seed. Plain remainders are
    // taken from them because the results of the library's distributions may differ from one
    // implementation to another.
    std::mt19937 random(7031);
    const size_t pathCount = std::size(SingleGetPaths);
    const size_t formatCount = std::size(SingleGetFormats);
    for (int i = 0; i < 1500; ++i) {
        // Gives 1 to 5, so a request is never empty.
        const size_t elements = 1 + random() % 5;
        // Several elements need an array. A single one is written as an array or as a bare object,
        // depending on one more number, which is drawn in that case alone.
        std::string body = elements > 1 || random() % 2 == 0 ? "[" : "";
        for (size_t e = 0; e < elements; ++e) {
            if (e > 0)
                body += ",";
            body += Element(SingleGetPaths[random() % pathCount].path, SingleGetFormats[random() % formatCount]);
        }
        // The first character tells whether an array was opened, so a bare object gets no closing
        // bracket.
        if (body[0] == '[')
            body += "]";
        const auto [single, container] = ways.Ask(body);
        EXPECT_EQ(single, container) << body;
    }
    // Most of them had one element per object path of plain parameters.
    EXPECT_GT(ways.single.singleGets, 300);
}

// A store derived from the store may answer gets its own way: it keeps it.
class MarkingStore : public JsonModel {
public:
    using JsonModel::JsonModel;
    void GetObjectsParameters(ObjectParamContainer& container, bool recursive) override
    {
        // The model fills the container first, then every value in it is replaced. A reply with
        // any other value must therefore have gone around this override.
        JsonModel::GetObjectsParameters(container, recursive);
        for (auto& [objectPath, list] : container.Lists())
            for (ContainerFormatValue& entry : list)
                for (auto& [name, pairs] : entry.Entries())
                    for (FormatValuePair& pair : pairs) {
                        // The value is now a text, so the type is changed with it; /Dev/I, asked
                        // for below, is an integer in the document.
                        pair.value = "marked";
                        pair.type = "string";
                    }
    }
};

TEST(FolderModificationSingleGet, DerivedStoresKeepTheirOwnGet)
{
    ScopedLogCapture quiet{0};
    MarkingStore store{SingleGetDocument()};
    // With no gets in the span, no path can be the cause of the refusal: it comes from the store
    // being of a derived class.
    std::span<const IStorage::SingleGet> none;
    EXPECT_FALSE(store.GetSingleParameters(none));
    testing::FakeServiceEngine engine;
    FolderModificationService service(&engine, &store);
    service.GiveMessageMapToMessageReceiver(&engine);
    std::string error;
    ASSERT_TRUE(engine.Deliver("get", R"({"path":"/Dev/I"})", false, Peer, nullptr, true, {}, &error)) << error;
    ASSERT_EQ(engine.sent.size(), 1u);
    // The document holds 50 for this path. "marked" shows that the service fell back on the
    // overridden GetObjectsParameters instead of reading the model directly.
    EXPECT_EQ(engine.Last().line, "@get {\"path\":\"/Dev/I\",\"value\":\"marked\"}\n");
}

} // namespace
} // namespace Quintrel
