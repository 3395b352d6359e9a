#include "cloud/ReplyLine.h"

#include "cloud/IClientConnection.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Members put in any order stand in the order of their names, a name put
// twice keeps its last value, and the text is that of the tree.
TEST(ReplyLine, MembersStandByNameWhateverTheOrderTheyArePutIn)
{
    struct Step {
        const char* name;
        Json::Value value;
    };
    const std::vector<std::vector<Step>> orders = {
        {{"status", 0}, {"command", "get"}, {"message", "Success"}, {"context", 7}},
        {{"command", "get"}, {"context", 7}, {"message", "Success"}, {"status", 0}},
        {{"message", "old"}, {"status", 1}, {"command", "x"}, {"context", 7}, {"status", 0}, {"command", "get"},
         {"message", "Success"}},
        {{"context", "replaced at the front"}, {"status", 0}, {"message", "Success"}, {"command", "get"}, {"context", 7}},
    };
    for (const std::vector<Step>& order : orders) {
        ReplyLine line;
        for (const Step& step : order)
            line.Put(step.name, step.value);
        EXPECT_EQ(line.Names(), "command,context,message,status");
        EXPECT_EQ(line.TakeLine(), "{\"command\":\"get\",\"context\":7,\"message\":\"Success\",\"status\":0}\n");
        EXPECT_EQ(line.TakeLine(), "{}\n");
    }
    ReplyLine texts;
    texts.PutNumber("n", -9223372036854775807 - 1);
    texts.PutText("a", "caf\xc3\xa9\n");
    texts.PutText("n", "");
    EXPECT_EQ(texts.TakeLine(), "{\"a\":\"caf\\u00e9\\n\",\"n\":\"\"}\n");
}

TEST(ReplyLine, NamesThatNeedEscapingAreRefused)
{
    for (const char* name : {"qu\"ote", "back\\", "tab\t", "caf\xc3\xa9"}) {
        ReplyLine line;
        EXPECT_THROW(line.PutText(name, "x"), std::invalid_argument) << name;
    }
}

// A connection that takes no lines gets the reply's tree.
TEST(ReplyLine, AConnectionThatTakesNoLinesGetsTheTree)
{
    struct Trees : IClientConnection {
        std::vector<Json::Value> sent;
        bool Send(const Json::Value& message) override
        {
            sent.push_back(message);
            return true;
        }
        void SendText(const std::string&, const Json::Value&) override {}
    } trees;
    ReplyLine line;
    line.PutText("command", "get");
    line.Put("context", Json::Value(Json::objectValue));
    line.PutNumber("status", 0);
    ASSERT_TRUE(trees.SendReply(Reply(ReplyLine(line))));
    ASSERT_TRUE(trees.SendReply(Reply(Json::Value("a tree"))));
    ASSERT_EQ(trees.sent.size(), 2u);
    Json::Value expected(Json::objectValue);
    expected["command"] = "get";
    expected["context"] = Json::Value(Json::objectValue);
    expected["status"] = 0;
    EXPECT_EQ(trees.sent[0], expected);
    EXPECT_EQ(line.Tree(), expected);
    EXPECT_EQ(trees.sent[1], "a tree");
}

} // namespace
