#include "messages/LOGROW.h"
#include "messages/LogRow.h"
#include "messages/PollSubscription.h"
#include "messages/SubLog.h"
#include "messages/SubscribePoll.h"
#include "messages/UnsubLog.h"
#include "messages/UnsubscribePoll.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Quintrel;

namespace {

std::unique_ptr<Message> Make(const std::string& word)
{
    if (word == "sublog")
        return std::make_unique<SubLog>();
    if (word == "unsublog")
        return std::make_unique<UnsubLog>();
    if (word == "log")
        return std::make_unique<LogRow>();
    if (word == "subscribepoll")
        return std::make_unique<SubscribePoll>();
    if (word == "unsubscribepoll")
        return std::make_unique<UnsubscribePoll>();
    return std::make_unique<PollSubscription>();
}

std::string CompactText(const Json::Value& v)
{
    Json::FastWriter w;
    w.omitEndingLineFeed();
    return w.write(v);
}

// name=value pairs of every declared parameter that is set, then the two
// target lists for the poll words.
std::string Dump(const Message& m)
{
    std::string out;
    for (const std::string& name : m.AllParameterNames())
        if (const char* v = m.GetParameter(name.c_str()))
            out += name + "=" + v + ";";
    if (const auto* poll = dynamic_cast<const SubscribePollWorker*>(&m))
        out += "paths=" + CompactText(poll->TargetPaths()) + ";objects=" + CompactText(poll->TargetObjects());
    return out;
}

struct WriteCase {
    const char* name;
    const char* word;
    bool isRequest;
    std::function<void(Message&)> fill;
    const char* built; // whole Build output
};

class SubscriptionWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SubscriptionWrite, BuildsTheWireLine)
{
    const WriteCase& c = GetParam();
    auto m = Make(c.word);
    c.fill(*m);
    EXPECT_EQ(m->Build(c.isRequest), c.built);
}

void FullRow(Message& m)
{
    m.SetParameter("seqno", "5");
    m.SetParameter("time", "1700000000");
    m.SetParameter("priority", "2");
    m.SetParameter("category", "audio");
    m.SetParameter("event", "clip");
}

INSTANTIATE_TEST_SUITE_P(
    Golden, SubscriptionWrite,
    ::testing::Values(
        WriteCase{"sublogNumbers", "sublog", true,
                  [](Message& m) {
                      m.SetParameter("mark", "-10");
                      m.SetParameter("priority", "3");
                  },
                  "sublog {\"mark\":-10,\"priority\":3}\n"},
        WriteCase{"sublogTextMarkAndEmpties", "sublog", false,
                  [](Message& m) {
                      m.SetParameter("mark", "x");
                      m.SetParameter("priority", "");
                      m.SetParameter("error", "");
                  },
                  "@sublog {\"error\":\"\",\"mark\":\"x\",\"priority\":null}\n"},
        WriteCase{"sublogStructuredValue", "sublog", true,
                  [](Message& m) {
                      m.SetParameter("mark", "[1,2]");
                      m.SetParameter("priority", "[]");
                  },
                  "sublog {\"mark\":\"[1,2]\"}\n"},
        WriteCase{"sublogEmpty", "sublog", false, [](Message&) {}, "@sublog {}\n"},
        WriteCase{"unsublogGeneric", "unsublog", false, [](Message& m) { m.SetParameter("error", "none"); },
                  "@unsublog {\"error\":\"none\"}\n"},
        WriteCase{"logRowAllStrings", "log", true, FullRow,
                  "log {\"category\":\"audio\",\"event\":\"clip\",\"priority\":\"2\",\"seqno\":\"5\","
                  "\"time\":\"1700000000\"}\n"},
        WriteCase{"logRowMissingEventSendsNothing", "log", true,
                  [](Message& m) {
                      FullRow(m);
                      m.DeleteParameter("event");
                  },
                  ""},
        WriteCase{"logReplyAlwaysEmpty", "log", false, [](Message& m) { m.SetParameter("error", "x"); },
                  "@log {}\n"},
        WriteCase{"unsubscribePollName", "unsubscribepoll", true,
                  [](Message& m) { m.SetParameter("name", "meters"); }, "unsubscribepoll {\"name\":\"meters\"}\n"},
        WriteCase{"unsubscribePollReplyBare", "unsubscribepoll", false, [](Message&) {}, "@unsubscribepoll\n"},
        WriteCase{"subscribePollPaths", "subscribepoll", true,
                  [](Message& m) {
                      m.SetParameter("name", "meters");
                      m.SetParameter("format", "norm");
                      static_cast<SubscribePollWorker&>(m).AddPaths({"/a/b", "/c/d"});
                  },
                  "subscribepoll {\"format\":\"norm\",\"name\":\"meters\",\"targets\":[\"/a/b\",\"/c/d\"]}\n"},
        WriteCase{"subscribePollPrefersTargetObjects", "subscribepoll", false,
                  [](Message& m) {
                      auto& w = static_cast<SubscribePollWorker&>(m);
                      w.AddPaths({"/a/b"});
                      Json::Value t(Json::objectValue);
                      t["path"] = "/a/b";
                      w.AddTarget(t);
                  },
                  "@subscribepoll {\"targets\":[{\"path\":\"/a/b\"}]}\n"},
        WriteCase{"errorHidesEverythingElse", "subscribepoll", false,
                  [](Message& m) {
                      m.SetParameter("name", "meters");
                      m.SetParameter("error", "unknown path");
                      static_cast<SubscribePollWorker&>(m).AddPaths({"/a/b"});
                  },
                  "@subscribepoll {\"error\":\"unknown path\"}\n"},
        WriteCase{"pollReplyLeavesOutPaths", "poll", false,
                  [](Message& m) {
                      m.SetIsReply(true);
                      m.SetParameter("name", "meters");
                      static_cast<SubscribePollWorker&>(m).AddPaths({"/a/b"});
                  },
                  "@poll {\"name\":\"meters\"}\n"},
        WriteCase{"pollRequestWithHeader", "poll", true,
                  [](Message& m) {
                      m.SetMessageForwardInfo(MessageForwardInfo("dev2", "ctrl", ""));
                      m.SetParameter("name", "meters");
                  },
                  "[dev2][ctrl] poll {\"name\":\"meters\"}\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

struct ReadCase {
    const char* name;
    const char* word;
    bool isRequest;
    const char* text;
    bool ok;
    const char* error;
    const char* parameters; // Dump after the read
};

class SubscriptionRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SubscriptionRead, FillsParametersOrRefuses)
{
    const ReadCase& c = GetParam();
    auto m = Make(c.word);
    std::string error;
    EXPECT_EQ(m->FromNetworkFormat(c.isRequest, c.text, error), c.ok) << error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Dump(*m), c.parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, SubscriptionRead,
    ::testing::Values(
        ReadCase{"logRequest", "log", true,
                 R"(log {"seqno":5,"time":1,"priority":2,"category":"audio","event":"clip"})", true, "",
                 "seqno=5;time=1;priority=2;category=audio;event=clip;"},
        ReadCase{"logKeepsJsonLookingText", "log", true,
                 R"({"seqno":"5","time":"1","priority":"2","category":"[x]","event":"e"})", true, "",
                 "seqno=5;time=1;priority=2;category=[x];event=e;"},
        ReadCase{"logMissingEvent", "log", true, R"({"seqno":5,"time":1,"priority":2,"category":"c"})", false,
                 "Event is required.", "seqno=5;time=1;priority=2;category=c;"},
        ReadCase{"logNullSeqno", "log", true, R"({"seqno":null})", false, "Seqno is required.", ""},
        ReadCase{"logStructuredTime", "log", true, R"({"seqno":1,"time":[1]})", false,
                 "Time must be a number or text.", "seqno=1;"},
        ReadCase{"logReplyTakesNothing", "log", false, R"({"seqno":5})", true, "", ""},
        ReadCase{"logReplyBadJson", "log", false, "{", false, "Error while parsing json", ""},
        ReadCase{"logTruncated", "log", true, R"({"seqno":5,"ti)", false, "Error while parsing json", ""},
        ReadCase{"sublogGeneric", "sublog", true, R"({"mark":-10,"priority":3,"other":1})", true, "",
                 "mark=-10;priority=3;"},
        ReadCase{"subscribePollRequest", "subscribepoll", true,
                 R"({"name":"m","format":"norm","targets":["/a/b",{"path":"/c/d","error":"gone"},5]})", true, "",
                 R"(name=m;format=norm;error=gone;paths=["/a/b","/c/d",5];objects=[{"error":"gone","path":"/c/d"}])"},
        ReadCase{"laterTargetErrorWins", "subscribepoll", false,
                 R"({"targets":[{"path":"/a","error":"one"},{"path":"/b","error":2}]})", true, "",
                 R"(error=2;paths=["/a","/b"];objects=[{"error":"one","path":"/a"},{"error":2,"path":"/b"}])"},
        ReadCase{"subscribePollEmptyTargets", "subscribepoll", true, R"({"name":"m","targets":[]})", false,
                 "Targets array cannot be empty", "name=m;paths=null;objects=null"},
        ReadCase{"subscribePollNoTargets", "subscribepoll", true, R"({"name":"m"})", false,
                 "Targets are required", "name=m;paths=null;objects=null"},
        ReadCase{"subscribePollReplyNoTargets", "subscribepoll", false, R"({"name":"m"})", true, "",
                 "name=m;paths=null;objects=null"},
        ReadCase{"subscribePollNoName", "subscribepoll", true, R"({"targets":["/a"]})", false,
                 "Name is required", "paths=null;objects=null"},
        ReadCase{"emptyName", "unsubscribepoll", true, R"({"name":""})", false, "Name is required",
                 "paths=null;objects=null"},
        ReadCase{"pollReplyNoName", "poll", false, R"({})", false, "Name is required", "paths=null;objects=null"},
        ReadCase{"unsubscribePollNoName", "unsubscribepoll", true, "", true, "", "paths=null;objects=null"},
        ReadCase{"errorStringKeptEvenEmpty", "poll", false, R"({"name":"m","error":""})", true, "",
                 "name=m;error=;paths=null;objects=null"},
        ReadCase{"nameWrongType", "poll", true, R"({"name":5})", false, "Name is required",
                 "paths=null;objects=null"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(SubscribePollWorker, ReadClearsEarlierTargets)
{
    SubscribePoll m;
    m.AddPaths({"/old"});
    std::string error;
    ASSERT_TRUE(m.FromNetworkFormat(false, R"({"name":"m"})", error));
    EXPECT_TRUE(m.TargetPaths().isNull());
    Json::Value targets;
    m.GetTargets(targets);
    EXPECT_TRUE(targets.isNull());
}

TEST(PollSubscription, CompareStructureByName)
{
    PollSubscription a;
    PollSubscription b;
    EXPECT_TRUE(a.CompareStructure(b));
    a.SetParameter("name", "Meters");
    EXPECT_FALSE(a.CompareStructure(b));
    EXPECT_FALSE(b.CompareStructure(a));
    b.SetParameter("name", "meters");
    EXPECT_TRUE(a.CompareStructure(b));
    b.SetParameter("name", "other");
    EXPECT_FALSE(a.CompareStructure(b));
    SubscribePoll s;
    EXPECT_FALSE(s.CompareStructure(s));
}

TEST(LOGROW, JsonForms)
{
    EXPECT_EQ(LOGROW().to_json(), R"({"category":"","event":"","priority":0,"seqno":0,"time":0})");

    LOGROW row;
    ASSERT_TRUE(row.from_json(R"(log {"seqno":18446744073709551615,"time":7,"priority":4,"category":"c","event":"e"})"));
    EXPECT_EQ(row.seqno, 18446744073709551615ull);
    EXPECT_EQ(row.time, 7u);
    EXPECT_EQ(row.priority, 4u);
    EXPECT_EQ(row.to_json(),
              R"({"category":"c","event":"e","priority":4,"seqno":18446744073709551615,"time":7})");

    LOGROW partial;
    ASSERT_TRUE(partial.from_json(R"({"event":"only"})"));
    EXPECT_EQ(partial.seqno, 0u);
    EXPECT_EQ(partial.event, "only");

    // Refused rows leave the record as it was.
    const char* refused[] = {"no object here", "{", R"({"seqno":-1})", R"({"seqno":"5"})",
                             R"({"priority":4294967296})", R"({"time":1.5})", R"({"event":[1]})",
                             R"({"seqno":123456789012345678901234})"};
    for (const char* text : refused) {
        LOGROW kept = row;
        EXPECT_FALSE(kept.from_json(text)) << text;
        EXPECT_EQ(kept.to_json(), row.to_json()) << text;
    }
}

TEST(LogRow, IncompleteRowIsNotSentAsAnEmptyLine)
{
    LogRow m;
    m.SetParameter("seqno", "1");
    EXPECT_EQ(m.ToNetworkFormat(true), "");
    EXPECT_EQ(m.Build(true), "");
    EXPECT_EQ(m.Build(false), "@log {}\n");
}

} // namespace
