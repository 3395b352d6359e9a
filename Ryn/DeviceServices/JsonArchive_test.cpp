#include "Ryn/DeviceServices/JsonArchive.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <sstream>

namespace {

struct TestPoint {
    std::int32_t TP = 0;
    std::int32_t numWords = 0;
    template <class A>
    void members(A& a)
    {
        a("TP", TP);
        a("numWords", numWords);
    }
};

struct WithOptional {
    std::optional<std::int32_t> level;
    std::string name;
    template <class A>
    void members(A& a)
    {
        a("level", level);
        a("name", name);
    }
};

struct HoldsVariant {
    sdi::JsonVariant v;
    template <class A>
    void members(A& a)
    {
        a("v", v);
    }
};

struct NoMembers {
    template <class A>
    void members(A&)
    {
    }
};

struct HoldsList {
    std::vector<TestPoint> points;
    template <class A>
    void members(A& a)
    {
        a("points", points);
    }
};

template <class R>
std::string archiveTextOf(const R& record)
{
    std::ostringstream text;
    {
        sdi::JsonCppOutput out(&text, false);
        out.writeRecord(record);
    }
    return text.str();
}

std::string runtimeErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(JsonArchive, CompactTextIsSortedWithOneFinalLineFeed)
{
    EXPECT_EQ(archiveTextOf(NoMembers{}), "{}\n");
    EXPECT_EQ(archiveTextOf(TestPoint{3, 2}), "{\"TP\":3,\"numWords\":2}\n");
}

TEST(JsonArchive, UnnamedMembersOfAnObjectCountFromZero)
{
    sdi::JsonCppOutput out;
    out.writeInt("first", 1);
    out.writeValue(std::string("a"));
    out.writeRecord(TestPoint{1, 1});
    out.writeValue(true);
    EXPECT_EQ(sdi::compactText(out.value()),
              "{\"_0\":\"a\",\"_1\":{\"TP\":1,\"numWords\":1},\"_2\":true,\"first\":1}\n");
}

TEST(JsonArchive, ScalarsKeepTheirWidthAndAMemberWrittenTwiceKeepsTheLast)
{
    sdi::JsonCppOutput out;
    out.writeUInt("u", static_cast<std::uint32_t>(-1));
    out.writeUInt8("b", 255);
    out.writeUInt16("w", 65535);
    out.writeFloat("f", 0.5f);
    out.writeBool("t", true);
    out.writeInt("i", 1);
    out.writeInt("i", -7);
    EXPECT_EQ(sdi::compactText(out.value()), "{\"b\":255,\"f\":0.5,\"i\":-7,\"t\":true,\"u\":4294967295,\"w\":65535}\n");
}

TEST(JsonArchive, AnOutputWithoutStreamWritesNothingAndAnEmptyOptionalAddsNothing)
{
    EXPECT_EQ(archiveTextOf(WithOptional{{}, "x"}), "{\"name\":\"x\"}\n");
    EXPECT_EQ(archiveTextOf(WithOptional{4, "x"}), "{\"level\":4,\"name\":\"x\"}\n");
    std::ostringstream untouched;
    {
        sdi::JsonCppOutput out(nullptr, false);
        out.writeInt("a", 1);
    }
    EXPECT_EQ(untouched.str(), "");
}

TEST(JsonArchive, ReadsReportEachMismatchWithItsText)
{
    std::int32_t v = 0;
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse("{\"b\":1}").readNamed("a", v); }),
              "JsonCppInput: member not found: a");
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse("[1,2]"); }), "JsonCppInput: not an object");
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput(Json::Value(Json::arrayValue)).readNamed("a", v); }),
              "JsonCppInput: not an object");
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse("{"); }), "JsonCppInput: parse failed");
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse(std::string(100000, '[')); }),
              "JsonCppInput: parse failed");
    HoldsList list;
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse("{\"points\":3}").readValue(list); }),
              "JsonCppInput: not an array");
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse("{\"points\":[1]}").readValue(list); }),
              "JsonCppInput: not an object");
    sdi::JsonCppInput::parse("{\"points\":[{\"TP\":1,\"numWords\":2},{\"TP\":3,\"numWords\":4}]}").readValue(list);
    ASSERT_EQ(list.points.size(), 2u);
    EXPECT_EQ(list.points[1].TP, 3);
}

TEST(JsonArchive, ATextMemberTakesNumbersAsTextAndNarrowsToLowBits)
{
    std::string text;
    sdi::JsonCppInput::parse("{\"d\":42}").readString("d", text);
    EXPECT_EQ(text, "42");
    std::uint8_t id = 0;
    sdi::JsonCppInput::parse("{\"id\":258}").readNamed("id", id);
    EXPECT_EQ(id, 2);
    std::uint16_t status = 0;
    sdi::JsonCppInput::parse("{\"status\":65541}").readNamed("status", status);
    EXPECT_EQ(status, 5);
    float f = 0;
    sdi::JsonCppInput::parse("{\"f\":null}").readFloat("f", f);
    EXPECT_EQ(f, 0.0f);
    EXPECT_THROW(sdi::JsonCppInput::parse("{\"f\":\"x\"}").readFloat("f", f), Json::LogicError);
}

TEST(JsonArchive, AnOptionalMissingIsEmptiedWithoutError)
{
    WithOptional r{9, ""};
    sdi::JsonCppInput::parse("{\"name\":\"n\"}").readValue(r);
    EXPECT_FALSE(r.level.has_value());
    EXPECT_EQ(r.name, "n");
}

struct VariantCase {
    const char* json;
    sdi::JsonVariant expected;
};

TEST(JsonArchive, AVariantTakesItsAlternativeFromTheJsonKind)
{
    const std::vector<VariantCase> cases = {
        {"5", 5},          {"5.0", 5},     {"2.5", 2.5},
        {"true", true},    {"null", std::monostate{}}, {"\"s\"", std::string("s")},
        {"1e30", 1e30},
    };
    for (const VariantCase& c : cases) {
        HoldsVariant r;
        sdi::JsonCppInput::parse(std::string("{\"v\":") + c.json + "}").readValue(r);
        EXPECT_EQ(r.v, c.expected) << c.json;
    }
    HoldsVariant r;
    // The library's own texts: a positive number beyond 32 bits is held
    // unsigned, a negative one signed.
    const std::vector<std::pair<const char*, const char*>> tooLarge = {
        {"5000000000", "LargestUInt out of Int range"}, {"-5000000000", "LargestInt out of Int range"}};
    for (const auto& [json, text] : tooLarge) {
        try {
            sdi::JsonCppInput::parse(std::string("{\"v\":") + json + "}").readValue(r);
            ADD_FAILURE() << "no error for " << json;
        } catch (const Json::LogicError& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    EXPECT_EQ(runtimeErrorOf([&] { sdi::JsonCppInput::parse("{\"v\":{}}").readValue(r); }),
              "JsonCppInput: not a json value");
    HoldsVariant written{std::monostate{}};
    EXPECT_EQ(archiveTextOf(written), "{\"v\":null}\n");
    written.v = 2.5;
    EXPECT_EQ(archiveTextOf(written), "{\"v\":2.5}\n");
}

} // namespace
