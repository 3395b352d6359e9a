/*
 * Checks the containers in two layers: first ContainerFormatValue, which keeps values by name,
 * then ObjectParamContainer, which keeps lists of those by object path. JSON input goes through
 * the ParseJson helper, and JSON output is compared as the exact text from JsonFormat::Write, so
 * member order and left-out members count as well. Each test builds its own containers and shares
 * no state with the others.
 */
#include "messages/JsonFormat.h"
#include "messages/ObjectParamContainer.h"

#include <gtest/gtest.h>

using Quintrel::ContainerFormatValue;
using Quintrel::FormatValuePair;
using Quintrel::ObjectParamContainer;

namespace {

// A parse failure is reported with the text but does not stop the test, because EXPECT_TRUE is not
// fatal; the caller then goes on with whatever root holds.
Json::Value ParseJson(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
    return root;
}

// Covers the AddContainer overloads together: names come back sorted, while the values of one name
// keep the order in which they were added.
TEST(ContainerFormatValue, AddsPairsByNameInOrder)
{
    ContainerFormatValue c;
    c.AddContainer("gain", std::string("0.5"), "norm", false, false);
    // With a null format the pair is expected to carry "variant", as checked below.
    c.AddContainer("gain", "x", nullptr, true, true);
    c.AddContainer("alpha", Json::Value(3), "number", false, false);
    c.AddContainer("beta", "string", 2u, false);

    EXPECT_EQ(c.GetContainerNames(), (std::vector<std::string>{"alpha", "beta", "gain"}));
    const auto* gain = c.GetContainer("gain");
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->size(), 2u);
    EXPECT_EQ((*gain)[0].format, "norm");
    // jsoncpp's asDouble throws on a string, so this passes only if the text "0.5" was stored as a
    // number under "norm".
    EXPECT_DOUBLE_EQ((*gain)[0].value.asDouble(), 0.5);
    EXPECT_EQ((*gain)[1].format, "variant");
    EXPECT_EQ((*gain)[1].value.asString(), "x");
    EXPECT_TRUE((*gain)[1].isFlags);
    EXPECT_TRUE((*gain)[1].noFormat);
    EXPECT_EQ(c.GetContainer("alpha")->front().type, "");
    EXPECT_TRUE(c.GetContainer("beta")->front().isFlags);
    // asString gives an empty text for a null value too, so this line accepts either.
    EXPECT_EQ(c.GetContainer("beta")->front().value.asString(), "");
    EXPECT_EQ(c.GetContainer("none"), nullptr);

    c.RemoveContainer("alpha");
    // Removing a name that is not there must leave the others alone.
    c.RemoveContainer("absent");
    EXPECT_EQ(c.GetContainerNames(), (std::vector<std::string>{"beta", "gain"}));
}

// An error lands on the first pair whose name and format both match exactly. "Norm" differs from
// "norm" by case and an unknown name has no pair, so neither call may change anything.
TEST(ContainerFormatValue, SetErrorNeedsAnExactFormat)
{
    ContainerFormatValue c;
    c.AddContainer("gain", std::string("1"), "norm", false, false);
    c.AddContainer("gain", std::string("2"), "norm", false, false);
    c.SetError("gain", "Norm", "nope");
    c.SetError("other", "norm", "nope");
    EXPECT_EQ((*c.GetContainer("gain"))[0].error, "");
    c.SetError("gain", "norm", "bad");
    EXPECT_EQ((*c.GetContainer("gain"))[0].error, "bad");
    // The second pair has the same name and format, yet stays without an error: one call marks one
    // pair.
    EXPECT_EQ((*c.GetContainer("gain"))[1].error, "");
}

// Renaming must carry over the whole list of values, with their order and their noFormat flags,
// and applies only when the container holds exactly one name.
TEST(ContainerFormatValue, RenameMovesTheValuesOfTheOnlyName)
{
    ContainerFormatValue one;
    one.AddContainer("gain", std::string("1"), "norm", false, false);
    one.AddContainer("gain", std::string("2"), "string", false, true);
    one.Rename("level");
    EXPECT_EQ(one.GetContainerNames(), (std::vector<std::string>{"level"}));
    ASSERT_EQ(one.GetContainer("level")->size(), 2u);
    EXPECT_EQ((*one.GetContainer("level"))[1].value.asString(), "2");
    EXPECT_TRUE((*one.GetContainer("level"))[1].noFormat);

    // With several names a new one could break their order: nothing changes.
    ContainerFormatValue two;
    two.AddContainer("a", std::string("1"), "norm", false, false);
    two.AddContainer("b", std::string("2"), "norm", false, false);
    two.Rename("z");
    EXPECT_EQ(two.GetContainerNames(), (std::vector<std::string>{"a", "b"}));
    // An empty container has no name to change, and the call must not create one.
    ContainerFormatValue none;
    none.Rename("z");
    EXPECT_TRUE(none.GetContainerNames().empty());
}

// Values given as (name, value text); the result is each name with the texts
// of its values, in the container's order.
TEST(ContainerFormatValue, AddAllSortsNamesAndKeepsEachNamesOrder)
{
    using Named = std::vector<std::pair<std::string, std::string>>;
    // `held` is in the container before the call, `added` goes in through one AddAll, and `what`
    // labels the failure message.
    struct Case {
        const char* what;
        Named held;
        Named added;
        Named expected;
    };
    // The rule behind the expected lists: names ascend, and within a name the held values come
    // before the added ones. In the third case "b" holds h1 and gains 5, so it reads h1, 5,
    // although 5 was the last value added. The cases mix descending, repeated and ascending input,
    // into empty and filled containers.
    const Case cases[] = {
        {"descending into empty", {}, {{"c", "1"}, {"b", "2"}, {"a", "3"}}, {{"a", "3"}, {"b", "2"}, {"c", "1"}}},
        {"one name many times", {}, {{"g", "1"}, {"a", "x"}, {"g", "2"}, {"g", "3"}},
         {{"a", "x"}, {"g", "1"}, {"g", "2"}, {"g", "3"}}},
        {"between and after the held names",
         {{"b", "h1"}, {"d", "h2"}},
         {{"e", "1"}, {"d", "2"}, {"a", "3"}, {"c", "4"}, {"b", "5"}},
         {{"a", "3"}, {"b", "h1"}, {"b", "5"}, {"c", "4"}, {"d", "h2"}, {"d", "2"}, {"e", "1"}}},
        {"nothing added", {{"x", "1"}}, {}, {{"x", "1"}}},
        {"one name into empty", {}, {{"name", "1"}}, {{"name", "1"}}},
        {"ascending with repeats into empty", {}, {{"a", "1"}, {"a", "2"}, {"b", "3"}},
         {{"a", "1"}, {"a", "2"}, {"b", "3"}}},
        {"ascending between the held names",
         {{"b", "h1"}, {"d", "h2"}},
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "4"}},
         {{"a", "1"}, {"b", "h1"}, {"b", "2"}, {"c", "3"}, {"d", "h2"}, {"e", "4"}}},
    };
    for (const Case& c : cases) {
        ContainerFormatValue values;
        // The held values go in one at a time through AddContainer, so the result also shows that
        // both ways of adding agree on the order.
        for (const auto& [name, text] : c.held)
            values.AddContainer(name, text, "string", false, false);
        std::vector<ContainerFormatValue::NamedPair> named;
        for (const auto& [name, text] : c.added)
            named.emplace_back(name, FormatValuePair("string", text, false));
        values.AddAll(std::move(named));
        // Flattened to one (name, text) entry per value, so a wrong name order and a wrong value
        // order both show up in a single comparison.
        Named got;
        for (const auto& [name, pairs] : values.Entries())
            for (const FormatValuePair& pair : pairs)
                got.emplace_back(name, pair.value.asString());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The text lists names in ascending order, not in the order added, and an empty value still prints
// its format, as in "string: ". The copy is taken after SetObject, so the flag has to travel with
// it.
TEST(ContainerFormatValue, ToStringAndObjectFlagSurviveCopies)
{
    ContainerFormatValue c;
    c.AddContainer("b", std::string("on"), "variant", false, false);
    c.AddContainer("a", std::string("1"), "norm", false, false);
    c.AddContainer("a", std::string(), "string", false, false);
    c.SetObject(true);
    ContainerFormatValue copy = c;
    EXPECT_TRUE(copy.IsObject());
    EXPECT_EQ(copy.ToString(),
              "\n\tContainer Path: a Values: [norm: 1 string: ]\n\tContainer Path: b Values: [variant: on]");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct FromJsonCase {
    const char* name;
    const char* json;
    bool ok;
    const char* backAsJson; // ToJson of what was read
};

class ObjectParamFromJson : public ::testing::TestWithParam<FromJsonCase> {};

// The container is written back even when reading fails, which pins down what a refused input
// leaves behind: "null" if nothing was read, else the elements before the bad one.
TEST_P(ObjectParamFromJson, ReadsAndWritesBack)
{
    const FromJsonCase& c = GetParam();
    ObjectParamContainer container;
    EXPECT_EQ(container.FromJson(ParseJson(c.json)), c.ok);
    EXPECT_EQ(Quintrel::JsonFormat::Write(container.ToJson()), c.backAsJson);
}

// Missing and null values both come back as an empty text. In "sortedPaths" the input has "/b"
// first, but the map puts "/a" first in the output. In "secondNotObject" reading stops at "x", so
// "/c/d" is not reached although it is well formed.
INSTANTIATE_TEST_SUITE_P(
    Golden, ObjectParamFromJson,
    ::testing::Values(
        FromJsonCase{"object", R"({"path":"/Zone1/Gain","value":0.5,"format":"norm"})", true,
                     R"([{"format":"norm","path":"/Zone1/Gain","value":0.5}])"},
        FromJsonCase{"trimmed", R"({"path":"  /Zone1/Gain  ","value":"x"})", true,
                     R"([{"format":"","path":"/Zone1/Gain","value":"x"}])"},
        FromJsonCase{"backslashes", R"({"path":"\\Zone1\\Gain","value":1})", true,
                     R"([{"format":"","path":"/Zone1/Gain","value":1}])"},
        FromJsonCase{"belowRoot", R"({"path":"/Gain","value":1})", true,
                     R"([{"format":"","path":"/Gain","value":1}])"},
        FromJsonCase{"noValue", R"({"path":"/a/b","format":"norm"})", true,
                     R"([{"format":"norm","path":"/a/b","value":""}])"},
        FromJsonCase{"nullValue", R"({"path":"/a/b","value":null})", true,
                     R"([{"format":"","path":"/a/b","value":""}])"},
        FromJsonCase{"sortedPaths", R"([{"path":"/b/x","value":1},{"path":"/a/y","value":2}])", true,
                     R"([{"format":"","path":"/a/y","value":2},{"format":"","path":"/b/x","value":1}])"},
        FromJsonCase{"pathNotString", R"({"path":5,"value":1})", false, "null"},
        FromJsonCase{"formatNotText", R"({"path":"/a/b","format":[1],"value":1})", true,
                     R"([{"format":"","path":"/a/b","value":1}])"},
        FromJsonCase{"secondNotObject", R"([{"path":"/a/b","value":1},"x",{"path":"/c/d"}])", false,
                     R"([{"format":"","path":"/a/b","value":1}])"},
        FromJsonCase{"emptyArray", "[]", true, "null"}, FromJsonCase{"string", "\"x\"", false, "null"}),
    [](const ::testing::TestParamInfo<FromJsonCase>& info) { return info.param.name; });

// The default format fills in only where "format" is missing: a format
// given, even a null one, is kept as it reads.
TEST(ObjectParamContainer, DefaultFormatOnlyWhereNoneIsGiven)
{
    // All three paths share the object path "/a". Each element becomes a container of its own in
    // that one list, so the output follows the input order.
    ObjectParamContainer container;
    EXPECT_TRUE(container.FromJson(
        ParseJson(R"([{"path":"/a/b"},{"path":"/a/c","format":"norm"},{"path":"/a/d","format":null}])"), "variant"));
    EXPECT_EQ(Quintrel::JsonFormat::Write(container.ToJson()), R"([{"format":"variant","path":"/a/b","value":""},)"
                                           R"({"format":"norm","path":"/a/c","value":""},)"
                                           R"({"format":"","path":"/a/d","value":""}])");
}

// A list is made once per path, whether the path comes after the last one
// or before it, and found again after.
TEST(ObjectParamContainer, ListForMakesEachPathsListOnce)
{
    ObjectParamContainer c;
    ContainerFormatValue entry;
    entry.AddContainer("x", std::string("1"), "norm", false, false);
    c.AddContainers("/b", entry);
    // "/b" already exists through AddContainers, so the first step must find it. "/c" and "/c/d"
    // go in at the end of the map, "/a" and "/b/z" before its last key, where the end hint does
    // not fit.
    const std::vector<std::pair<std::string, bool>> steps = {
        {"/b", false}, {"/c", true}, {"/c/d", true}, {"/a", true}, {"/c", false}, {"/b/z", true}, {"/a", false}};
    for (const auto& [path, expectMade] : steps) {
        // Started as the opposite of the expected answer, so a call that forgets to set it fails
        // the check.
        bool made = !expectMade;
        ObjectParamContainer::Containers& list = c.ListFor(path, made);
        EXPECT_EQ(made, expectMade) << path;
        // Comparing addresses shows that ListFor returns the stored list itself and not a second
        // one for the same path.
        EXPECT_EQ(&list, c.GetContainers(path)) << path;
    }
    EXPECT_EQ(c.GetContainerNames(), (std::vector<std::string>{"/a", "/b", "/b/z", "/c", "/c/d"}));
    // The entry added before the steps is still there: finding a list must not clear it.
    EXPECT_EQ(c.GetContainers("/b")->size(), 1u);
    EXPECT_TRUE(c.GetContainers("/c")->empty());
}

// The path is cut at its last separator, so the container sits under "/Zone1" and its pair under
// "Gain".
TEST(ObjectParamContainer, FromJsonSplitsObjectPathAndName)
{
    ObjectParamContainer c(ParseJson(R"({"path":"/Zone1/Gain","value":0.5,"format":"norm"})"));
    EXPECT_EQ(c.GetContainerNames(), std::vector<std::string>{"/Zone1"});
    const auto* containers = c.GetContainers("/Zone1");
    ASSERT_NE(containers, nullptr);
    ASSERT_EQ(containers->size(), 1u);
    const auto* pairs = containers->front().GetContainer("Gain");
    ASSERT_NE(pairs, nullptr);
    ASSERT_EQ(pairs->size(), 1u);
    EXPECT_EQ(pairs->front().format, "norm");
    EXPECT_EQ(pairs->front().type, "");
    EXPECT_DOUBLE_EQ(pairs->front().value.asDouble(), 0.5);

    // Without a separator the whole text serves as the object path, and the value is filed under
    // the empty name.
    ObjectParamContainer bare(ParseJson(R"({"path":"Gain","value":1})"));
    ASSERT_NE(bare.GetContainers("Gain"), nullptr);
    EXPECT_NE(bare.GetContainers("Gain")->front().GetContainer(""), nullptr);
}

TEST(ObjectParamContainer, ToJsonWritesErrorsFormatsAndValues)
{
    // The pairs cover the choices ToJson makes: "gain" has an error and loses its value, "mute"
    // has noFormat set and so no "format", and "name" (null) and "empty" (an empty object) are
    // written without "value".
    ContainerFormatValue c;
    c.AddContainer("gain", std::string("0.5"), "norm", false, false);
    c.AddContainer("mute", std::string("true"), "variant", false, true);
    c.AddContainer("name", Json::Value(), "string", false, false);
    c.AddContainer("empty", Json::Value(Json::objectValue), "variant", false, false);
    c.SetError("gain", "norm", "out of range");

    ObjectParamContainer out;
    out.AddContainers("/zone", c);
    // The same container under three object paths shows the joining rule: "/zone" gets a slash
    // before the name, "obj:" and the empty path do not.
    out.AddContainers("obj:", c);
    out.AddContainers("", c);
    ContainerFormatValue slash;
    // Both parts hold backslashes. The name starts with one, so no slash is added, and "/a\b" with
    // "\x" is written as "/a/b/x".
    slash.AddContainer("\\x", std::string("1"), "variant", false, true);
    out.AddContainers("/a\\b", slash);

    // Objects follow key order: the empty path, "/a\b", "/zone", then "obj:", since "/" sorts
    // before letters. Inside a container the names ascend.
    EXPECT_EQ(Quintrel::JsonFormat::Write(out.ToJson()),
              "["
              R"({"format":"variant","path":"empty"},)"
              R"({"error":"out of range","format":"norm","path":"gain"},)"
              R"({"path":"mute","value":"true"},)"
              R"({"format":"string","path":"name"},)"
              R"({"path":"/a/b/x","value":"1"},)"
              R"({"format":"variant","path":"/zone/empty"},)"
              R"({"error":"out of range","format":"norm","path":"/zone/gain"},)"
              R"({"path":"/zone/mute","value":"true"},)"
              R"({"format":"string","path":"/zone/name"},)"
              R"({"format":"variant","path":"obj:empty"},)"
              R"({"error":"out of range","format":"norm","path":"obj:gain"},)"
              R"({"path":"obj:mute","value":"true"},)"
              R"({"format":"string","path":"obj:name"})"
              "]");
    EXPECT_TRUE(ObjectParamContainer().ToJson().isNull());
}

TEST(ObjectParamContainer, ToStringListsObjectPaths)
{
    // "/a" is added twice, after "/b". It prints first, under a single heading, with one line for
    // each of its two containers.
    ContainerFormatValue c;
    c.AddContainer("gain", std::string("0.5"), "norm", false, false);
    ObjectParamContainer out;
    out.AddContainers("/b", c);
    out.AddContainers("/a", c);
    out.AddContainers("/a", c);
    EXPECT_EQ(out.ToString(), "Obj/Param Path: /a\n\tContainer Path: gain Values: [norm: 0.5]"
                              "\n\tContainer Path: gain Values: [norm: 0.5]"
                              "Obj/Param Path: /b\n\tContainer Path: gain Values: [norm: 0.5]");
    // The copy has both containers of "/a", so copying takes the full lists along.
    ObjectParamContainer copy = out;
    EXPECT_EQ(copy.GetContainers("/a")->size(), 2u);
}

// The text goes to logs: the value of a parameter whose name marks a secret
// shows as "***", an error as it is.
TEST(ObjectParamContainer, ToStringHidesTheValuesOfSecretParameters)
{
    // Two names mark a secret, one in mixed case and one in lower case, with and without a given
    // format; "label" is the control whose value must stay readable. The format is printed in all
    // three.
    ContainerFormatValue c;
    c.AddContainer("WifiPassword", std::string("Wifi-Marker-Value"), "string", false, false);
    c.AddContainer("apikey", std::string("Key-Marker-Value"), nullptr, false, false);
    c.AddContainer("label", std::string("shown"), "string", false, false);
    ObjectParamContainer out;
    out.AddContainers("/configuration/network/wifi", c);
    EXPECT_EQ(out.ToString(), "Obj/Param Path: /configuration/network/wifi"
                              "\n\tContainer Path: WifiPassword Values: [string: ***]"
                              "\n\tContainer Path: apikey Values: [variant: ***]"
                              "\n\tContainer Path: label Values: [string: shown]");
}

} // namespace
