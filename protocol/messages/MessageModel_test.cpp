#include "messages/FixedOrderMessage.h"
#include "messages/InOrderMessage.h"
#include "messages/JsonFormat.h"
#include "messages/OptionalArgsMessage.h"
#include "messages/ParameterContainer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace Quintrel;

namespace {

// Small concrete classes of each base kind, so the base behaviour can be
// checked without depending on any command class.
class TestFixed : public FixedOrderMessage {
public:
    TestFixed() { SetParameterNames(Names()); }
    std::string CommandName() const override { return "block"; }
    Message* Instantiate() const override { return new TestFixed; }
    static const char* const* Names()
    {
        static const char* const names[] = {"data", "blockno", "error", "Zeta", nullptr};
        return names;
    }
};

class TestOptional : public OptionalArgsMessage {
public:
    TestOptional() { SetParameterNames(Names()); }
    std::string CommandName() const override { return "reboot"; }
    Message* Instantiate() const override { return new TestOptional; }
    static const char* const* Names()
    {
        static const char* const names[] = {"mac", "error", nullptr};
        return names;
    }
};

class TestInOrder : public InOrderMessage {
public:
    TestInOrder() { SetParameterNames(Names()); }
    std::string CommandName() const override { return "disco"; }
    Message* Instantiate() const override { return new TestInOrder; }
    std::string ToNetworkFormat(bool) const override { return {}; }
    bool FromNetworkFormat(bool, const std::string&, std::string&) override { return true; }
    static const char* const* Names()
    {
        static const char* const names[] = {"name", "guid", nullptr};
        return names;
    }
};

class TestContainer : public ParameterContainer {
public:
    TestContainer() { SetParameterNames(Names()); }
    std::string CommandName() const override { return "exec"; }
    Message* Instantiate() const override { return new TestContainer; }
    static const char* const* Names()
    {
        static const char* const names[] = {"path", "error", nullptr};
        return names;
    }
    std::string Args() const
    {
        Json::Value body(Json::objectValue);
        ToNetworkParms(body);
        return JsonFormat::Write(body);
    }
    void Read(const std::string& text)
    {
        Json::Value v;
        std::string error;
        ASSERT_TRUE(JsonFormat::Read(text, v, error)) << error;
        FromNetworkParms(v);
    }
};

struct ModelWriteCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> parameters;
    MessageForwardInfo info;
    bool request;
    const char* line;
};

} // namespace

TEST(MessageModelGolden, FixedOrderWritesLines)
{
    const ModelWriteCase cases[] = {
        {"empty request", {}, {}, true, "block {}\n"},
        {"empty reply", {}, {}, false, "@block {}\n"},
        {"members in byte order", {{"error", "e"}, {"data", "d"}, {"blockno", "1"}}, {}, true,
         "block {\"blockno\":\"1\",\"data\":\"d\",\"error\":\"e\"}\n"},
        {"upper case sorts first", {{"zeta", "z"}, {"data", "d"}}, {}, true, "block {\"Zeta\":\"z\",\"data\":\"d\"}\n"},
        {"structured value as string", {{"data", "[1,2]"}}, {}, true, "block {\"data\":\"[1,2]\"}\n"},
        {"empty value kept", {{"data", ""}}, {}, true, "block {\"data\":\"\"}\n"},
        {"escapes", {{"data", "a\"b\\c/\b\f\n\r\t\x01\xc3\xa9\xf0\x9f\x98\x80"}}, {}, true,
         "block {\"data\":\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u00e9\\ud83d\\ude00\"}\n"},
        {"routed reply", {{"error", "x"}}, MessageForwardInfo("dev2", "dev1", "dev1"), false,
         "[dev2][dev1] @block {\"error\":\"x\"}\n"},
        {"reply at final destination", {}, MessageForwardInfo("dev2", "ctrl", "dev2"), false, "[ctrl][dev2] @block {}\n"},
    };
    for (const auto& c : cases) {
        TestFixed m;
        for (const auto& [n, v] : c.parameters)
            ASSERT_TRUE(m.SetParameter(n, v)) << c.name;
        m.SetMessageForwardInfo(c.info);
        EXPECT_EQ(m.Build(c.request), c.line) << c.name;
    }
}

TEST(MessageModelGolden, OptionalArgsWritesBareWord)
{
    TestOptional m;
    EXPECT_EQ(m.Build(true), "reboot\n");
    m.SetParameter("mac", "");
    EXPECT_EQ(m.Build(true), "reboot\n");
    m.SetParameter("mac", "aa:bb");
    EXPECT_EQ(m.Build(false), "@reboot {\"mac\":\"aa:bb\"}\n");
    std::string error;
    TestOptional r;
    EXPECT_TRUE(r.FromNetworkFormat(true, "reboot", error));
    EXPECT_TRUE(r.FromNetworkFormat(true, "abc", error));
    EXPECT_TRUE(r.FromNetworkFormat(true, "reboot {\"mac\":\"m\"}", error));
    EXPECT_STREQ(r.GetParameter("mac"), "m");
}

TEST(MessageModelGolden, FixedOrderReadsBodies)
{
    struct ReadCase {
        const char* body;
        bool ok;
        const char* error;
        std::vector<std::pair<const char*, const char*>> expected; // null value = absent
    };
    const ReadCase cases[] = {
        {"", true, "", {{"data", nullptr}}},
        {"{}", true, "", {{"data", nullptr}}},
        {"abc", false, "No json root object or array found.", {}},
        {"{", false, "Error while parsing json", {}},
        {"{\"data\":\"x\"} trailing", true, "", {{"data", "x"}}},
        {"{\"data\":\"x\",\"data\":\"y\"}", true, "", {{"data", "y"}}},
        {"{\"data\":1,\"blockno\":1.0,\"error\":true}", true, "", {{"data", "1"}, {"blockno", "1.0"}, {"error", "true"}}},
        {"{\"data\":null}", true, "", {{"data", ""}}},
        {"{\"data\":0.1}", true, "", {{"data", "0.10000000000000001"}}},
        {"{\"data\":[1],\"blockno\":{\"a\":1}}", true, "", {{"data", nullptr}, {"blockno", nullptr}}},
        {"{\"DATA\":\"x\",\"other\":\"y\"}", true, "", {{"data", "x"}, {"other", nullptr}}},
        {"[dev][ctrl] block {\"data\":\"x\"}", true, "", {{"data", "x"}}},
        {"block /*c*/ {\"data\":\"x\"}", true, "", {{"data", "x"}}},
        {"{\"data\":\"[1,2]\"}", true, "", {{"data", "[1,2]"}}},
        {"{\"data\":18446744073709551615,\"blockno\":-9223372036854775808}", true, "",
         {{"data", "18446744073709551615"}, {"blockno", "-9223372036854775808"}}},
        {"{\"data\":1e300}", true, "", {{"data", "1.0000000000000001e+300"}}},
        {"[\"a\"]", true, "", {{"data", nullptr}}},
    };
    for (const auto& c : cases) {
        TestFixed m;
        std::string error;
        EXPECT_EQ(m.FromNetworkFormat(true, c.body, error), c.ok) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
        for (const auto& [n, v] : c.expected) {
            const char* got = m.GetParameter(n);
            if (!v)
                EXPECT_EQ(got, nullptr) << c.body << " " << n;
            else if (!got)
                ADD_FAILURE() << c.body << " " << n << " absent";
            else
                EXPECT_STREQ(got, v) << c.body << " " << n;
        }
    }
}

TEST(MessageModelBadInput, RefusedWithErrorText)
{
    std::string deep(2000, '[');
    const std::string cases[] = {
        "{\"data\":123456789012345678901}",
        "{\"data\":-9223372036854775809}",
        "{\"data\":[99999999999999999999999]}",
        "{\"data\":1e400}",
        "{\"data\":\"\xff\"}",
        "{\"data\":\"\xc0\xaf\"}",
        "{\"\xed\xa0\x80\":1}",
        "{\"data\":\"\\udc00\"}",
        "{\"data\":\"\\ud800\"}",
        "{\"data\":",
        "{\"data\":tru}",
        "[" + deep,
        "{\"a\":" + deep,
    };
    for (const auto& body : cases) {
        TestFixed m;
        std::string error;
        EXPECT_FALSE(m.FromNetworkFormat(true, body, error)) << body.substr(0, 40);
        EXPECT_EQ(error.rfind("Error while parsing json", 0), 0u) << body.substr(0, 40) << ": " << error;
        EXPECT_EQ(m.ParameterCount(), 0u);
    }
}

TEST(MessageModel, ParameterNamesFoldCase)
{
    TestFixed m;
    EXPECT_TRUE(m.SetParameter("BlockNo", "1"));
    EXPECT_STREQ(m.GetParameter("BLOCKNO"), "1");
    EXPECT_EQ(m.Build(true), "block {\"blockno\":\"1\"}\n");
    EXPECT_FALSE(m.SetParameter("other", "x"));
    EXPECT_FALSE(m.SetParameter(nullptr, "x"));
    EXPECT_EQ(m.ParameterCount(), 1u);
    EXPECT_TRUE(m.SetParameter("blockno", nullptr));
    EXPECT_EQ(m.GetParameter("blockno"), nullptr);
    m.SetParameterDirect("Name", "v");
    EXPECT_EQ(m.GetParameter("Name"), nullptr);
    EXPECT_EQ(m.ParameterCount(), 1u);
}

TEST(MessageModel, StructuredAndSeededValues)
{
    TestFixed m;
    m.SetParameter("data", "[1,2]");
    EXPECT_STREQ(m.GetParameter("data"), "[1,2]");
    Json::Value v;
    m.GetJsonParameter(v, "data");
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.size(), 2u);
    m.SetParameter("blockno", "5");
    m.GetJsonParameter(v, "blockno");
    EXPECT_TRUE(v.isString());
    m.GetJsonParameter(v, "error");
    EXPECT_TRUE(v.isNull());
    m.SetParameter("error", "error");
    EXPECT_EQ(m.GetParamValue("error"), "");
    std::string text = "unchanged";
    EXPECT_TRUE(m.GetIsError(text));
    EXPECT_EQ(text, "error");
    EXPECT_TRUE(m.SetJsonParameter("data", Json::Value(7)));
    m.GetJsonParameter(v, "data");
    EXPECT_TRUE(v.isInt());
    EXPECT_STREQ(m.GetParameter("data"), "7");
    EXPECT_TRUE(m.SetJsonParameter("data", Json::Value()));
    EXPECT_EQ(m.GetParameter("data"), nullptr);
}

TEST(MessageModel, ReadKeepsForwardInfo)
{
    TestFixed m;
    m.SetMessageForwardInfo(MessageForwardInfo("a", "b", ""));
    std::string error;
    ASSERT_TRUE(m.FromNetworkFormat(true, "[x][y] block {\"data\":\"1\"}", error));
    EXPECT_EQ(m.GetMessageForwardInfo().GetTargetPaths(), "a");
    EXPECT_EQ(m.GetMessageForwardInfo().GetSourcePaths(), "b");
}

TEST(MessageModel, InOrderKeepsRepeats)
{
    TestInOrder m;
    EXPECT_TRUE(m.SetParameter("Name", "1"));
    EXPECT_TRUE(m.SetParameter("name", "2"));
    EXPECT_FALSE(m.SetParameter("name", nullptr));
    EXPECT_FALSE(m.SetParameter("other", "x"));
    EXPECT_STREQ(m.GetParameter("NAME"), "2");
    EXPECT_EQ(m.ParameterCount(), 2u);
    m.DeleteParameter("name");
    EXPECT_EQ(m.ParameterCount(), 1u);
    EXPECT_STREQ(m.GetParameter("name"), "2");
    m.SetParameter("guid", "guid");
    EXPECT_EQ(m.GetParamValue("guid"), "");
    EXPECT_EQ(m.MessageType(), IN_ORDER);
}

TEST(MessageModel, CopyKeepsEverything)
{
    TestFixed m;
    m.SetParameter("data", "x");
    m.SetIsReply(true);
    m.SetMessageForwardInfo(MessageForwardInfo("t", "s", ""));
    TestFixed copy(m);
    EXPECT_STREQ(copy.GetParameter("data"), "x");
    EXPECT_TRUE(copy.GetIsReply());
    EXPECT_EQ(copy.Build(false), m.Build(false));
    std::unique_ptr<Message> fresh(m.Instantiate());
    EXPECT_EQ(fresh->ParameterCount(), 0u);
    EXPECT_EQ(fresh->AllParameterNames(), (std::vector<std::string>{"data", "blockno", "error", "Zeta"}));
}

TEST(MessageModel, PutHelpers)
{
    struct Case {
        void (*put)(Json::Value&, const char*, const char*);
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {Message::putInt, "-9223372036854775808", "{\"v\":-9223372036854775808}"},
        {Message::putInt, "9223372036854775808", "{\"v\":\"9223372036854775808\"}"},
        {Message::putInt, "+12", "{\"v\":12}"},
        {Message::putInt, "1 2", "{\"v\":\"1 2\"}"},
        {Message::putInt, "-", "{\"v\":\"-\"}"},
        {Message::putInt, "", "{\"v\":null}"},
        {Message::putInt, nullptr, "{\"v\":null}"},
        {Message::putUint, "-1", "{\"v\":18446744073709551615}"},
        {Message::putUint, "18446744073709551615", "{\"v\":18446744073709551615}"},
        {Message::putUint, "18446744073709551616", "{\"v\":\"18446744073709551616\"}"},
        {Message::putUint, "80", "{\"v\":80}"},
        {Message::putBool, "True", "{\"v\":true}"},
        {Message::putBool, "1", "{\"v\":false}"},
        {Message::putBool, nullptr, "{\"v\":null}"},
        {Message::putString, "x", "{\"v\":\"x\"}"},
        {Message::putString, nullptr, "{\"v\":null}"},
    };
    for (const auto& c : cases) {
        Json::Value o(Json::objectValue);
        c.put(o, "v", c.text);
        EXPECT_EQ(JsonFormat::Write(o), c.json) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(Message::stoi(" 42abc"), 42);
    EXPECT_EQ(Message::stoi("x"), 0);
    EXPECT_EQ(Message::stoi("2147483648"), 0);
    EXPECT_EQ(Message::stoi("-2147483648"), std::numeric_limits<int32_t>::min());
    EXPECT_DOUBLE_EQ(Message::stod("1.5e3x"), 1500.0);
    EXPECT_EQ(Message::stod("1e999"), 0.0);
    EXPECT_EQ(Message::stod("abc"), 0.0);
}

TEST(MessageModel, NumberToText)
{
    EXPECT_EQ(JsonFormat::RealToText(2.0), "2.0");
    EXPECT_EQ(JsonFormat::RealToText(0.1), "0.10000000000000001");
    EXPECT_EQ(JsonFormat::RealToText(1e20), "1e+20");
    EXPECT_EQ(JsonFormat::RealToText(-0.5), "-0.5");
}

TEST(ParameterContainerGolden, ArgumentFormsRoundTrip)
{
    struct Case {
        const char* received;
        const char* written;
    };
    const Case cases[] = {
        {"{\"a\":1,\"b\":{\"c\":2}}", "{\"arguments\":{\"a\":1,\"b\":{\"c\":2}}}"},
        {"{\"a\":1,\"b\":\"x\"}", "{\"arguments\":{\"a\":\"1\",\"b\":\"x\"}}"},
        {"[\"x\",2,true]", "{\"arguments\":[\"x\",\"2\",\"true\"]}"},
        {"[\"x\",[1]]", "{\"arguments\":[\"x\",[1]]}"},
        {"\"text\"", "{\"arguments\":\"text\"}"},
        {"7", "{\"arguments\":\"7\"}"},
        {"null", "{}"},
    };
    for (const auto& c : cases) {
        TestContainer m;
        m.Read(c.received);
        EXPECT_EQ(m.Args(), c.written) << c.received;
    }
}

TEST(ParameterContainerGolden, SetParmsAndAddParameter)
{
    TestContainer a;
    a.SetParms("5");
    EXPECT_EQ(a.Args(), "{\"arguments\":5}");
    TestContainer b;
    b.SetParms("abc");
    EXPECT_EQ(b.Args(), "{\"arguments\":\"abc\"}");
    TestContainer c;
    c.SetParms("");
    EXPECT_EQ(c.Args(), "{}");
    TestContainer d;
    EXPECT_TRUE(d.AddParameter("n", "v"));
    EXPECT_FALSE(d.AddParameter("x"));
    EXPECT_FALSE(d.AddParameter(nullptr, "v"));
    TestContainer e;
    EXPECT_TRUE(e.AddParameter("x"));
    EXPECT_FALSE(e.AddParameter("n", "v"));
    EXPECT_EQ(e.Args(), "{\"arguments\":[\"x\"]}");
    TestContainer f;
    EXPECT_EQ(f.Args(), "{}");
}

TEST(MessageParameter, ValueForms)
{
    struct Case {
        const char* text;
        Json::ValueType type;
        const char* valueText;
    };
    const Case cases[] = {
        {"5", Json::stringValue, "5"},
        {"[1, 2]", Json::arrayValue, "[1,2]"},
        {"{\"b\":1,\"a\":[true]}", Json::objectValue, "{\"a\":[true],\"b\":1}"},
        {" /*c*/ [\"x\"]", Json::arrayValue, "[\"x\"]"},
        {"/path/x", Json::stringValue, "/path/x"},
        {"[1,2", Json::stringValue, "[1,2"},
        {"[99999999999999999999999]", Json::stringValue, "[99999999999999999999999]"},
        {"", Json::stringValue, ""},
    };
    for (const auto& c : cases) {
        MessageParameter p("n", c.text);
        Json::Value v;
        p.ParameterJsonValue(v, 0);
        EXPECT_EQ(v.type(), c.type) << c.text;
        EXPECT_STREQ(p.ParameterValue(0), c.valueText) << c.text;
    }
    MessageParameter none("n", static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetNumberOfValues(), 0u);
    EXPECT_STREQ(none.ParameterValue(0), "");
    MessageParameter list("n", std::vector<std::string>{"a", "[1]"});
    ASSERT_EQ(list.GetNumberOfValues(), 2u);
    EXPECT_STREQ(list.ParameterValue(1), "[1]");
    EXPECT_STREQ(list.ParameterValue(2), "");
    Json::Value out(7);
    list.ParameterJsonValue(out, 5);
    EXPECT_EQ(out.asInt(), 7);
    MessageParameter exact("n", Json::Value(true));
    EXPECT_STREQ(exact.ParameterValue(0), "true");
}
