// Listings and the multi get and set over a container.

#include "device/JsonModel.h"
#include "messages/JsonFormat.h"
#include "messages/ObjectParamContainer.h"
#include "protocol/device/testsupport/JsonModelTestAccess.h"
#include "messages/ScopedLogCapture.h"
#include "protocol/device/testsupport/RecordingSubscriptionService.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

using Access = JsonModelTestAccess;
using Paths = std::vector<std::string>;

// Each test that uses this text builds its own store from it, so a write in one test cannot reach
// another. Listing tests compare paths, and container tests send a request through the multi get
// or set and compare the flattened result. The members cover the kinds the walk tells apart:
// parameters, objects, an array, texts, a bare number and an object without ".kind". Several
// expectations are complete lists, so a member added at the root or under "a" changes them.
const char* kDocument = R"({
    "B": {".kind": "param", ".type": "integer", ".value": 1},
    "a": {".kind": "obj",
          "x": {".kind": "param", ".type": "integer", ".max": 10, ".value": 2},
          ".hidden": {".kind": "param", ".value": "h"},
          ".other": {".kind": "obj"},
          "Sub": {".kind": "obj", "y": {".kind": "param", ".type": "boolean", ".value": true}},
          "Arr": {".kind": "array", ".size": 1, ".prototype": {".kind": "param", ".value": 0}},
          "t1": "text one", "t2": "text two",
          "n": 5},
    "NoKind": {"z": {".kind": "param", ".type": "float", ".min": -1, ".max": 1, ".value": "0x1p-1"}},
    "L": {".kind": "param", ".type": "integer", ".flags": ["lock"], ".value": 3},
    "W": {".kind": "param", ".type": "integer", ".access": "wo", ".value": 3},
    "R": {".kind": "param", ".type": "integer", ".access": "ro", ".value": 3},
    "F": {".kind": "param", ".type": "string", ".value": ["a", "b"]},
    "E": {".kind": "obj"}
})";

// Every pair of the container as one line:
// object|name|format|value|type|error|readable|isflags|isobject
std::vector<std::string> Flatten(const ObjectParamContainer& c)
{
    // Lines follow the container's own order and repeated entries stay separate lines, so a test
    // can check order and duplicates too. In "/|B|variant|1|integer||r|-|-" the empty field after
    // the type is the error. A "w" means only that hasValue is false, which a locked parameter and
    // a write-only one both give.
    std::vector<std::string> out;
    for (const std::string& object : c.GetContainerNames())
        for (const ContainerFormatValue& entry : *c.GetContainers(object))
            for (const std::string& name : entry.GetContainerNames())
                for (const FormatValuePair& p : *entry.GetContainer(name))
                    out.push_back(object + "|" + name + "|" + p.format + "|" + JsonFormat::WriteParameterValue(p.value) +
                                  "|" + p.type + "|" + p.error + "|" + (p.hasValue ? "r" : "w") + "|" +
                                  (p.isFlags ? "f" : "-") + "|" + (entry.IsObject() ? "o" : "-"));
    return out;
}

// Each item becomes an entry of its own, even when several name the same object. Two items for
// "/a" and "x" therefore stay two entries, each with its own value and outcome.
ObjectParamContainer Request(const std::vector<std::tuple<std::string, std::string, std::string, Json::Value>>& items)
{
    ObjectParamContainer c;
    for (const auto& [object, name, format, value] : items) {
        ContainerFormatValue entry;
        entry.AddContainer(name, value, format.c_str(), false, false);
        c.AddContainers(object, entry);
    }
    return c;
}

TEST(JsonModelListing, ImmediateChildren)
{
    JsonModel m{std::string(kDocument)};
    // ".hidden" is listed because a leading "." is let through for a parameter, while ".other" is
    // an object and is dropped. The texts and the number have no kind that this listing takes.
    EXPECT_EQ(Access::Immediate(m, "/a"), (Paths{"/a/.hidden", "/a/Arr", "/a/Sub", "/a/x"}));
    EXPECT_EQ(m.GetDescriptorForPath("/a", 0), (Paths{"/a/.hidden", "/a/Arr", "/a/Sub", "/a/x"}));
    // Children in byte order of their names: "B" before "a".
    EXPECT_EQ(m.GetDescriptorForPath("/", 0), (Paths{"/B", "/E", "/F", "/L", "/R", "/W", "/a"}));
    // All members of B are its own attributes, and none of them is a parameter, so nothing is left
    // to list.
    EXPECT_TRUE(m.GetDescriptorForPath("/B", 0).empty());
    EXPECT_TRUE(m.GetDescriptorForPath("/missing", 0).empty());
    // The null check comes before the path is turned into a std::string, which must not be built
    // from a null pointer.
    EXPECT_TRUE(m.GetDescriptorForPath(nullptr, 0).empty());
}

TEST(JsonModelListing, RecursiveChildren)
{
    // Unlike the immediate listing, the walk passes over every name that starts with ".", so
    // "/a/.hidden" does not appear below although it is a parameter.
    JsonModel m{std::string(kDocument)};
    // Arrays are listed, not entered; each text member lists its object once.
    EXPECT_EQ(Access::Children(m, "/a"), (Paths{"/a/Arr", "/a/Sub/y", "/a", "/a", "/a/x"}));
    // E is entered but has no members to give. NoKind has no kind and is skipped whole, so its
    // parameter z is not listed either.
    EXPECT_EQ(m.GetDescriptorForPath("/", 1),
              (Paths{"/B", "/F", "/L", "/R", "/W", "/a/Arr", "/a/Sub/y", "/a", "/a", "/a/x"}));
    // A number is not an object, so the walk returns before it looks for members.
    EXPECT_TRUE(Access::Children(m, "/a/n").empty());
}

TEST(JsonModelListing, OddKindsListNothingAndRaiseNothing)
{
    ScopedLogCapture log;
    // A ".kind" that is a list or an object must count as no kind at all. If it counted as a text,
    // the recursive listing would name "/o" once for each such member.
    JsonModel m(std::string(R"({"o": {".kind": "obj", "k": {".kind": ["param"]}, "m": {".kind": {"a": 1}}}})"));
    EXPECT_TRUE(m.GetDescriptorForPath("/o", 1).empty());
    EXPECT_TRUE(m.GetDescriptorForPath("/o", 0).empty());
}

TEST(JsonModelMultiGet, RecursiveGetOfTheRoot)
{
    JsonModel m{std::string(kDocument)};
    ObjectParamContainer c = Request({{"/", "/", "variant", Json::Value()}});
    // Only the "/" list was requested. Children of the root are appended to it and answered after
    // the walk, while those in the new lists "/a" and "/a/Sub" are answered as they are reached.
    // The "/" entry itself is neither removed nor answered, so it keeps its null value and empty
    // type. L is read but loses hasValue through its lock flag. W is refused and keeps the empty
    // text and the type "string" it started with. The "o" mark depends on the parent: the root has
    // no ".kind", "/a" is an object.
    m.GetObjectsParameters(c, true);
    EXPECT_EQ(Flatten(c), (std::vector<std::string>{
                              "/|/|variant|null|||r|-|-",
                              "/|B|variant|1|integer||r|-|-",
                              "/|F|variant|[\"a\",\"b\"]|string||r|-|-",
                              "/|L|variant|3|integer||w|-|-",
                              "/|R|variant|3|integer||r|-|-",
                              "/|W|variant|\"\"|string||w|-|-",
                              // A text member stands for its object, read as a parameter.
                              "/|a|variant|\"\"|string||r|-|-",
                              "/|a|variant|\"\"|string||r|-|-",
                              "/a|Arr|variant|\"\"|string||r|-|o",
                              "/a|x|variant|2|integer||r|-|o",
                              "/a/Sub|y|variant|true|boolean||r|-|o",
                          }));
}

// Member names that sort before "." (a blank, "+", "-") come ahead of a
// node's attributes: the kind and the value are still found behind them.
TEST(JsonModelMultiGet, NamesBeforeTheAttributesDoNotHideThem)
{
    // Members come in byte order: blank is 0x20, "+" 0x2B, "-" 0x2D and "." 0x2E. A search for
    // attributes that stopped at the first name without a leading "." would find no kind for "-d"
    // or "z", and "-f" would never be reached.
    JsonModel m(std::string(R"({
        "o": {" a": {".kind": "param", ".type": "integer", ".value": 1},
              "+b": {".kind": "param", ".type": "boolean", ".value": true, "-c": 5},
              ".kind": "obj",
              "-d": {"-e": 1, ".kind": "param", ".type": "float", ".min": 0, ".max": 2, ".value": "0x1p+0"},
              "z": {"-f": {".kind": "param", ".value": "below"}, ".kind": "obj"}}})"));
    ObjectParamContainer c = Request({{"/", "/", "variant", Json::Value()}});
    // The parameter "-d" is of type float, yet its reply says "integer": the type word is taken
    // from the value read, and 1.0 is a whole number that passes isInt.
    m.GetObjectsParameters(c, true);
    EXPECT_EQ(Flatten(c), (std::vector<std::string>{
                              "/|/|variant|null|||r|-|-",
                              "/o| a|variant|1|integer||r|-|o",
                              "/o|+b|variant|true|boolean||r|-|o",
                              "/o|-d|variant|1|integer||r|-|o",
                              "/o/z|-f|variant|\"below\"|string||r|-|o",
                          }));
    std::string text;
    // With ".min" 0 and ".max" 2, the value 1 lies halfway, so the norm format gives 0.5.
    EXPECT_EQ(m.GetValueForPath("/o/-d", "norm", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "0.5");
    // "z" has "-f" ahead of its ".kind" and must still be seen as an object, or the walk would not
    // enter it.
    EXPECT_EQ(Access::Kind(m.GetRoot()["o"]["z"]), JsonModel::OBJECT);
}

TEST(JsonModelMultiGet, TwoFormatsGiveTwoPairsPerParameter)
{
    JsonModel m{std::string(kDocument)};
    ObjectParamContainer c;
    ContainerFormatValue entry;
    // The two pairs under one name become the shape for each child of Sub, so y is answered once
    // as "string" and once as "norm". Sub itself is then removed from the entry, because the walk
    // reached a child.
    entry.AddContainer("Sub", Json::Value(), "string", false, false);
    entry.AddContainer("Sub", Json::Value(), "norm", false, false);
    // x has no members to walk, so it stays in the request's own entry and is read there. With
    // ".max" 10 and no ".min", the value 2 gives 0.2. Its entry carries no "o", since only entries
    // appended by the walk are marked.
    entry.AddContainer("x", Json::Value(), "norm", false, false);
    c.AddContainers("/a", entry);
    m.GetObjectsParameters(c, true);
    EXPECT_EQ(Flatten(c), (std::vector<std::string>{
                              "/a|x|norm|0.20000000000000001|float||r|-|-",
                              "/a/Sub|y|string|true|boolean||r|-|o",
                              "/a/Sub|y|norm|1|integer||r|-|o",
                          }));
}

TEST(JsonModelMultiGet, EntriesWithoutChildrenAreReadAsParameters)
{
    JsonModel m{std::string(kDocument)};
    ObjectParamContainer c = Request({{"/", "E", "variant", Json::Value()},
                                      {"/", "Missing", "variant", Json::Value()},
                                      {"/", "B", "bogus", Json::Value()},
                                      {"/NoKind", "z", "string", Json::Value()},
                                      {"/a", ".hidden", "variant", Json::Value()}});
    // None of the requested nodes has a member the walk would visit, so the recursion appends
    // nothing and every entry is answered by its path.
    m.GetObjectsParameters(c, true);
    const auto lines = Flatten(c);
    // E is read without an error but yields no value, so the pair stays null. "string" is the type
    // word for whatever is neither a boolean nor a number.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/|E|variant|null|string||r|-|-"), lines.end());
    // On an error only the error text is filled in; the value and the empty type stay as
    // requested.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/|Missing|variant|null||Invalid Path|r|-|-"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/|B|bogus|null||Invalid Format|r|-|-"), lines.end());
    // Children of an object without ".kind" are not marked as object entries.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/NoKind|z|string|\"0x1p-1\"|string||r|-|-"), lines.end());
    // Only the walk passes over names with a leading "."; a request that names ".hidden" directly
    // reads it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/a|.hidden|variant|\"h\"|string||r|-|-"), lines.end());
}

TEST(JsonModelMultiSet, WritesAndReadsBack)
{
    JsonModel m{std::string(kDocument)};
    RecordingSubscriptionService handler;
    m.SetStorageEventHandler(&handler);
    // The items cover the outcomes of a set: a value written and read back, one refused as
    // read-only, locked, invalid or without a path, and one written but not readable. Both items
    // for x lie in the same list and are handled in this order.
    ObjectParamContainer c = Request({{"/a", "x", "variant", Json::Value(7)},
                                      {"/NoKind", "z", "variant", Json::Value(0.25)},
                                      {"/", "R", "variant", Json::Value(4)},
                                      {"/", "L", "variant", Json::Value(4)},
                                      {"/", "W", "variant", Json::Value(4)},
                                      {"/", "B", "variant", Json::Value("x")},
                                      {"/", "Missing", "variant", Json::Value(1)},
                                      {"/a", "x", "norm", Json::Value(Json::arrayValue)},
                                      {"/a/Sub", "y", "variant", Json::Value(false)}});
    m.SetObjectsParameters(c);
    const auto lines = Flatten(c);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The reply carries the value read back, not the value sent.
    EXPECT_TRUE(has("/NoKind|z|variant|0.25|float||r|-|-"));
    EXPECT_TRUE(has("/a|x|variant|7|integer||r|-|-"));
    // The 4 is the value sent: after a refused set nothing is read back, so the pair keeps it and
    // gets an error beside it.
    EXPECT_TRUE(has("/|R|variant|4||Path Readonly|r|-|-"));
    // A locked path gives no error text, only hasValue false. This line looks just like the one
    // for W, although W was written and L was not; the checks on the root below tell them apart.
    EXPECT_TRUE(has("/|L|variant|4|||w|-|-"));
    EXPECT_TRUE(has("/|W|variant|4|||w|-|-"));
    EXPECT_TRUE(has("/|B|variant|\"x\"||Value Out Of Range/Invalid Value|r|-|-"));
    EXPECT_TRUE(has("/|Missing|variant|1||Invalid Path|r|-|-"));
    // A list cannot be a value: the pair says so and the walk goes on.
    EXPECT_TRUE(has("/a|x|norm|[]||Value Out Of Range/Invalid Value|r|-|-"));
    EXPECT_TRUE(has("/a/Sub|y|variant|false|boolean||r|-|-"));

    // Still 7, because the later item with the empty list is turned away before the store is asked
    // to set anything.
    EXPECT_EQ(m.GetRoot()["a"]["x"][".value"].asInt(), 7);
    // The write went through; only reading it back was refused.
    EXPECT_EQ(m.GetRoot()["W"][".value"].asInt(), 4);
    EXPECT_EQ(m.GetRoot()["R"][".value"].asInt(), 3);
    EXPECT_EQ(m.GetRoot()["L"][".value"].asInt(), 3);
    // Reports for x, z and y; none for the write-only W.
    EXPECT_EQ(handler.reports.size(), 3u);
}

TEST(JsonModelAddObject, InsertedObjectsAreListed)
{
    JsonModel m{std::string(kDocument)};
    // E starts without children, so the listing below can show only what was inserted. The new
    // object needs its ".kind", since a member without a kind is not listed.
    m.AddObjectToPath("/E", "New", R"({".kind": "param", ".type": "integer", ".value": 9})");
    EXPECT_EQ(m.GetDescriptorForPath("/E", 0), (Paths{"/E/New"}));
    std::string text;
    EXPECT_EQ(m.GetValueForPath("/E/New", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "9");
}

} // namespace
} // namespace Quintrel

namespace Quintrel {
namespace {

TEST(JsonModelMultiGet, ListValuedAttributesAreMarkedAsFlags)
{
    JsonModel m(std::string(R"({"P": {".kind": "param", ".type": "integer", ".value": 1, ".scale": [1, 2],
                                ".steps": [5, 10], ".enums": ["a"]}})"));
    // All three pairs start with isFlags false, so an "f" in the result can only come from the
    // get.
    ObjectParamContainer c = Request({{"/P", ".scale", "variant", Json::Value()},
                                      {"/P", ".steps", "variant", Json::Value()},
                                      {"/P", ".enums", "variant", Json::Value()}});
    m.GetObjectsParameters(c, false);
    const auto lines = Flatten(c);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // ".steps" is an ordinary attribute whose node is a list, so the pair is marked. Its type is
    // "string" because a list is neither a boolean nor a number.
    EXPECT_TRUE(has("/P|.steps|variant|[5,10]|string||r|f|-"));
    // ".scale" is exempt from the marking by name, although its node is a list too.
    EXPECT_TRUE(has("/P|.scale|variant|[1,2]|string||r|-|-"));
    // A path that ends in ".enums" or ".flags" counts as a list member, and isFlags is left as the
    // request had it.
    EXPECT_TRUE(has("/P|.enums|variant|[\"a\"]|string||r|-|-"));
}

// The recursion reads each parameter from the node it reached it by; that
// must be the node the entry's own path names, also where member names hold
// separators or ":" and where the base path takes the long way there.
TEST(JsonModelMultiGet, RecursiveGetReadsWhatEachPathNames)
{
    // The integer values 7 and 11 to 16 all differ, so a read from the wrong node shows up as a
    // wrong number. "a:b" and "s\t" (with a backslash) are not plain member names, so the walk
    // hands them on by path instead of by node. P is a parameter with a parameter below it: the
    // walk lists P without entering it, but a request that names P is expanded to q.
    const char* document = R"({
        "D": {".kind": "obj",
              "g": {".kind": "param", ".type": "float", ".min": 0, ".max": 4, ".value": "0x1p+0"},
              "e": {".kind": "param", ".type": "enum", ".enums": ["lo", "hi"], ".value": 1},
              "L": {".kind": "param", ".type": "integer", ".flags": ["lock"], ".value": 7},
              "A": {".kind": "param", ".type": "string", ".value": ["p", "q"]},
              "a:b": {".kind": "param", ".type": "integer", ".value": 11},
              "s\\t": {".kind": "param", ".type": "integer", ".value": 12},
              "P": {".kind": "param", ".type": "integer", ".value": 13,
                    "q": {".kind": "param", ".type": "boolean", ".value": true}},
              "O": {".kind": "obj", "x": {".kind": "param", ".type": "integer", ".value": 14}, "t": "text"}},
        "s": {"t": {".kind": "param", ".type": "integer", ".value": 15}},
        "a:b": {".kind": "param", ".type": "integer", ".value": 16}
    })";
    JsonModel m{std::string(document)};
    // Has to stay an aggregate with null defaults, so that a case may leave out the second
    // element.
    struct Case {
        const char* object;
        const char* name;
        // A second element of the same request, whose list the walk of the
        // first one may append to.
        const char* alsoObject = nullptr;
        const char* alsoName = nullptr;
    };
    // In the cases with a second element, the first walk appends to a list that was also
    // requested, and those entries wait for the final pass. For "/" with "/D" and "P", the "/D"
    // list has already grown when its turn comes, so the appended P is expanded to q as well. For
    // "D" with "/D/O" and "x", the requested x sits at index 0 with no recorded node and is read
    // by path, while the appended x behind it is read from its node.
    const Case cases[] = {{"/", "/"},       {"/", "D"},           {"/D", "O"},
                          {"/D/", "O"},     {"/D//", "O"},        {"/D", "P"},
                          {"/", "/", "/D", "g"}, {"/", "/", "/D", "P"}, {"/", "D", "/D/O", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " " + c.name + " " + (c.alsoObject ? c.alsoObject : "") + " " +
                     (c.alsoName ? c.alsoName : ""));
        ObjectParamContainer recursive;
        ContainerFormatValue request;
        request.AddContainer(c.name, Json::Value(), "variant", false, false);
        request.AddContainer(c.name, Json::Value(), "norm", false, false);
        recursive.AddContainers(c.object, request);
        if (c.alsoObject != nullptr) {
            ContainerFormatValue also;
            also.AddContainer(c.alsoName, Json::Value(), "variant", false, false);
            recursive.AddContainers(c.alsoObject, also);
        }
        m.GetObjectsParameters(recursive, true);
        size_t read = 0;
        for (const std::string& object : recursive.GetContainerNames()) {
            for (const ContainerFormatValue& entry : *recursive.GetContainers(object)) {
                for (const std::string& name : entry.GetContainerNames()) {
                    // The get does not answer the name "/", so there is nothing to compare.
                    if (name == "/")
                        continue;
                    ObjectParamContainer single;
                    ContainerFormatValue one;
                    // Made as the recursion makes its entries: type "string", empty text.
                    for (const FormatValuePair& pair : *entry.GetContainer(name)) {
                        // A read that does not succeed leaves the type as it was, so a pair that
                        // started differently from the recursion's would differ in the result
                        // without any wrong node.
                        one.AddContainer(name, Json::Value(""), pair.format.c_str(), false, false);
                        one.GetContainer(name)->back().type = "string";
                    }
                    single.AddContainers(object, one);
                    // Without recursion no nodes are recorded, so each pair is looked up by its
                    // path. That makes this result independent of the walk under test.
                    m.GetObjectsParameters(single, false);
                    ContainerFormatValue alone = (*single.GetContainers(object))[0];
                    // Only the walk sets the object mark, so it is copied over to keep it out of
                    // the comparison.
                    alone.SetObject(entry.IsObject());
                    ObjectParamContainer expected;
                    expected.AddContainers(object, alone);
                    ObjectParamContainer got;
                    // The whole entry is compared with a single name's result. This works because
                    // every entry here holds at most one name: the requests are made that way, and
                    // the recursion's shape has one name too.
                    got.AddContainers(object, entry);
                    EXPECT_EQ(Flatten(got), Flatten(expected)) << object << " " << name;
                    ++read;
                }
            }
        }
        // Without this, a get that returned no entries would pass, because the comparison would
        // never run.
        EXPECT_GT(read, 0u);
    }
}

} // namespace
} // namespace Quintrel
