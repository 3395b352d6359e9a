/*
 * Checks the exact wire lines that the multi-parameter messages write and the entries they read,
 * through the concrete get, set, publish, subscribe and unsubscribe classes. MakeWorker turns a
 * word into a message, and DumpSetGet flattens its entries so that a whole read compares as one
 * string. Tables pin fixed lines, entries and error texts, and the round trips join reading and
 * writing. The later tests set a shorter route against the general one, WriteValuesLine against
 * Build and FromNetworkFormat against FromJsonBody, so their expected result is computed rather
 * than written down. Messages are made anew for each case, so no state passes between tests.
 */
#include "messages/MultiGetValue.h"
#include "messages/MultiPublishValue.h"
#include "messages/MultiSetValue.h"
#include "messages/Subscribe.h"
#include "messages/Unsubscribe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Quintrel;

namespace {

// The flag true turns the structure check on for the three classes that take it; the reads and
// writes tested through this helper never call CompareStructure.
std::unique_ptr<MultiSetGetWorker> MakeWorker(const std::string& word)
{
    if (word == "get")
        return std::make_unique<MultiGetValue>(true);
    if (word == "set")
        return std::make_unique<MultiSetValue>(true);
    if (word == "publish")
        return std::make_unique<MultiPublishValue>(true);
    if (word == "subscribe")
        return std::make_unique<Subscribe>();
    // Every word not matched above ends here, so a misspelt word in a table is tested as an
    // unsubscribe instead of being refused.
    return std::make_unique<Unsubscribe>();
}

// One line per entry: object path | path | name | value | format | type | error | writeonly | isflags.
std::string DumpSetGet(const MultiSetGetWorker& m)
{
    std::string out;
    // Prints a null field as "-", which keeps it apart from an empty one: the case
    // pathNotStringWithError expects "|5||-|", an empty name followed by an absent value.
    auto text = [](const MultiSetGetWorker::Entry& e, const char* key) {
        const char* v = e.GetParameter(key);
        return std::string(v != nullptr ? v : "-");
    };
    // The map yields object paths in ascending order, while the entries under one path keep the
    // order of their list. Expected dumps must follow both orders.
    for (const auto& [objectPath, list] : m.GetValues()) {
        for (const auto& entry : list) {
            out += objectPath + "|" + text(entry, "path") + "|" + text(entry, "name") + "|" +
                   text(entry, "value") + "|" + text(entry, "format") + "|" + text(entry, "type") + "|" +
                   text(entry, "error") + "|" + text(entry, "writeonly") + "|" + text(entry, "isflags") + "\n";
        }
    }
    return out;
}

struct WorkerWriteCase {
    // Becomes part of the gtest name through the lambda at the end of the table, so it must be
    // unique there and hold only letters, digits and underscores.
    const char* name;
    const char* word;
    bool isRequest;
    // Adds the entries, and in some cases the message's own error, reply flag or route, before the
    // line is built.
    std::function<void(MultiSetGetWorker&)> fill;
    const char* line; // Build output without the final line feed
};

// Adds nothing to the gtest base; it only ties the case type to the suite name that TEST_P and the
// instantiation share.
class MultiWrite : public ::testing::TestWithParam<WorkerWriteCase> {};

TEST_P(MultiWrite, BuildsTheWireLine)
{
    const WorkerWriteCase& c = GetParam();
    auto m = MakeWorker(c.word);
    c.fill(*m);
    // Build ends the line with one line feed, which ToNetworkFormat does not add; the round trips
    // below compare without it.
    EXPECT_EQ(m->Build(c.isRequest), std::string(c.line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Golden, MultiWrite,
    ::testing::Values(
        WorkerWriteCase{"getOneEntryIsAnObject", "get", true,
                  [](MultiSetGetWorker& m) { m.AddValue("/configuration/device/name", nullptr, "string", nullptr, false); },
                  R"(get {"format":"string","path":"/configuration/device/name"})"},
        WorkerWriteCase{"getTwoEntriesIsAnArray", "get", true,
                  [](MultiSetGetWorker& m) {
                      // Both entries fall under /configuration/device and are written in the order
                      // added, name before guid. With more than one object the body becomes an
                      // array.
                      m.AddValue("/configuration/device/name", nullptr, "string", nullptr, false);
                      m.AddValue("/configuration/device/guid", nullptr, nullptr, nullptr, false);
                  },
                  R"(get [{"format":"string","path":"/configuration/device/name"},{"path":"/configuration/device/guid"}])"},
        WorkerWriteCase{"setNormNumber", "set", true,
                  [](MultiSetGetWorker& m) { m.AddValue("/configuration/device/name", "0.5", "norm", nullptr, false); },
                  R"(set {"format":"norm","path":"/configuration/device/name","value":0.5})"},
        WorkerWriteCase{"getReplyGrouped", "get", false,
                  [](MultiSetGetWorker& m) {
                      // In a get reply, entries of one object path fold into a single object whose
                      // value maps names to values. The names come out sorted, so guid precedes
                      // name although it was added second.
                      m.AddValue("/configuration/device/name", "n1", nullptr, nullptr, false);
                      m.AddValue("/configuration/device/guid", "g1", nullptr, nullptr, false);
                  },
                  R"(@get {"path":"/configuration/device","value":{"guid":"g1","name":"n1"}})"},
        WorkerWriteCase{"groupedWithCommonFormat", "get", false,
                  [](MultiSetGetWorker& m) {
                      // The shared format is written once for the group, and the values stay text:
                      // "1" is not turned into the number 1, as it is when the same entry is
                      // written on its own in mixedFormatsNotGrouped.
                      m.AddValue("/z/a", "1", "norm", nullptr, false);
                      m.AddValue("/z/b", "2", "norm", nullptr, false);
                  },
                  R"(@get {"format":"norm","path":"/z","value":{"a":"1","b":"2"}})"},
        WorkerWriteCase{"groupedRepeatedNameKeepsLast", "get", false,
                  [](MultiSetGetWorker& m) {
                      m.AddValue("/z/a", "1", nullptr, nullptr, false);
                      m.AddValue("/z/b", "2", nullptr, nullptr, false);
                      // The list now holds three entries, two of them named a. The group has one
                      // member per name, so this value "3" replaces the earlier "1".
                      m.AddValue("/z/a", "3", nullptr, nullptr, false);
                  },
                  R"(@get {"path":"/z","value":{"a":"3","b":"2"}})"},
        WorkerWriteCase{"mixedFormatsNotGrouped", "get", false,
                  [](MultiSetGetWorker& m) {
                      // One entry has the format norm and the other has none, so no single format
                      // could stand for a group. Each is written with its full path, and now "1"
                      // is converted to the number 1.
                      m.AddValue("/z/a", "1", "norm", nullptr, false);
                      m.AddValue("/z/b", "x", nullptr, nullptr, false);
                  },
                  R"(@get [{"format":"norm","path":"/z/a","value":1},{"path":"/z/b","value":"x"}])"},
        WorkerWriteCase{"groupedLeavesOutWriteOnly", "get", false,
                  [](MultiSetGetWorker& m) {
                      m.AddValue("/z/a", "1", nullptr, nullptr, false);
                      // The last argument, hasValue, is false: this entry has no value, so the
                      // group leaves out the name w altogether.
                      m.AddValue("/z/w", "/z", "w", Json::Value(), nullptr, nullptr, nullptr, false, false);
                      // Here hasValue is true but there is an error text, so the member's value
                      // becomes an object holding only that error.
                      m.AddValue("/z/e", "/z", "e", Json::Value(), nullptr, nullptr, "no such", false, true);
                  },
                  R"(@get {"path":"/z","value":{"a":"1","e":{"error":"no such"}}})"},
        WorkerWriteCase{"writeOnlyAloneHasNoValue", "set", false,
                  [](MultiSetGetWorker& m) {
                      // Outside a group an entry without a value is still written, with path and
                      // format but no "value" member.
                      m.AddValue("/z/w", "/z", "w", Json::Value(), "norm", nullptr, nullptr, false, false);
                  },
                  R"(@set {"format":"norm","path":"/z/w"})"},
        WorkerWriteCase{"getRequestWritesAttributeValues", "get", true,
                  [](MultiSetGetWorker& m) {
                      // In this request the attribute name .min brings its value along, even a
                      // null one, while the plain parameter gain below loses its "5".
                      m.AddValue("/z/.min", nullptr, nullptr, nullptr, false);
                      m.AddValue("/z/gain", "5", nullptr, nullptr, false);
                  },
                  R"(get [{"path":"/z/.min","value":null},{"path":"/z/gain"}])"},
        WorkerWriteCase{"replyKeepsItsOwnErrorFirst", "get", false,
                  [](MultiSetGetWorker& m) {
                      // The message's own error is a parameter, not an entry. It is written as a
                      // separate first element, and the entries after it are still grouped.
                      m.SetParameter("error", "No storage layer found");
                      // The value is an empty text, not a null pointer, so it counts as a value
                      // and is written as "".
                      m.AddValue("/configuration/device/name", "", nullptr, nullptr, false);
                      m.AddValue("/configuration/device/guid", "", nullptr, nullptr, false);
                  },
                  R"(@get [{"error":"No storage layer found"},{"path":"/configuration/device","value":{"guid":"","name":""}}])"},
        WorkerWriteCase{"replyWithOnlyItsOwnError", "set", false,
                  [](MultiSetGetWorker& m) { m.SetParameter("error", "Exception in \"storage\" layer"); },
                  R"(@set {"error":"Exception in \"storage\" layer"})"},
        WorkerWriteCase{"subscribeReplyHasNoErrorOfItsOwn", "subscribe", false,
                  [](MultiSetGetWorker& m) {
                      // Set to show that it is dropped: a subscribe reply has no place for an
                      // error of the message itself.
                      m.SetParameter("error", "x");
                      m.AddValue("/a/b", "1", nullptr, nullptr, false);
                  },
                  R"(@subscribe {"path":"/a/b","value":"1"})"},
        WorkerWriteCase{"requestLeavesOutAnError", "set", true,
                  [](MultiSetGetWorker& m) {
                      // The same parameter that a set reply would write is left out of a set
                      // request.
                      m.SetParameter("error", "x");
                      m.AddValue("/a/b", "1", nullptr, nullptr, false);
                  },
                  R"(set {"path":"/a/b","value":"1"})"},
        WorkerWriteCase{"objectPathsAscending", "set", true,
                  [](MultiSetGetWorker& m) {
                      // Added first but written second, since the entries are kept in a map
                      // ordered by object path.
                      m.AddValue("/b/x", "1", nullptr, nullptr, false);
                      m.AddValue("/a/y", "2", nullptr, nullptr, false);
                  },
                  R"(set [{"path":"/a/y","value":"2"},{"path":"/b/x","value":"1"}])"},
        WorkerWriteCase{"numberConversions", "set", true,
                  [](MultiSetGetWorker& m) {
                      // A whole number loses its fraction: "2.0" is written as 2, while "2.5"
                      // below stays 2.5.
                      m.AddValue("/n/a", "2.0", "number", nullptr, false);
                      m.AddValue("/n/b", "2.5", "number", nullptr, false);
                      // The exponent form is read as a number and written out plainly, as 1000.
                      m.AddValue("/n/c", "1e3", "number", nullptr, false);
                      // Text that is not a number is kept as a JSON string instead of becoming 0.
                      m.AddValue("/n/d", "abc", "number", nullptr, false);
                      // This is 2^32, one more than 32 unsigned bits can hold, so it shows that
                      // the conversion works with wider integers.
                      m.AddValue("/n/e", "4294967296", "norm", nullptr, false);
                      // The lowest signed 64-bit value, -2^63, must come through exactly; a
                      // conversion by way of a magnitude in a signed integer would overflow.
                      m.AddValue("/n/f", "-9223372036854775808", "number", nullptr, false);
                      // Greater than 2^64 - 1, so no 64-bit integer holds it, and it is written as
                      // the floating-point 1e+20.
                      m.AddValue("/n/g", "99999999999999999999", "number", nullptr, false);
                      // The highest unsigned 64-bit value, 2^64 - 1, is still written digit for
                      // digit. A double would round it to 2^64.
                      m.AddValue("/n/i", "18446744073709551615", "number", nullptr, false);
                      // A null value that is marked as present becomes 0 under a numeric format.
                      // The entry was added last and therefore stands last, after i.
                      m.AddValue("/n/h", "/n", "h", Json::Value(), "norm", nullptr, nullptr, false, true);
                  },
                  R"(set [{"format":"number","path":"/n/a","value":2},{"format":"number","path":"/n/b","value":2.5},)"
                  R"({"format":"number","path":"/n/c","value":1000},{"format":"number","path":"/n/d","value":"abc"},)"
                  R"({"format":"norm","path":"/n/e","value":4294967296},)"
                  R"({"format":"number","path":"/n/f","value":-9223372036854775808},)"
                  R"({"format":"number","path":"/n/g","value":1e+20},)"
                  R"({"format":"number","path":"/n/i","value":18446744073709551615},{"format":"norm","path":"/n/h","value":0}])"},
        WorkerWriteCase{"variantTypes", "set", true,
                  [](MultiSetGetWorker& m) {
                      // For the format variant the type decides the conversion. Boolean text is
                      // matched without regard to case here, so "TRUE" gives true.
                      m.AddValue("/v/a", "TRUE", "variant", "boolean", nullptr, false);
                      // The text "1" is not taken as true; it gives false.
                      m.AddValue("/v/b", "1", "variant", "boolean", nullptr, false);
                      // Unlike the format number, which keeps "abc" as text, a variant of type
                      // float turns unreadable text into 0.0.
                      m.AddValue("/v/c", "x", "variant", "float", nullptr, false);
                      // The leading digits count and the rest is ignored, so "12abc" gives 12.
                      m.AddValue("/v/d", "12abc", "variant", "integer", nullptr, false);
                      // A format with arguments after variant converts by type too, and 2^33 shows
                      // that an enum is not cut to 32 bits. The expected text contains a
                      // parenthesis followed by a quote, which is why that raw string needs its
                      // own delimiter x.
                      m.AddValue("/v/e", "8589934592", "variant(1,2)", "enum", nullptr, false);
                      // The format string wins over the type integer, so the value stays the text
                      // "7".
                      m.AddValue("/v/f", "7", "string", "integer", nullptr, false);
                  },
                  R"(set [{"format":"variant","path":"/v/a","value":true},{"format":"variant","path":"/v/b","value":false},)"
                  R"({"format":"variant","path":"/v/c","value":0.0},{"format":"variant","path":"/v/d","value":12},)"
                  R"x({"format":"variant(1,2)","path":"/v/e","value":8589934592},{"format":"string","path":"/v/f","value":"7"}])x"},
        WorkerWriteCase{"isFlagsKeepsStoredValue", "set", true,
                  [](MultiSetGetWorker& m) { m.AddValue("/f/x", "0x5", "norm", nullptr, true); },
                  R"(set {"format":"norm","path":"/f/x","value":"0x5"})"},
        WorkerWriteCase{"arrayValueUnchanged", "set", true,
                  [](MultiSetGetWorker& m) {
                      // An array is written as it is, even under the format norm: neither the
                      // number nor the text inside it is converted.
                      Json::Value a(Json::arrayValue);
                      a.append(1);
                      a.append("b");
                      m.AddValue("/f/x", "/f", "x", a, "norm", nullptr, nullptr, false, true);
                  },
                  R"(set {"format":"norm","path":"/f/x","value":[1,"b"]})"},
        WorkerWriteCase{"errorEntry", "set", false,
                  [](MultiSetGetWorker& m) { m.AddValue("/a/b", "1", "norm", "read only", false); },
                  R"(@set {"error":"read only","path":"/a/b"})"},
        WorkerWriteCase{"rootPath", "set", true, [](MultiSetGetWorker& m) { m.AddValue("/", "1", nullptr, nullptr, false); },
                  R"(set {"path":"/","value":"1"})"},
        WorkerWriteCase{"backslashesBecomeSlashes", "set", true,
                  [](MultiSetGetWorker& m) { m.AddValue("\\a\\b", "1", nullptr, nullptr, false); },
                  R"(set {"path":"/a/b","value":"1"})"},
        WorkerWriteCase{"noSeparatorPath", "set", true,
                  [](MultiSetGetWorker& m) { m.AddValue("gain", "1", nullptr, nullptr, false); },
                  R"(set {"path":"gain","value":"1"})"},
        WorkerWriteCase{"emptySetIsBareWord", "set", true, [](MultiSetGetWorker&) {}, "set"},
        WorkerWriteCase{"emptyUnsubscribeIsBareWord", "unsubscribe", true, [](MultiSetGetWorker&) {}, "unsubscribe"},
        WorkerWriteCase{"unsubscribeNamesOnly", "unsubscribe", true,
                  [](MultiSetGetWorker& m) {
                      // The value is given but not written: this word sends only path and format.
                      // Two entries under one object path are not grouped in a request.
                      m.AddValue("/a/b", "1", "norm", nullptr, false);
                      m.AddValue("/a/c", "1", "norm", nullptr, false);
                  },
                  R"(unsubscribe [{"format":"norm","path":"/a/b"},{"format":"norm","path":"/a/c"}])"},
        WorkerWriteCase{"subscribeRequestNamesOnly", "subscribe", true,
                  [](MultiSetGetWorker& m) { m.AddValue("/a/b", "1", "norm", nullptr, false); },
                  R"(subscribe {"format":"norm","path":"/a/b"})"},
        WorkerWriteCase{"publishRequestCarriesValues", "publish", true,
                  [](MultiSetGetWorker& m) { m.AddValue("/a/b", "0.25", "norm", nullptr, false); },
                  R"(publish {"format":"norm","path":"/a/b","value":0.25})"},
        WorkerWriteCase{"publishReplyNamesOnly", "publish", false,
                  [](MultiSetGetWorker& m) {
                      // A publish carries its values in the request and only the names in the
                      // reply, the reverse of a get with plain parameter names.
                      m.SetIsReply(true);
                      m.AddValue("/a/b", "0.25", "norm", nullptr, false);
                  },
                  R"(@publish {"format":"norm","path":"/a/b"})"},
        WorkerWriteCase{"routingHeader", "get", true,
                  [](MultiSetGetWorker& m) {
                      // The first two arguments appear in brackets before the word; the third does
                      // not show on the line.
                      m.SetMessageForwardInfo(MessageForwardInfo("dev2", "ctrl", "dev1"));
                      m.AddValue("/a/b", nullptr, nullptr, nullptr, false);
                  },
                  R"([dev2][ctrl] get {"path":"/a/b"})"},
        WorkerWriteCase{"escapesText", "set", true,
                  [](MultiSetGetWorker& m) { m.AddValue("/a/b", "q\"\\\n\xc3\xa9", nullptr, nullptr, false); },
                  R"(set {"path":"/a/b","value":"q\"\\\n\u00e9"})"}),
    [](const ::testing::TestParamInfo<WorkerWriteCase>& info) { return info.param.name; });

struct WorkerReadCase {
    const char* name;
    const char* word;
    bool isRequest;
    const char* text;
    // Expected return value. True does not imply an empty error: a set reply whose path is not a
    // string but which has an error is accepted and still reports "bad path".
    bool ok;
    const char* error; // expected error text ("" when none)
    // Expected DumpSetGet text, also after a refusal. Entries read before the failing element stay
    // in the message: in secondElementFails the dump holds /a/b, but not /c/d, which follows the
    // bad path.
    const char* entries;
};

class MultiRead : public ::testing::TestWithParam<WorkerReadCase> {};

TEST_P(MultiRead, FillsEntriesOrRefuses)
{
    const WorkerReadCase& c = GetParam();
    auto m = MakeWorker(c.word);
    // Gives the message the same direction as the argument of FromNetworkFormat below, since a
    // reply may hold errors that a request may not.
    if (!c.isRequest)
        m->SetIsReply(true);
    std::string error;
    // The error text is streamed in so that an unexpected refusal shows its reason.
    EXPECT_EQ(m->FromNetworkFormat(c.isRequest, c.text, error), c.ok) << error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(DumpSetGet(*m), c.entries);
}

// A grouped reply is taken apart into one entry per name. In groupedReply the body lists y, x, z,
// but the entries come out as x, y, z, each with the group's path /c and format norm, and y has an
// error in place of a value. For a path without a leading slash, Zone1/Gain gives the object path
// /Zone1 while the path field keeps the text as received. Entries read from a body have the type
// string, whatever their JSON value.
INSTANTIATE_TEST_SUITE_P(
    Golden, MultiRead,
    ::testing::Values(
        WorkerReadCase{"setObject", "set", true, R"({"path":"/a/b","value":1,"format":"norm"})", true, "",
                 "/a|/a/b|b|1|norm|string|-|-|-\n"},
        WorkerReadCase{"getWithoutValueIsWriteOnly", "get", true, R"({"path":"Zone1/Gain"})", true, "",
                 "/Zone1|Zone1/Gain|Gain|-|-|string|-|1|-\n"},
        WorkerReadCase{"wholeLineWithHeader", "get", true, R"([dev1][ctrl] get [{"path":"/a/b"},{"path":"/c/d"}])", true,
                 "", "/a|/a/b|b|-|-|string|-|1|-\n/c|/c/d|d|-|-|string|-|1|-\n"},
        WorkerReadCase{"groupedReply", "get", false,
                 R"({"format":"norm","path":"/c","value":{"y":{"error":"gone"},"x":0.5,"z":[1,2]}})", true, "",
                 "/c|/c|x|0.5|norm|string|-|-|-\n/c|/c|y|-|norm|string|gone|-|-\n/c|/c|z|[1,2]|norm|string|-|-|-\n"},
        WorkerReadCase{"arrayValue", "set", true, R"({"path":"/a/b","value":["x",1]})", true, "",
                 "/a|/a/b|b|[\"x\",1]|-|string|-|-|-\n"},
        WorkerReadCase{"trailingSeparatorNamesPoint", "get", true, R"({"path":"/a/"})", true, "",
                 "/a|/a/|.|-|-|string|-|1|-\n"},
        WorkerReadCase{"rootPath", "get", true, R"({"path":"/"})", true, "", "|/|/|-|-|string|-|1|-\n"},
        WorkerReadCase{"replyErrorsAreKept", "set", false, R"({"path":"/a/b","error":"read only"})", true, "",
                 "/a|/a/b|b|-|-|string|read only|1|-\n"},
        WorkerReadCase{"pathNotStringWithError", "set", false, R"({"path":5,"error":"bad path"})", true, "bad path",
                 "|5||-|-|string|bad path|-|-\n"},
        WorkerReadCase{"formatAsNumberText", "set", true, R"({"path":"/a/b","value":1,"format":7})", true, "",
                 "/a|/a/b|b|1|7|string|-|-|-\n"},
        WorkerReadCase{"bigIntegerKept", "set", true, R"({"path":"/a/b","value":9223372036854775807})", true, "",
                 "/a|/a/b|b|9223372036854775807|-|string|-|-|-\n"},
        WorkerReadCase{"emptyArray", "set", true, "[]", true, "", ""},
        WorkerReadCase{"onlyHeader", "unsubscribe", true, "[a][b]", true, "", ""},
        WorkerReadCase{"arrayBodyIsNoHeader", "get", true, R"([{"path":"/a/b"}])", true, "",
                 "/a|/a/b|b|-|-|string|-|1|-\n"},
        WorkerReadCase{"emptyUnsubscribe", "unsubscribe", true, "", true, "", ""},
        WorkerReadCase{"emptyPublishReply", "publish", false, "{}", true, "", ""},
        WorkerReadCase{"subscribeMayNameAnObject", "subscribe", true, R"({"path":"/"})", true, "",
                 "|/|/|-|-|string|-|1|-\n"},
        WorkerReadCase{"emptySet", "set", true, "", false, "Path required", ""},
        WorkerReadCase{"emptyObjectGet", "get", true, "{}", false, "Path required", ""},
        WorkerReadCase{"arrayOfText", "set", true, R"([{"path":"/a/b","value":1},"x"])", false,
                 "Array must contain objects", "/a|/a/b|b|1|-|string|-|-|-\n"},
        WorkerReadCase{"requestWithError", "set", true, R"({"path":"/a/b","error":"x"})", false,
                 "Request contained an error parameter", ""},
        WorkerReadCase{"noPath", "set", true, R"({"value":1})", false, "Objects must contain a path", ""},
        // Only a get or set reply has an error of its own.
        WorkerReadCase{"requestElementErrorWithoutPath", "set", true, R"([{"error":"x"}])", false,
                 "Objects must contain a path", ""},
        WorkerReadCase{"subscribeReplyErrorWithoutPath", "subscribe", false, R"({"error":"x"})", false,
                 "Objects must contain a path", ""},
        WorkerReadCase{"replyErrorWithNullPath", "get", false, R"({"error":"x","path":null})", false,
                 "Objects must contain a path", ""},
        WorkerReadCase{"emptyPath", "set", true, R"({"path":""})", false, "Objects must contain a path", ""},
        WorkerReadCase{"pathNotString", "set", true, R"({"path":[1]})", false, "Objects must contain a path or error",
                 ""},
        WorkerReadCase{"secondElementFails", "set", true, R"([{"path":"/a/b"},{"path":7},{"path":"/c/d"}])", false,
                 "Objects must contain a path or error", "/a|/a/b|b|-|-|string|-|1|-\n"},
        WorkerReadCase{"truncated", "set", true, R"({"path":"/a/b","val)", false, "Error while parsing json", ""},
        WorkerReadCase{"noBracket", "set", true, "abc", false, "No json root object or array found.", ""},
        WorkerReadCase{"beyond64Bits", "set", true, R"({"path":"/a/b","value":123456789012345678901234})", false,
                 "Error while parsing json: integer beyond 64 bits", ""},
        WorkerReadCase{"invalidUtf8", "set", true, "{\"path\":\"/a/\xff\"}", false,
                 "Error while parsing json: invalid UTF-8", ""}),
    [](const ::testing::TestParamInfo<WorkerReadCase>& info) { return info.param.name; });

TEST(MultiRead, DeepNestingIsRefused)
{
    // The brackets are balanced and the path is valid, so the depth of 5000 arrays is the one
    // thing left to refuse.
    std::string body = "{\"path\":\"/a/b\",\"value\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    MultiSetValue m(true);
    std::string error;
    EXPECT_FALSE(m.FromNetworkFormat(true, body, error));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(error.rfind("Error while parsing json", 0), 0u) << error;
}

TEST(MultiRoundTrip, ReadThenWriteGivesTheSameBody)
{
    const char* lines[][2] = {
        {"set", R"({"format":"norm","path":"/a/b","value":0.5})"},
        {"set", R"([{"path":"/a/b","value":"x"},{"format":"number","path":"/c/d","value":-12}])"},
        {"get", R"({"path":"/configuration/device","value":{"guid":"g1","name":"n1"}})"},
        {"set", R"({"path":"/a/b","value":"x\u0000y\u001f\u00e9"})"},
        {"set", R"([{"format":"number","path":"/a/b","value":18446744073709551615},{"format":"norm","path":"/a/c","value":0.25}])"},
    };
    for (const auto& [word, body] : lines) {
        auto m = MakeWorker(word);
        std::string error;
        // The set rows are read and written as requests and the get row as a reply, which is what
        // lets its grouped value be taken apart and put together again.
        const bool isRequest = std::string(word) == "set";
        ASSERT_TRUE(m->FromNetworkFormat(isRequest, body, error)) << body << ": " << error;
        // The body alone is read, but the writer puts the word in front, after "@" for a reply.
        EXPECT_EQ(m->ToNetworkFormat(isRequest), std::string(isRequest ? "" : "@") + word + " " + body);
    }
}

// Replies of a device that could not answer as a whole: the error of the
// message survives a device that passes the reply on (read, then written).
TEST(MultiRoundTrip, ReplyKeepsTheErrorOfTheMessage)
{
    const char* lines[][3] = {
        {"get", R"({"error":"Not authenticated"})", "Not authenticated"},
        {"set", R"([{"error":"No storage layer found"},{"path":"/Dev/Level","value":"-6"}])", "No storage layer found"},
        {"get", R"([{"error":"Exception in storage layer"},{"path":"/configuration/device","value":{"guid":"g1","name":"n1"}}])",
         "Exception in storage layer"},
    };
    for (const auto& [word, body, error] : lines) {
        auto m = MakeWorker(word);
        // Marks the message as a reply, matching the false passed to both the reader and the
        // writer.
        m->SetIsReply(true);
        std::string failure;
        ASSERT_TRUE(m->FromNetworkFormat(false, body, failure)) << body << ": " << failure;
        // The error has to arrive as a parameter of the message; held as an entry it would lack a
        // path.
        EXPECT_EQ(m->GetParamValue("error"), error) << body;
        EXPECT_EQ(m->ToNetworkFormat(false), std::string("@") + word + " " + body);
    }
}

TEST(MultiSetGetWorker, CompareStructure)
{
    MultiSetValue a(true);
    MultiSetValue b(true);
    a.AddValue("/z/gain", "1", "norm", nullptr, false);
    // Differs from the first message in the case of the name, in the format and in the value, and
    // still counts as the same structure for a set.
    b.AddValue("/z/GAIN", "2", "number", nullptr, false);
    EXPECT_TRUE(a.CompareStructure(b)) << "set ignores formats and values";

    MultiGetValue c(true);
    MultiGetValue d(true);
    c.AddValue("/z/gain", nullptr, "norm", nullptr, false);
    d.AddValue("/z/gain", nullptr, "number", nullptr, false);
    EXPECT_FALSE(c.CompareStructure(d)) << "get compares formats";
    MultiGetValue e(true);
    // Formats are compared without regard to case, so NORM matches the norm of c.
    e.AddValue("/z/gain", nullptr, "NORM", nullptr, false);
    EXPECT_TRUE(c.CompareStructure(e));

    MultiGetValue f(true);
    f.AddValue("/y/gain", nullptr, "norm", nullptr, false);
    EXPECT_FALSE(c.CompareStructure(f)) << "different object path";
    // The entries equal those of c, so the flag false alone makes the comparison fail. It is the
    // flag of the object asked that is tested here.
    MultiGetValue off(false);
    off.AddValue("/z/gain", nullptr, "norm", nullptr, false);
    EXPECT_FALSE(off.CompareStructure(c)) << "check off";
    Subscribe s;
    // Even the same object is not equal to itself: this class is made without the structure check,
    // as the table in the next test shows.
    EXPECT_FALSE(s.CompareStructure(s));
}

TEST(MultiSetGetWorker, FactoriesAndWords)
{
    // Takes ownership of the raw pointer that Instantiate returns.
    struct Row {
        std::unique_ptr<Message> made;
        const char* word;
        bool check;
    };
    // The prototypes are built with false, yet the new messages must report true, so the flag
    // comes from the factory and is not copied. The prototypes are temporaries, gone before the
    // loop, so a new message must not refer back to its maker.
    Row rows[] = {{std::unique_ptr<Message>(MultiGetValue(false).Instantiate()), "get", true},
                  {std::unique_ptr<Message>(MultiSetValue(false).Instantiate()), "set", true},
                  {std::unique_ptr<Message>(MultiPublishValue(false).Instantiate()), "publish", true},
                  {std::unique_ptr<Message>(Subscribe().Instantiate()), "subscribe", false},
                  {std::unique_ptr<Message>(Unsubscribe().Instantiate()), "unsubscribe", false}};
    for (const Row& row : rows) {
        auto* worker = dynamic_cast<MultiSetGetWorker*>(row.made.get());
        // Stops the test before a failed cast is dereferenced in the checks that follow.
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->CommandName(), row.word);
        EXPECT_EQ(worker->StructureCheck(), row.check) << row.word;
    }
}

TEST(MultiSetGetWorker, CopiesOwnTheirEntries)
{
    Subscribe a;
    a.AddValue("/a/b", "1", "norm", nullptr, false);
    Subscribe b(a);
    // Added after the copy was made, so a grows to two entries while b must stay at one.
    a.AddValue("/a/c", "2", "norm", nullptr, false);
    EXPECT_EQ(b.GetValues().at("/a").size(), 1u);
    EXPECT_EQ(a.GetValues().at("/a").size(), 2u);
    // Equal content would not prove separate storage, so the addresses are compared as well.
    EXPECT_NE(&b.GetValues().at("/a")[0], &a.GetValues().at("/a")[0]);
    Subscribe c;
    c = a;
    EXPECT_EQ(DumpSetGet(c), DumpSetGet(a));
    // From here on c is moved from and is no longer read; the result is checked against a, which
    // still holds the same entries.
    Subscribe d(std::move(c));
    EXPECT_EQ(DumpSetGet(d), DumpSetGet(a));
}

} // namespace

namespace {

// The line writer that skips the message object must give the message's
// bytes for every shape it accepts, and decline the shapes it leaves to it.
struct ValuesLineCase {
    const char* word;
    const char* path;
    // All pairs belong to the one path and are added in this order. An empty format stands for
    // none.
    std::vector<std::pair<std::string, std::string>> values; // format, value text
    const char* type;
    // Whether a target and a source are set, so that the routing header is compared too.
    bool routed;
    bool written; // false: the writer leaves this shape to the message
};

class ValuesLine : public ::testing::TestWithParam<ValuesLineCase> {};

TEST_P(ValuesLine, WritesTheMessagesBytes)
{
    const ValuesLineCase& c = GetParam();
    auto message = MakeWorker(c.word);
    MessageForwardInfo route;
    // Without this the route stays as constructed, and both writers are given that same route.
    if (c.routed) {
        route.SetTargetPaths("ctl");
        route.SetSourcePaths("dev/zone");
    }
    message->SetMessageForwardInfo(route);
    std::vector<MultiSetGetWorker::FormatText> values;
    // Bound by reference on purpose: FormatText keeps the addresses of both strings, and with a
    // copy they would point into a pair that ends with each pass.
    for (const auto& [format, text] : c.values) {
        message->AddValue(c.path, text.c_str(), format.c_str(), c.type, nullptr, false);
        values.push_back({&format, &text});
    }
    // Starts with old text, so a writer that appended instead of replacing would fail the
    // comparison.
    std::string line = "left over";
    const bool written =
        MultiSetGetWorker::WriteValuesLine(line, route, c.word, c.path, values.data(), values.size(), c.type);
    ASSERT_EQ(written, c.written);
    // After a refusal the content of line is unspecified, so it is compared only on success.
    if (written) {
        // Builds a request, the only direction WriteValuesLine covers; both texts include the
        // final line feed.
        EXPECT_EQ(line, message->Build(true));
    }
}

// No name function is given, so gtest numbers the cases by position, and inserting one renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ValuesLine,
    ::testing::Values(
        ValuesLineCase{"publish", "/Dev/Level", {{"variant", "7"}}, "integer", false, true},
        ValuesLineCase{"publish", "/Dev/Level", {{"number", "7"}, {"string", "7"}, {"variant", "7"}}, "integer",
                       false, true},
        ValuesLineCase{"publish", "/Dev/Gain", {{"norm", "0.625"}, {"variant", "0.25"}}, "float", true, true},
        ValuesLineCase{"publish", "/Dev/Mute", {{"variant", "TRUE"}}, "boolean", false, true},
        ValuesLineCase{"publish", "/Dev/Name", {{"variant", "a \"quoted\"\\ name\n\xc3\xa9"}}, "string", false, true},
        ValuesLineCase{"publish", "/Dev/Name", {{"", "x"}}, "", false, true},
        ValuesLineCase{"publish", "/Dev/Name", {{"string(32)", "x"}, {"number", "abc"}}, "string", false, true},
        ValuesLineCase{"publish", "/Dev/Gain/.min", {{"variant", "-2"}}, "float", false, true},
        ValuesLineCase{"publish", "/Dev/Mode/.enums/1", {{"variant", "Medium"}}, "string", false, true},
        ValuesLineCase{"publish", "Zone1\\Gain", {{"number", "1e3"}}, "float", false, true},
        ValuesLineCase{"publish", "/Gain", {{"variant", "2.0"}}, "integer", false, true},
        ValuesLineCase{"publish", "Gain", {{"variant", "5"}}, "enum", false, true},
        ValuesLineCase{"publish", "/Dev/", {{"variant", "5"}}, "integer", false, true},
        ValuesLineCase{"publish", "/a/a/a", {{"variant", "5"}}, "integer", false, true},
        ValuesLineCase{"set", "/Dev/Level", {{"norm", "0.5"}}, "string", false, true},
        // Left to the message: the root, no entry, entries of one format.
        ValuesLineCase{"publish", "/", {{"variant", "7"}}, "integer", false, false},
        ValuesLineCase{"publish", "/Dev/Level", {}, "integer", false, false},
        ValuesLineCase{"publish", "/Dev/Level", {{"", "7"}, {"variant", "7"}}, "integer", false, false}));

// The plain request bodies most gets carry are read without a JSON tree:
// each must give the same entries (or the same refusal) as the JSON reader.
void ExpectReadsAsTheJsonReader(const std::string& word, const std::string& body)
{
    // Each reader fills its own message, so entries left by one cannot hide a gap in the other.
    auto direct = MakeWorker(word);
    auto general = MakeWorker(word);
    std::string directError;
    std::string generalError;
    const bool directRead = direct->FromNetworkFormat(true, body, directError);
    // Goes straight to the JSON tree and serves as the reference. It takes a body without a
    // routing header, so the bodies passed in must not have one.
    const bool generalRead = general->FromJsonBody(true, body, generalError);
    EXPECT_EQ(directRead, generalRead) << word << " " << body;
    EXPECT_EQ(directError, generalError) << word << " " << body;
    // Compared after refusals too, so both readers must leave the same entries behind when they
    // fail.
    EXPECT_EQ(DumpSetGet(*direct), DumpSetGet(*general)) << word << " " << body;
    // On failure this leaves only the helper, and the caller goes on with the next body.
    ASSERT_EQ(direct->GetValues().size(), general->GetValues().size());
    for (const auto& [objectPath, list] : direct->GetValues()) {
        const auto& other = general->GetValues().at(objectPath);
        ASSERT_EQ(list.size(), other.size());
        for (size_t i = 0; i < list.size(); ++i) {
            // The dump shows values as text, where the number 1 and the string "1" look alike.
            // Comparing the JSON values and their types tells them apart.
            EXPECT_EQ(list[i].value, other[i].value) << body;
            EXPECT_EQ(list[i].value.type(), other[i].value.type()) << body;
        }
    }
}

TEST(MultiPlainRequest, ReadsAsTheJsonReader)
{
    // The first bodies have only a path and perhaps a format, varied in order, blanks and
    // separators. The later ones differ by one detail each, such as a repeated member, an escape,
    // a non-ASCII character or text after the closing brace.
    const char* const bodies[] = {
        R"({"format":"string","path":"/configuration/device/name"})",
        R"({"path":"/configuration/device/name","format":"string"})",
        R"({"path":"/Dev/Gain"})",
        R"({ "path" : "/Dev/Gain" , "format" : "number" })",
        "{\t\"path\":\r\n\"/Dev/Gain\"}",
        R"({"path":"Dev/Gain"})",
        R"({"path":"Gain"})",
        R"({"path":"/"})",
        R"({"path":"/Dev/"})",
        R"({"path":"/Dev/Gain/.min"})",
        R"({"path":"/Dev//Gain"})",
        R"({"path":"/Dev/Mode/.enums/1","format":"variant"})",
        R"({"path":"/Dev/Gain","format":""})",
        R"x({"path":"/Dev/Gain","format":"norm(2)"})x",
        R"({"path":"/Dev/Gain","format":"no such format"})",
        // Left to the JSON reader; the answers must still agree.
        R"({"path":""})",
        R"({"format":"string"})",
        R"({})",
        R"({"path":"/a","path":"/b"})",
        R"({"path":"/a","format":"x","format":"y"})",
        R"({"path":"/a","value":3})",
        R"({"path":"/a","error":"x"})",
        R"({"path":"/a","other":1})",
        R"({"path":"/a\\b"})",
        R"({"path":"/a\u0041"})",
        "{\"path\":\"/caf\xc3\xa9\"}",
        R"({"path":"/a"} )",
        R"({"path":"/a"} x)",
        R"({"path":"/a"}})",
        R"({"path":"/a",})",
        R"({"path":"/a" "format":"x"})",
        R"({"path":"/a")",
        R"({"path":5})",
        R"({"path":"/a","format":7})",
        R"({"path":"/a"}/* note */)",
        R"([{"path":"/a"}])",
    };
    // Whether a path must end in a name depends on the word, so a body such as the one with
    // "/Dev/" is tried with each of them.
    for (const char* word : {"get", "set", "subscribe", "unsubscribe", "publish"})
        for (const char* body : bodies)
            ExpectReadsAsTheJsonReader(word, body);
}

// No expected entries are listed: the JSON reader's answer is the reference for whatever body the
// pieces make, valid or not.
TEST(MultiPlainRequest, ReadsGeneratedBodiesAsTheJsonReader)
{
    // Bodies put together from the pieces both readers tell apart, in a
    // fixed sequence (the seed is part of the test).
    const std::vector<std::string> paths = {"/Dev/Gain", "Dev/Gain", "/", "", "/Dev/", "/Dev/.min", "a",
                                            "/a//b", "//a", "/a/b/c/d", "/a b", "/a:b", "\\\\a", "/a\\\"b",
                                            "/\xc3\xa9", "/a\\u0000b", ".", "/.kind"};
    // Pieces are pasted between quotes without escaping, so they must already be JSON text. The
    // last one reaches the body as x\ty, in which JSON reads a tab.
    const std::vector<std::string> formats = {"string", "number", "norm", "variant", "", "default", "norm(3)",
                                              "String", "x\\ty"};
    const std::vector<std::string> blanks = {"", " ", "\t", "\r\n", "  "};
    // Each piece starts with a comma because it follows at least one member. Three of the seven
    // are empty, so about three bodies in seven get no extra member. The last repeats the path, or
    // supplies it when the body has only a format.
    const std::vector<std::string> extras = {"", "", "", ",\"value\":1", ",\"other\":\"x\"", ",\"error\":\"e\"",
                                             ",\"path\":\"/z\""};
    // The engine's numbers are fixed by the standard, but how the distribution maps them is left
    // to the library, so another standard library may produce other bodies from this seed.
    std::mt19937 random(20240611);
    // Captures the engine by reference so that each call advances the one sequence. The list must
    // not be empty, since size() - 1 would wrap around. The explicit return type avoids copying
    // the string.
    auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    const char* const words[] = {"get", "set", "subscribe", "unsubscribe", "publish"};
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "\"path\"" + pick(blanks) + ":" + pick(blanks) + "\"" + pick(paths) + "\"";
        const std::string format = "\"format\"" + pick(blanks) + ":" + pick(blanks) + "\"" + pick(formats) + "\"";
        std::string members;
        // Four shapes: path alone, path then format, format then path, and format alone, which
        // leaves the path missing unless an extra adds it.
        switch (random() % 4) {
        case 0: members = path; break;
        case 1: members = path + pick(blanks) + "," + pick(blanks) + format; break;
        case 2: members = format + "," + path; break;
        default: members = format; break;
        }
        // Blanks may also follow the closing brace, so both readers must agree on what may stand
        // after the object.
        const std::string body = "{" + pick(blanks) + members + pick(extras) + pick(blanks) + "}" + pick(blanks);
        // The helper prints word and body on a failure, so a failing case can be copied into the
        // fixed list above.
        ExpectReadsAsTheJsonReader(words[random() % 5], body);
    }
}

} // namespace
