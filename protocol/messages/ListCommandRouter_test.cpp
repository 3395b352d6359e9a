#include "messages/ErrorReply.h"
#include "messages/ListCommand.h"
#include "messages/ListCommandDiscovered.h"
#include "messages/ListCommandRouter.h"
#include "messages/ListDiscovered.h"
#include "messages/ListPresets.h"
#include "messages/ListPublishers.h"
#include "messages/MessageSignalData.h"
#include "messages/ICombineMessageSignalMaps.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Quintrel;

namespace {

std::unique_ptr<Message> RouterMake(const std::string& kind)
{
    if (kind == "command")
        return std::make_unique<ListCommand>();
    if (kind == "publishers")
        return std::make_unique<ListPublishers>();
    if (kind == "discovered")
        return std::make_unique<ListDiscovered>();
    return std::make_unique<ListCommandDiscovered>();
}

std::string RouterDump(const Message& m)
{
    std::string out;
    for (const auto& p : m.GetParameters())
        out += p.ParameterName() + "=" + p.ParameterValue(0) + ";";
    if (const auto* pub = dynamic_cast<const ListPublishers*>(&m)) {
        for (const auto& [path, formats] : pub->GetPublishers()) {
            out += path + ":";
            for (const auto& f : formats)
                out += f + ",";
            out += ";";
        }
    }
    if (const auto* disc = dynamic_cast<const ListCommandDiscovered*>(&m)) {
        for (const auto& endpoint : disc->GetEndpoints()) {
            out += "[";
            for (const auto& p : endpoint)
                out += p.ParameterName() + "=" + p.ParameterValue(0) + ",";
            out += "]";
        }
    }
    return out;
}

struct RouterWriteCase {
    const char* name;
    const char* kind;
    bool isRequest;
    std::function<void(Message&)> fill;
    const char* line;
};

class ListWrite : public ::testing::TestWithParam<RouterWriteCase> {};

TEST_P(ListWrite, BuildsTheWireLine)
{
    const RouterWriteCase& c = GetParam();
    auto m = RouterMake(c.kind);
    c.fill(*m);
    EXPECT_EQ(m->Build(c.isRequest), std::string(c.line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Golden, ListWrite,
    ::testing::Values(
        RouterWriteCase{"commandGeneric", "command", true, [](Message& m) { m.SetParameter("command", "presets"); },
                  R"(list {"command":"presets"})"},
        RouterWriteCase{"commandKeepsReceivedText", "command", false,
                  [](Message& m) {
                      std::string error;
                      ASSERT_TRUE(m.FromNetworkFormat(false, R"([a][b] @list  {"command":"x","extra":[1, 2]})", error));
                  },
                  R"(@list  {"command":"x","extra":[1, 2]})"},
        RouterWriteCase{"publishers", "publishers", false,
                  [](Message& m) {
                      auto& p = static_cast<ListPublishers&>(m);
                      p.AddPublisher("/a", "variant");
                      p.AddPublisher("/a", "norm");
                      p.AddPublisher("/b", nullptr);
                      p.AddPublisher("/c", "");
                      p.AddPublisher(nullptr, "norm");
                      m.SetParameter("error", "not written");
                  },
                  R"(@list {"/a":["variant","norm"],"/b":"variant","/c":"variant","command":"publishers"})"},
        RouterWriteCase{"publishersRequest", "publishers", true, [](Message&) {}, R"(list {"command":"publishers"})"},
        RouterWriteCase{"discoveredSeed", "discovered", true, [](Message&) {}, R"(list {"command":"command"})"},
        RouterWriteCase{"discoveredSet", "discovered", true,
                  [](Message& m) {
                      m.SetParameter("command", "discovered");
                      m.SetMessageForwardInfo(MessageForwardInfo("gw", "ctrl", ""));
                  },
                  R"([gw][ctrl] list {"command":"discovered"})"},
        RouterWriteCase{"discoveredRemoved", "discovered", true, [](Message& m) { m.DeleteParameter("command"); },
                  "list {}"},
        RouterWriteCase{"endpoints", "endpoints", false,
                  [](Message& m) {
                      auto& d = static_cast<ListCommandDiscovered&>(m);
                      d.AddEndpoint({MessageParameter("name", "dev1"), MessageParameter("port", "4197"),
                                     MessageParameter("ip", "127.0.0.1")});
                      d.AddEndpoint({MessageParameter("port", "x")});
                  },
                  R"(@list {"command":"discovered","endpoints":[{"ip":"127.0.0.1","name":"dev1","port":4197},{"port":"x"}]})"},
        RouterWriteCase{"noEndpoints", "endpoints", true, [](Message&) {},
                  R"(list {"command":"discovered","endpoints":[]})"}),
    [](const ::testing::TestParamInfo<RouterWriteCase>& info) { return info.param.name; });

struct RouterReadCase {
    const char* name;
    const char* kind;
    bool isRequest;
    const char* text;
    bool ok;
    const char* error;
    const char* parameters;
};

class ListRead : public ::testing::TestWithParam<RouterReadCase> {};

TEST_P(ListRead, FillsOrRefuses)
{
    const RouterReadCase& c = GetParam();
    auto m = RouterMake(c.kind);
    std::string error;
    EXPECT_EQ(m->FromNetworkFormat(c.isRequest, c.text, error), c.ok) << error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(RouterDump(*m), c.parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, ListRead,
    ::testing::Values(
        RouterReadCase{"command", "command", true, R"(list {"command":"discovered","error":"x"})", true, "",
                 "command=discovered;"},
        RouterReadCase{"commandMissing", "command", true, R"({"other":1})", false, "Missing list command name.", ""},
        RouterReadCase{"commandEmpty", "command", true, R"({"command":""})", false, "Missing list command name.", ""},
        RouterReadCase{"commandNotString", "command", true, R"({"command":5})", false, "Missing list command name.",
                 ""},
        RouterReadCase{"commandTruncated", "command", true, R"({"command":"disc)", false, "Error while parsing json",
                 ""},
        RouterReadCase{"publishers", "publishers", false,
                 R"({"command":"publishers","/a":["variant","norm",{"x":1}],"/b":null,"/c":"norm","/d":5,"/e":{}})",
                 true, "", "/a:variant,norm,;/b:variant,;/c:norm,;/d:5,;"},
        RouterReadCase{"publishersWrongCase", "publishers", false, R"({"command":"Publishers"})", false,
                 "Missing list command name: publishers", ""},
        RouterReadCase{"publishersNoCommand", "publishers", false, R"({"/a":"norm"})", false,
                 "Missing list command name: publishers", ""},
        RouterReadCase{"discovered", "discovered", true, R"({"command":"discovered"})", true, "", "command=discovered;"},
        RouterReadCase{"discoveredEmptyKeepsSeed", "discovered", true, R"({"command":""})", true, "",
                 "command=command;"},
        RouterReadCase{"endpointsRequest", "endpoints", true, R"({"command":"discovered"})", true, "",
                 "command=discovered;"},
        RouterReadCase{"endpointsCarryOver", "endpoints", false,
                 R"({"command":"discovered","endpoints":[{"name":"a","ip":"10.0.0.1","port":4197,"x":1},{"name":"b","mac":[1]}]})",
                 true, "",
                 "command=discovered;ip=10.0.0.1;name=b;port=4197;"
                 "[command=discovered,ip=10.0.0.1,name=a,port=4197,][command=discovered,ip=10.0.0.1,name=b,port=4197,]"},
        RouterReadCase{"endpointsNotArray", "endpoints", false, R"({"command":"discovered","endpoints":{}})", false,
                 "endpoints is not array", "command=discovered;"},
        RouterReadCase{"endpointsNoCommand", "endpoints", false, R"({"endpoints":[]})", false,
                 "Missing list command name.", ""}),
    [](const ::testing::TestParamInfo<RouterReadCase>& info) { return info.param.name; });

TEST(VarArgsMessage, StoredNamesBecomeValid)
{
    ListCommand m;
    EXPECT_EQ(m.MessageType(), VAR_ARGS);
    EXPECT_FALSE(m.SetParameter("filter", "x"));
    m.SetParameterDirect("filter", "a");
    EXPECT_TRUE(m.SetParameter("FILTER", "b"));
    EXPECT_STREQ(m.GetParameter("filter"), "b");
    EXPECT_TRUE(m.SetParameter("filter", nullptr));
    EXPECT_EQ(m.GetParameter("filter"), nullptr);
    EXPECT_FALSE(m.SetParameter("filter", "c"));
    EXPECT_FALSE(m.IsValidParameterName(nullptr));
}

// Observer that records what reached it.
struct Observer : ISignalObserver<MessageSignalData> {
    void OnSignal(MessageSignalData& data) override
    {
        ++calls;
        word = data.GetCommand()->CommandName();
        reply = data.GetCommand()->GetIsReply();
        parameters = RouterDump(*data.GetCommand());
        header = data.GetCommand()->GetMessageForwardInfo().GetTargetPaths();
        if (dynamic_cast<ListPublishers*>(data.GetCommand()))
            word = "ListPublishers";
        if (dynamic_cast<ListPresets*>(data.GetCommand()))
            word = "ListPresets";
    }
    int calls = 0;
    std::string word;
    bool reply = false;
    std::string parameters;
    std::string header;
};

struct Receiver : ICombineMessageSignalMaps {
    void AddEntry(const MessageSignalMapEntry& entry) override { words.push_back(entry._word); last = entry; }
    void RemoveEntry(const char*) override {}
    void SetEntryValue(const char*, uintptr_t) override {}
    std::vector<std::string> words;
    MessageSignalMapEntry last;
};

class Router : public ::testing::Test {
protected:
    Router()
        : router([this](MessageSignalData&, const Message& reply) {
              errors += reply.Build(false);
          })
    {
    }

    // Reads the line as the engine would and emits it on the list signal.
    void Deliver(const std::string& body, bool isReply, const std::string& targets = "")
    {
        auto* m = new ListCommand();
        std::string error;
        m->FromNetworkFormat(!isReply, body, error);
        m->SetIsReply(isReply);
        if (!targets.empty())
            m->SetMessageForwardInfo(MessageForwardInfo(targets, "ctrl", ""));
        MessageSignalData data(nullptr, nullptr, true, m);
        router.ListSignal()(data);
    }

    std::string errors;
    ListCommandRouter router;
    Observer discovery;
    Observer subscriptions;
    Observer presets;
};

TEST_F(Router, HandsItsWordToTheEngine)
{
    Receiver receiver;
    router.GiveMessageMapToMessageReceiver(&receiver);
    router.GiveMessageMapToMessageReceiver(nullptr);
    ASSERT_EQ(receiver.words, std::vector<std::string>{"list"});
    EXPECT_EQ(receiver.last._signal, &router.ListSignal());
    std::unique_ptr<Message> made(receiver.last._factory());
    EXPECT_NE(dynamic_cast<ListCommand*>(made.get()), nullptr);
}

TEST_F(Router, RoutesEachOptionToItsObserver)
{
    router.AddListOption("discovered", &discovery);
    router.AddListOption("publishers", &subscriptions);
    router.AddListOption("presets", &presets);
    router.AddListOption(nullptr, &presets);
    router.AddListOption("x", nullptr);

    Deliver(R"({"command":"discovered"})", false, "dev1");
    EXPECT_EQ(discovery.calls, 1);
    EXPECT_EQ(discovery.word, "discovered");
    EXPECT_FALSE(discovery.reply);
    EXPECT_EQ(discovery.parameters, "command=discovered;");
    EXPECT_EQ(discovery.header, "dev1");

    Deliver(R"(@list {"command":"discovered","endpoints":[{"name":"a"},{"ip":"1.2.3.4"}]})", true);
    EXPECT_EQ(discovery.calls, 2);
    EXPECT_TRUE(discovery.reply);
    EXPECT_EQ(discovery.parameters, "command=discovered;ip=1.2.3.4;name=a;"
                                    "[command=discovered,name=a,][command=discovered,ip=1.2.3.4,name=a,]");

    Deliver(R"({"command":"publishers"})", false);
    EXPECT_EQ(subscriptions.calls, 1);
    EXPECT_EQ(subscriptions.word, "ListPublishers");
    EXPECT_EQ(subscriptions.parameters, "command=publishers;");

    Deliver(R"({"command":"presets"})", true);
    EXPECT_EQ(presets.calls, 1);
    EXPECT_EQ(presets.word, "ListPresets");
    EXPECT_TRUE(presets.reply);
    EXPECT_EQ(errors, "");
}

TEST_F(Router, AnswersWhatItCannotRoute)
{
    router.AddListOption("discovered", &discovery);
    Deliver(R"({"command":"Discovered"})", false);
    Deliver(R"({"command":"presets"})", false);
    Deliver(R"({})", false); // read fails, so the message holds no "command"
    EXPECT_EQ(discovery.calls, 0);
    EXPECT_EQ(errors, "@error {\"message\":\"Unrecognized list option.\"}\n"
                      "@error {\"message\":\"Unrecognized list option.\"}\n"
                      "@error {\"message\":\"command missing\"}\n");
}

TEST_F(Router, OtherRegisteredOptionsStopAtTheRouter)
{
    router.AddListOption("other", &discovery);
    Deliver(R"({"command":"other"})", false);
    EXPECT_EQ(discovery.calls, 0);
    EXPECT_EQ(errors, "");
}

TEST_F(Router, IgnoresOtherWords)
{
    router.AddListOption("discovered", &discovery);
    auto* m = new ErrorReply();
    m->SetParameter("message", "x");
    MessageSignalData data(nullptr, nullptr, true, m);
    router.OnSignal(data);
    EXPECT_EQ(discovery.calls, 0);
    EXPECT_EQ(errors, "");
}

} // namespace
