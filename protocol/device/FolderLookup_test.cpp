/*
 * Checks both directions of FolderLookup: message entries grouped by object path become an
 * ObjectParamContainer tree, and a tree becomes entries of a worker message again. ReadSet turns a
 * JSON body into a message, BuildObjects fills the tree from its values, and Describe flattens the
 * tree into one line of text, so that order, marks and errors are compared in a single string. The
 * way back is checked on the parameters of the entries, and at the end by sending one body through
 * both directions.
 */
#include "services/FolderLookup.h"

#include "messages/JsonFormat.h"
#include "messages/ListFolder.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/ObjectParamContainer.h"
#include "device/testsupport/StoreFixture.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace Quintrel {
namespace {

using testing::ParseJson;

// Reads a request body into a "set" message, as the engine would.
MultiSetValue ReadSet(const std::string& body)
{
    MultiSetValue message(true);
    std::string error;
    // A failure is recorded but the function goes on, since the ASSERT macros cannot be used where
    // a value is returned.
    EXPECT_TRUE(message.FromNetworkFormat(true, body, error)) << error;
    return message;
}

// "name:format:value:error;" per pair, in tree order, with the marks the
// conversions set.
std::string Describe(const ObjectParamContainer& tree)
{
    // For {"path":"/a/b","value":3} the text is /a{[b:variant*::3:;]}: braces around an object
    // path, brackets around each of its containers, a star for a defaulted format, then the type,
    // which is empty here, the value and the error.
    std::string out;
    for (const std::string& objectPath : tree.GetContainerNames()) {
        out += objectPath + "{";
        // The result is dereferenced without a check because the path comes from the tree's own
        // list of names.
        for (const ContainerFormatValue& c : *tree.GetContainers(objectPath)) {
            out += "[";
            for (const std::string& name : c.GetContainerNames())
                for (const FormatValuePair& p : *c.GetContainer(name)) {
                    out += name + ":" + p.format + (p.noFormat ? "*" : "") + ":" + p.type + ":" +
                           JsonFormat::Write(p.value) + ":" + p.error + ";";
                }
            out += "]";
        }
        out += "}";
    }
    return out;
}

// A set body, the flag handed on to BuildObjects, and the text Describe must give for the tree.
struct BuildCase {
    const char* body;
    bool withValues;
    const char* expected;
};

class BuildObjectsTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildObjectsTest, TurnsEntriesIntoTheTree)
{
    const MultiSetValue message = ReadSet(GetParam().body);
    ObjectParamContainer tree;
    FolderLookup().BuildObjects(message.GetValues(), tree, GetParam().withValues);
    EXPECT_EQ(Describe(tree), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildObjectsTest,
    ::testing::Values(
        // Without a format "variant" is assumed and marked as defaulted.
        BuildCase{R"({"path":"/a/b","value":3})", true, "/a{[b:variant*::3:;]}"},
        // Without values every pair holds the empty text, type "string".
        BuildCase{R"({"path":"/a/b","value":3,"format":"number"})", false, "/a{[b:number:string:\"\":;]}"},
        // Keys in ascending order, one container per key.
        BuildCase{R"([{"path":"/z/y","value":1},{"path":"/a/b","value":"t"}])", true,
                  "/a{[b:variant*::\"t\":;]}/z{[y:variant*::1:;]}"},
        // Two entries of one name keep two pairs in order.
        BuildCase{R"([{"path":"/a/b","format":"string","value":"1"},{"path":"/a/b","format":"number","value":2}])",
                  true, "/a{[b:string::\"1\":;b:number::2:;]}"},
        // Names of one object out of order end up ascending; a name met
        // again keeps its values in the order of the entries.
        BuildCase{R"([{"path":"/a/c","value":1},{"path":"/a/b","value":2},{"path":"/a/c","value":3}])", true,
                  "/a{[b:variant*::2:;c:variant*::1:;c:variant*::3:;]}"}));

TEST(FolderLookup, ErrorOfAnEntryMarksItsOwnPairOnly)
{
    MultiGetValue message(true);
    message.AddValue("/a/b", "/a", "b", Json::Value(1), "variant", "string", nullptr, false, true);
    // Same path and name as the entry before, so the error has to stay with the second pair and
    // not with the name.
    message.AddValue("/a/b", "/a", "b", Json::Value(2), "variant", "string", "Bad", false, true);
    ObjectParamContainer tree;
    FolderLookup().BuildObjects(message.GetValues(), tree, true);
    EXPECT_EQ(Describe(tree), "/a{[b:variant::1:;b:variant::2:Bad;]}");
}

TEST(FolderLookup, EntryWithoutNameStillGivesItsKeyAContainer)
{
    // An entry message made by hand, as a program may hand one over.
    MultiGetValue entry(true);
    // The parameter "name" is left out on purpose: the entry yields no pair, yet its key "/a"
    // still gets a container, written as empty brackets.
    entry.SetParameter("path", "/a/b");
    entry.SetJsonParameter("value", Json::Value(1));
    entry.SetParameter("format", "variant");
    // The lists hold plain pointers, so the entries must live until BuildObjects has returned.
    std::map<std::string, std::list<MultiSetGetWorker*>> entries{{"/a", {&entry}}};
    ObjectParamContainer tree;
    FolderLookup().BuildObjects(entries, tree, true);
    EXPECT_EQ(Describe(tree), "/a{[]}");
}

TEST(FolderLookup, ListingEntriesAreNamedByTheirPath)
{
    // These entries have no "name" either, but for ListFolder the whole path becomes the name of
    // the pair.
    ListFolder first;
    first.SetParameter("path", "/Dev/Gain");
    first.SetJsonParameter("value", Json::Value("0.25"));
    ListFolder second;
    second.SetParameter("path", "/Dev/Gone");
    // With an error and no value, the pair's value comes out as null.
    second.SetParameter("error", "Invalid Path");
    std::map<std::string, std::list<ListFolder*>> entries{{"/Dev", {&first, &second}}};
    ObjectParamContainer tree;
    FolderLookup().BuildObjects(entries, tree, true);
    EXPECT_EQ(Describe(tree), "/Dev{[/Dev/Gain:variant*::\"0.25\":;/Dev/Gone:variant*::null:Invalid Path;]}");
}

TEST(FolderLookup, TreeBackToEntriesCarriesTheMarks)
{
    ObjectParamContainer tree;
    ContainerFormatValue first;
    // Added before "a" to show that names are sorted. The last two arguments return as the isflags
    // mark and, when true, as an entry without a format.
    first.AddContainer("b", Json::Value(5), "number", false, false);
    first.AddContainer("a", Json::Value(""), "variant", false, true);
    first.GetContainer("a")->back().hasValue = false; // write-only
    first.AddContainer("f", Json::Value(Json::arrayValue), "variant", true, true);
    // An empty error text counts as no error, so the entry gets no such parameter.
    first.GetContainer("f")->back().error = "";
    tree.AddContainers("/x", first);
    ContainerFormatValue second;
    second.AddContainer("c", Json::Value("t"), "string", false, false);
    // In a second container of the same object, so "c" follows "f" whatever the names are.
    second.GetContainer("c")->back().error = "Path Locked";
    tree.AddContainers("/x", second);

    MultiGetValue worker(true);
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, worker, tree);
    const auto& list = worker.GetValues().at("/x");
    // Three pairs of the first container and one of the second. The test stops here on another
    // size, because the lines below index the list.
    ASSERT_EQ(list.size(), 4u);
    // Containers in order, names ascending within each.
    EXPECT_STREQ(list[0].GetParameter("name"), "a");
    EXPECT_STREQ(list[0].GetParameter("writeonly"), "1");
    EXPECT_EQ(list[0].GetParameter("format"), nullptr);
    EXPECT_STREQ(list[1].GetParameter("name"), "b");
    EXPECT_STREQ(list[1].GetParameter("format"), "number");
    // The path stays that of the object; the last part travels in "name".
    EXPECT_STREQ(list[1].GetParameter("path"), "/x");
    EXPECT_STREQ(list[2].GetParameter("name"), "f");
    EXPECT_STREQ(list[2].GetParameter("isflags"), "1");
    EXPECT_EQ(list[2].GetParameter("error"), nullptr);
    EXPECT_STREQ(list[3].GetParameter("name"), "c");
    EXPECT_STREQ(list[3].GetParameter("error"), "Path Locked");
}

TEST(FolderLookup, EmptyTreeAddsNothing)
{
    ObjectParamContainer tree;
    MultiSetValue worker(true);
    FolderLookup().ProcessObjectsIntoWorkerMessage(true, worker, tree);
    EXPECT_TRUE(worker.GetValues().empty());
}

TEST(FolderLookup, RoundTripKeepsTheRequestLine)
{
    // One entry has a format and one has none. If the mark of the defaulted format were lost in
    // the tree, the second would come back with "format":"variant".
    const char* body = R"([{"format":"number","path":"/a/b","value":1},{"path":"/a/c","value":"x"}])";
    const MultiSetValue message = ReadSet(body);
    ObjectParamContainer tree;
    const FolderLookup lookup;
    lookup.BuildObjects(message.GetValues(), tree, true);
    MultiSetValue back(true);
    lookup.ProcessObjectsIntoWorkerMessage(true, back, tree);
    EXPECT_EQ(ParseJson(testing::BodyText(back.Build(true))), ParseJson(body));
}

} // namespace
} // namespace Quintrel
