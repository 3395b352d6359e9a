#include "Link/ICMessageJson.h"

#include "Exceptions/XModelException.h"
#include "Link/ICMessageCodec.h"
#include "Link/LinkBase64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <random>
#include <string>

namespace XModel {
namespace {

ICMessagePtr decode(const std::string& text) { return decodeICMessageJson(text.data(), text.size()); }

// The failure's text, or "no failure".
std::string failure(const std::string& text)
{
    try {
        decode(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

template <class Kind>
std::shared_ptr<Kind> decodeAs(const std::string& text)
{
    ICMessagePtr any = decode(text);
    EXPECT_TRUE(any);
    EXPECT_EQ(any ? any->tag : "", Kind::kTag);
    return std::static_pointer_cast<Kind>(any);
}

std::string setWith(const std::string& anyValueObject)
{
    return R"({"tag": "set", "path": "/p", "format": 0, "value": {"any": )" + anyValueObject + "}}";
}

TEST(ICMessageJson, GoldenGetIsFiveIndentedLines)
{
    ICMessageGet get;
    get.path = "//dev/level";
    EXPECT_EQ(encodeICMessageJson(get), "{\n"
                                        "    \"tag\": \"get\",\n"
                                        "    \"path\": \"//dev/level\",\n"
                                        "    \"format\": 0\n"
                                        "}");
}

TEST(ICMessageJson, FloatValueUnderAnyIsIndentedEightAndTwelve)
{
    ICMessageSet set;
    set.path = "/gain";
    set.value = ValueWithMembers(AnyValue(-6.0f));
    EXPECT_EQ(encodeICMessageJson(set), "{\n"
                                        "    \"tag\": \"set\",\n"
                                        "    \"path\": \"/gain\",\n"
                                        "    \"format\": 0,\n"
                                        "    \"value\": {\n"
                                        "        \"any\": {\n"
                                        "            \"mfloat32\": -6.0\n"
                                        "        }\n"
                                        "    }\n"
                                        "}");
    set.value = ValueWithMembers(AnyValue(0.1f));
    EXPECT_NE(encodeICMessageJson(set).find("\"mfloat32\": 0.10000000149011612\n"), std::string::npos);
}

TEST(ICMessageJson, MembersAreWrittenInNameOrderAndReadBack)
{
    ICMessagePublish publish;
    publish.value.value = AnyValue(9); // not written when members exist
    publish.value.members.emplace("b", AnyValue(2));
    publish.value.members.emplace("a", AnyValue(MString("x")));
    const std::string text = encodeICMessageJson(publish);
    const auto a = text.find("\"path\": \"a\"");
    const auto b = text.find("\"path\": \"b\"");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_NE(text.find("\"mlong\": 2"), std::string::npos);

    const auto back = decodeAs<ICMessagePublish>(text);
    ASSERT_EQ(back->value.members.size(), 2u);
    EXPECT_EQ(back->value.members.at("a").as<MString>(), "x");
    EXPECT_EQ(back->value.members.at("b").as<int>(), 2);
    EXPECT_EQ(back->value.value.getTypeId(), TypeULong64);
    EXPECT_EQ(back->value.value.as<unsigned long long>(), 0u);
}

TEST(ICMessageJson, BlocksCarrySizeAndBase64)
{
    const unsigned char five[] = {1, 2, 3, 4, 5};
    const ICMessageBlock block(3, five, sizeof five);
    const std::string text = encodeICMessageJson(block);
    EXPECT_NE(text.find("\"size\": 5,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"data\": \"AQIDBAU=\""), std::string::npos) << text;
    EXPECT_NE(encodeICMessageJson(ICMessageBlock()).find("\"size\": 0,\n        \"data\": \"\""), std::string::npos);

    EXPECT_EQ(failure(R"({"tag": "block", "blockno": 1, "data": {"size": 4, "data": "AQIDBAU="}})"),
              "Decoded binary data size does not match specified size");
    const auto tail = decodeAs<ICMessageBlock>(R"({"tag": "block", "blockno": 1, "data": {"size": 3, "data": "AQID*!x"}})");
    EXPECT_EQ(tail->data, MBlock(five, 3));
}

// A file block of the size transfers use: the text is the record's layout
// around the Base64 of all its bytes, and it reads back as the same block.
TEST(ICMessageJson, A64KiBBlockIsItsBase64AndReadsBack)
{
    std::mt19937 random(11);
    MBlock bytes;
    bytes.resize(65536);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    std::string base64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), bytes.data(), static_cast<int>(bytes.size()))));
    const ICMessageBlock block(7, bytes.data(), bytes.size());
    const std::string text = encodeICMessageJson(block);
    EXPECT_EQ(text, "{\n    \"tag\": \"block\",\n    \"blockno\": 7,\n    \"data\": {\n        \"size\": 65536,\n"
                    "        \"data\": \"" +
                        base64 + "\"\n    }\n}");
    const auto decoded = decodeAs<ICMessageBlock>(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->blockno, 7u);
    EXPECT_EQ(decoded->data, bytes);
}

// Every control character is refused raw inside a string, wherever it
// stands in a long one, and written as an escape.
TEST(ICMessageJson, ControlCharactersInStringsAreRefusedRawAndWrittenEscaped)
{
    for (char c = 1; c < 0x20; ++c) {
        for (const std::size_t before : {0u, 13u, 40u}) {
            const std::string path = std::string(before, 'a') + c + std::string(20, 'b');
            EXPECT_NE(failure(R"({"tag": "get", "path": ")" + path + R"(", "format": 0})"), "no failure")
                << int(c) << " after " << before;
            ICMessageGet get;
            get.path = path;
            const std::string text = encodeICMessageJson(get);
            EXPECT_EQ(text.find(c + std::string(20, 'b')), std::string::npos) << int(c) << " after " << before;
            EXPECT_EQ(decodeAs<ICMessageGet>(text)->path, path);
        }
    }
}

TEST(ICMessageJson, AnyValueTagsReadAsTheirTypes)
{
    const struct {
        const char* object;
        AnyValue expected;
    } cases[] = {
        {R"({"mbyte": 300})", AnyValue(static_cast<signed char>(44))},
        {R"({"mubyte": 511})", AnyValue(static_cast<unsigned char>(255))},
        {R"({"mword": -1})", AnyValue(static_cast<short>(-1))},
        {R"({"muword": 65537})", AnyValue(static_cast<unsigned short>(1))},
        {R"({"mlong": -2147483648})", AnyValue(std::int32_t{-2147483647 - 1})},
        {R"({"mulong": 4294967295})", AnyValue(std::uint32_t{4294967295u})},
        {R"({"mfloat32": 0.5})", AnyValue(0.5f)},
        {R"({"mfloat64": 3})", AnyValue(3.0)},
        {R"({"mlong64": -9223372036854775808})", AnyValue(std::numeric_limits<long long>::min())},
        {R"({"mulong64": 18446744073709551615})", AnyValue(std::numeric_limits<unsigned long long>::max())},
        {R"({"mboolean": true})", AnyValue(true)},
        {R"({"mstring": "a\"b"})", AnyValue(MString("a\"b"))},
        {R"({"mdstring": ["x", "y"]})", AnyValue(MDString{"x", "y"})},
        {R"({"null": ""})", AnyValue(MNull{})},
        {R"({"mystery": {"deep": [1]}})", AnyValue(MNull{})},
        {R"({})", AnyValue(MNull{})},
        {R"({"mlong": 4, "mstring": "ignored"})", AnyValue(std::int32_t{4})},
    };
    for (const auto& c : cases) {
        const auto set = decodeAs<ICMessageSet>(setWith(c.object));
        ASSERT_TRUE(set) << c.object;
        EXPECT_EQ(set->value.value.getTypeId(), c.expected.getTypeId()) << c.object;
        EXPECT_TRUE(set->value.value == c.expected) << c.object << " read " << set->value.value.toString();
        EXPECT_EQ(set->path, "/p") << "keys after the value object are still found: " << c.object;
    }
}

TEST(ICMessageJson, WrongJsonTypesFailWithTheLibraryCheck)
{
    const struct {
        std::string text;
        const char* prefix;
    } cases[] = {
        {setWith(R"({"mulong": -1})"), "rapidjson internal assertion failure: data_.f.flags & kUintFlag"},
        {setWith(R"({"mlong": 2.5})"), "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {setWith(R"({"mboolean": 1})"), "rapidjson internal assertion failure: IsBool()"},
        {setWith(R"({"mfloat64": "1"})"), "rapidjson internal assertion failure: IsNumber()"},
        {setWith(R"({"mdstring": {}})"), "rapidjson internal assertion failure: IsArray()"},
        {setWith(R"({"mdstring": "x"})"), "rapidjson internal assertion failure: IsObject()"},
        {R"({"tag": "get", "path": 5, "format": 0})", "rapidjson internal assertion failure: IsString()"},
        {R"({"tag": "get", "path": "/p", "format": "0"})", "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {R"({"tag": "getfile", "path": "", "state": "", "blocksize": -4})",
         "rapidjson internal assertion failure: data_.f.flags & kUint64Flag"},
        {R"({"tag": "exec", "path": "", "command": "", "args": {}})", "rapidjson internal assertion failure: IsArray()"},
        {R"({"tag": "exec", "path": "", "command": "", "args": [1]})", "rapidjson internal assertion failure: IsString()"},
        {R"({"tag": "set", "path": "", "format": 0, "value": 3})", "rapidjson internal assertion failure: IsObject()"},
        {R"({"tag": "set", "path": "", "format": 0, "value": {"many": {}}})", "rapidjson internal assertion failure: IsArray()"},
        {R"({"tag": "set", "path": "", "format": 0, "value": {}})", "JSON Parsing failed - provided NVP (many) not found"},
        {R"({"path": "/p"})", "JSON Parsing failed - provided NVP (tag) not found"},
        {R"({"tag": "get", "format": 0})", "JSON Parsing failed - provided NVP (path) not found"},
        {"[1, 2]", "JSON Parsing failed - provided NVP (tag) not found"},
        {"42", "rapidjson internal assertion failure: IsObject()"},
        {"{\"tag\": ", "rapidjson internal assertion failure: IsObject()"},
        {"", "rapidjson internal assertion failure: IsObject()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.text).rfind(c.prefix, 0), 0u) << c.text << "\n gave: " << failure(c.text);
}

TEST(ICMessageJson, MembersInAnyOrderAndUnknownKeysDecodeAlike)
{
    const auto get = decodeAs<ICMessageGet>(R"({"extra": [1, {"a": 2}], "format": 3, "path": "/x", "tag": "get"})");
    EXPECT_EQ(get->path, "/x");
    EXPECT_EQ(get->format, 3);
    EXPECT_EQ(decode(R"({"tag": "gets"})"), nullptr);
    // A second "tag" read with the fields would make the record look like
    // another kind: no record.
    EXPECT_EQ(decode(R"({"tag": "onAccept", "tag": "exec", "source": "x", "path": "", "command": "", "args": []})"),
              nullptr);
    EXPECT_EQ(decode(R"({"tag": "closeAll", "tag": "+closeAll", "device": ""})"), nullptr);
    EXPECT_EQ(decode(R"({"tag": ""})"), nullptr);
}

TEST(ICMessageJson, EmptyListIsWrittenAsTwoCharacters)
{
    EXPECT_NE(encodeICMessageJson(ICMessageExec()).find("\"args\": []\n"), std::string::npos);
}

TEST(ICMessageJson, NanAndInfinitiesTravel)
{
    ICMessageSet set;
    set.value = ValueWithMembers(AnyValue(std::numeric_limits<double>::infinity()));
    const std::string text = encodeICMessageJson(set);
    EXPECT_NE(text.find("Infinity"), std::string::npos);
    EXPECT_EQ(decodeAs<ICMessageSet>(text)->value.value.as<double>(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(decodeAs<ICMessageSet>(setWith(R"({"mfloat64": NaN})"))->value.value.as<double>()));
}

TEST(ICMessageJson, DeepOrHugeTextIsRefusedBeforeParsing)
{
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    EXPECT_EQ(failure(deep).rfind("JSON record refused: nested deeper than 32 levels", 0), 0u) << failure(deep);
    // Brackets inside strings do not count.
    const std::string quoted = R"({"tag": "get", "path": ")" + std::string(100, '[') + R"(\"", "format": 0})";
    EXPECT_EQ(decodeAs<ICMessageGet>(quoted)->path, std::string(100, '[') + "\"");
    // Where a string ends decides what counts: escaped quotes and
    // backslashes, one after another and at the string's end.
    const std::string brackets(40, '[');
    const struct {
        std::string text;
        bool refused;
    } strings[] = {
        {R"({"a": "\\", "b": )" + brackets, true},
        {R"({"a": "\\\"", "b": )" + brackets, true},
        {R"({"a": "\"\"\")" + brackets + R"("})", false},
        {R"({"a": "x\\\")" + brackets + R"("})", false},
        {R"({"a": ")" + brackets, false},
        {R"({"a": "\)", false},
    };
    for (const auto& c : strings)
        EXPECT_EQ(failure(c.text).find("nested deeper") != std::string::npos, c.refused) << c.text;
    std::string huge = R"({"tag": "get", "path": ")" + std::string(kMaxLinkJsonBytes, 'a') + R"(", "format": 0})";
    EXPECT_EQ(failure(huge).find("refused"), failure(huge).find("refused: more than")) << failure(huge);
    EXPECT_NE(failure(huge).find("refused"), std::string::npos);
}

// The decoder parses a copy of the bytes it is given: records larger than
// its own space decode as small ones do, and bytes after the given length
// are never part of the record.
TEST(ICMessageJson, LargeRecordsAndBytesBeyondTheLengthDecodeAsTheRecordAlone)
{
    for (const std::size_t length : {0u, 100u, 2047u, 2048u, 70000u}) {
        ICMessageSet set;
        set.path = "/" + std::string(length, 'p');
        set.value = ValueWithMembers(AnyValue(MString(std::string(length, 'v'))));
        const std::string text = encodeICMessageJson(set);
        const auto decoded = decodeAs<ICMessageSet>(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->path, set.path);
        EXPECT_EQ(decoded->value, set.value);
    }
    const std::string get = R"({"tag": "get", "path": "/p", "format": 4})";
    const std::string buffer = get + R"(, "format": 5})";
    EXPECT_EQ(std::static_pointer_cast<ICMessageGet>(decodeICMessageJson(buffer.data(), get.size()))->format, 4);
    // Cut before its closing brace, the record fails though the buffer
    // holds one after the length.
    const std::string open = R"({"tag": "get", "path": "/p", "format": 4)";
    const std::string closed = open + "}";
    EXPECT_THROW(decodeICMessageJson(closed.data(), open.size()), std::exception);
}

// The JSON library's own full-precision reading misreads some numbers
// (the first case as about -4e292, the one rounding past 2^64 alike); the
// decoder reads every number correctly rounded, keeps the integer types the
// library gives and still refuses what the library's number form refuses.
TEST(ICMessageJson, NumbersReadCorrectlyRoundedWithTheLibrarysTypes)
{
    const char* const doubles[] = {
        "0.00000000000000000000000",
        "-0.0000000000000000000000000000000000",
        "0.0e-30",
        "0E-30",
        "-0e-2147483650",
        "0.000000000000000000000000e5",
        "0.0000e312",
        "0.000000000000018446744073709551615709551615",
        "0.0000000000000000000000001",
        "10.000000000000000000000000",
        "18446744073709551616",
        "-9223372036854775809",
        "1.7976931348623157e308",
        "2e308",
        "-1e-400",
        "4.9e-324",
        "-6.0",
    };
    for (const char* number : doubles) {
        const auto set = decodeAs<ICMessageSet>(setWith(std::string(R"({"mfloat64": )") + number + "}"));
        ASSERT_TRUE(set) << number;
        const double read = set->value.value.as<double>();
        const double expected = std::strtod(number, nullptr);
        EXPECT_EQ(read, expected) << number;
        EXPECT_EQ(std::signbit(read), std::signbit(expected)) << number;
    }
    // The integer types: "mulong" takes only what the library reads as an
    // unsigned 32-bit number, "mlong" only a signed one.
    EXPECT_EQ(decodeAs<ICMessageSet>(setWith(R"({"mulong": 4294967295})"))->value.value.as<unsigned>(), 4294967295u);
    EXPECT_EQ(decodeAs<ICMessageSet>(setWith(R"({"mlong": -2147483648})"))->value.value.as<int>(), -2147483647 - 1);
    EXPECT_EQ(decodeAs<ICMessageSet>(setWith(R"({"mlong64": -9223372036854775808})"))->value.value.as<long long>(),
              std::numeric_limits<long long>::min());
    const auto widest = decodeAs<ICMessageSet>(setWith(R"({"mulong64": 18446744073709551615})"));
    EXPECT_EQ(widest->value.value.as<unsigned long long>(), std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(decodeAs<ICMessageSet>(setWith(R"({"mfloat64": -0})"))->value.value.as<double>(), 0.0);
    const struct {
        const char* value;
        const char* prefix;
    } wrongTypes[] = {
        {R"({"mulong": 4294967296})", "rapidjson internal assertion failure: data_.f.flags & kUintFlag"},
        {R"({"mlong": 2147483648})", "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {R"({"mlong": -2147483649})", "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {R"({"mlong64": 9223372036854775808})", "rapidjson internal assertion failure: data_.f.flags & kInt64Flag"},
        {R"({"mulong64": 18446744073709551616})", "rapidjson internal assertion failure: data_.f.flags & kUint64Flag"},
        {R"({"mlong": 1e2})", "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
    };
    for (const auto& c : wrongTypes)
        EXPECT_EQ(failure(setWith(c.value)).rfind(c.prefix, 0), 0u)
            << c.value << "\n gave: " << failure(setWith(c.value));
    for (const char* refused :
         {"0.0000e313", "0e309", "0.e5", "00.0", "0.0e", "0.0e+", "-", "0.0000000000000000000000000-1", "1e400", "+1"})
        EXPECT_EQ(failure(setWith(std::string(R"({"mfloat64": )") + refused + "}"))
                      .rfind("rapidjson internal assertion failure: IsObject()", 0),
                  0u)
            << refused;
}

TEST(LinkBase64, AgreesWithOpenSslAndStopsAtTheFirstStrangeCharacter)
{
    std::mt19937 random(7);
    for (std::size_t n = 0; n < 70; ++n) {
        std::string data(n, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        std::string expected(4 * ((n + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(n));
        expected.resize(static_cast<std::size_t>(written));
        const std::string text = base64Encode(reinterpret_cast<const unsigned char*>(data.data()), n);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(base64Decode(text), data);
    }
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"QQ", "A"},
        {"QUI", "AB"},
        {"QUJD", "ABC"},
        {"QUJDR", "ABC"},
        {"QQ==QUJD", "A"},
        {"QUJD\nQUJD", "ABC"},
        {"QU JD", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

} // namespace
} // namespace XModel
