// The document: loading, array expansion, paths, flags, access checks,
// attribute writes and writing the document back.

#include "device/JsonModel.h"
#include "messages/JsonFormat.h"
#include "protocol/device/testsupport/JsonModelTestAccess.h"
#include "messages/ScopedLogCapture.h"
#include "protocol/device/testsupport/RecordingSubscriptionService.h"
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <fstream>
#include <sstream>

namespace Quintrel {
namespace {

using Access = JsonModelTestAccess;

// The folder comes from the build through QNTL_TEST_DATA_DIR, and the name is appended with a
// plain "/", so pass names without a leading slash.
std::string Fixture(const std::string& name)
{
    return std::string(QNTL_TEST_DATA_DIR) + "/" + name;
}

// Parses the file anew on each call, so a test may write to its model without touching another
// test's. Several tests rely on the content of device.json: three elements under /Inputs,
// /Dev/Level with ".value" 5 and ".max" 10, and /Dev/Label holding "plain text".
JsonModel LoadDevice()
{
    std::ifstream in(Fixture("device.json"));
    return JsonModel(in);
}

TEST(JsonModelLoad, ReadsTheDescriptorStream)
{
    ScopedLogCapture log;
    JsonModel m = LoadDevice();
    EXPECT_TRUE(m.GetRoot().isObject());
    // The shortened code takes in QN6000E to QN6003E, the load and flag messages the tests below
    // look for one by one, so a fixture that merely warns fails here too.
    EXPECT_EQ(log.Count("QN600"), 0u);
    EXPECT_EQ(m.LogModuleName(), "JMOD");
}

// The constructor logs a parse error instead of throwing, so callers can end up with a model that
// has no document. The checks pin down how the methods then answer, and that their output
// arguments keep the old content.
TEST(JsonModelLoad, ABrokenTextLeavesAStoreWithoutDocument)
{
    ScopedLogCapture log;
    JsonModel m(std::string("{"));
    EXPECT_EQ(log.Count("JMOD QN6000E JsonModel error"), 1u);
    Json::Value v;
    // The two read overloads answer differently without a document: the Json::Value one reports
    // INVALID_PATH even for the root, the text one NO_DOCUMENT.
    EXPECT_EQ(m.GetValueForPath("/", "variant", v), IStorage::INVALID_PATH);
    std::string text = "untouched";
    EXPECT_EQ(m.GetValueForPath("/Dev", "variant", text), IStorage::NO_DOCUMENT);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(m.SetValueForPath("/Dev", "variant", "1", false), IStorage::INVALID_PATH);
    EXPECT_EQ(m.VerifyPath("/", nullptr), IStorage::INVALID_PATH);
    std::ostringstream out;
    m.Stream(out);
    EXPECT_EQ(out.str(), "null\n");
    std::string result = "before";
    EXPECT_FALSE(m.RecallPreset("", {{"preset name", "p"}, {"preset type", "t"}}, result));
    // An unchanged result shows that the recall stopped before the preset code, which would have
    // written "ProcessPresetParams failed" for a file it cannot read.
    EXPECT_EQ(result, "before");
}

// The stream constructor has its own code, QN6001E, while the text constructor above logs QN6000E.
TEST(JsonModelLoad, AnEmptyStreamLogsTheStreamError)
{
    ScopedLogCapture log;
    std::istringstream empty;
    JsonModel m(empty);
    EXPECT_EQ(log.Count("QN6001E JsonModel error"), 1u);
    EXPECT_TRUE(m.GetRoot().isNull());
}

// Elements are numbered from 1 up to and including ".size", so with a size of 3 the name "3"
// resolves and "4" does not.
TEST(JsonModelArrays, ElementsAreCopiesOfThePrototype)
{
    JsonModel m = LoadDevice();
    for (const char* p : {"/Inputs/1/Gain", "/Inputs/2/Gain", "/Inputs/3/Gain"})
        EXPECT_TRUE(Access::Resolves(m, p)) << p;
    EXPECT_FALSE(Access::Resolves(m, "/Inputs/4"));
    // The element name is decimal without leading zeros.
    EXPECT_FALSE(Access::Resolves(m, "/Inputs/01"));
    // A node without ".static" shows a null one after the load.
    EXPECT_TRUE(m.GetRoot()["Inputs"].isMember(".static"));
}

// Runs one document with and without ".static". Elements 1 and 3 are missing and get the
// prototype's 0 either way. Element 2 is written with 9: the static array keeps it, the other one
// overwrites it with the prototype and gives 0. Member "7" lies beyond the size of 3 and is left
// alone in both runs.
TEST(JsonModelArrays, StaticKeepsElementsTheDocumentHolds)
{
    const char* doc = R"({"A": {".kind": "array", ".size": 3, %STATIC%
                          ".prototype": {".kind": "param", ".type": "integer", ".value": 0},
                          "2": {".kind": "param", ".type": "integer", ".value": 9},
                          "7": "beyond the size"}})";
    for (bool isStatic : {false, true}) {
        std::string text(doc);
        // 8 is the length of "%STATIC%". The inserted member brings its own comma, so the text is
        // valid JSON with and without it.
        text.replace(text.find("%STATIC%"), 8, isStatic ? "\".static\": true," : "");
        JsonModel m(text);
        EXPECT_EQ(m.GetRoot()["A"]["2"][".value"].asInt(), isStatic ? 9 : 0) << isStatic;
        EXPECT_EQ(m.GetRoot()["A"]["1"][".value"].asInt(), 0);
        EXPECT_EQ(m.GetRoot()["A"]["3"][".value"].asInt(), 0);
        EXPECT_EQ(m.GetRoot()["A"]["7"].asString(), "beyond the size");
    }
}

// Nested arrays have to be expanded in the copies, after the outer array has made its elements.
// Two outer elements with two bands give paths from /Out/1/Band/1 to /Out/2/Band/2.
TEST(JsonModelArrays, ArraysInsideThePrototypeExpandInEveryElement)
{
    JsonModel m(std::string(R"({"Out": {".kind": "array", ".size": 2, ".prototype":
        {".kind": "obj", "Band": {".kind": "array", ".size": 2, ".prototype": {".kind": "param", ".value": 1}}}}})"));
    EXPECT_TRUE(Access::Resolves(m, "/Out/2/Band/2"));
    EXPECT_TRUE(Access::Resolves(m, "/Out/1/Band/1"));
    // The prototype itself stays unexpanded.
    EXPECT_FALSE(m.GetRoot()["Out"][".prototype"]["Band"].isMember("1"));
}

// A bad ".size" or ".static" must cost one warning and no more: no exception, no elements for that
// array, and the load goes on with the next member. 5000000000 does not fit a 32-bit integer,
// signed or unsigned; the text "3" and the list [3] show that a size is not converted from another
// JSON type.
TEST(JsonModelArrays, MalformedArraysWarnAndStayAsWritten)
{
    struct Case {
        const char* array;
        const char* warning;
    };
    const Case cases[] = {
        {R"({".kind": "array", ".prototype": {".kind": "param"}})", "QN6002W Missing .prototype or .size member"},
        {R"({".kind": "array", ".size": 5000000000, ".prototype": {}})", "QN6018W"},
        {R"({".kind": "array", ".size": "3", ".prototype": {}})", "QN6018W"},
        {R"({".kind": "array", ".size": [3], ".prototype": {}})", "QN6018W"},
        {R"({".kind": "array", ".size": 2, ".static": "yes", ".prototype": {}})", "QN6018W"},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        const std::string text = std::string(R"({"Bad": )") + c.array +
                                 R"(, "Good": {".kind": "array", ".size": 1, ".prototype": {".kind": "param"}}})";
        JsonModel m(text);
        EXPECT_EQ(log.Count(c.warning), 1u) << c.array;
        EXPECT_FALSE(Access::Resolves(m, "/Bad/1")) << c.array;
        // A sibling array is expanded all the same.
        EXPECT_TRUE(Access::Resolves(m, "/Good/1")) << c.array;
    }
}

// An array with a size but no prototype is accepted silently, whereas a prototype without a size
// gives QN6002W in the cases above.
TEST(JsonModelArrays, WithoutPrototypeNoElementIsMade)
{
    ScopedLogCapture log;
    JsonModel m(std::string(R"({"A": {".kind": "array", ".size": 2}})"));
    EXPECT_FALSE(Access::Resolves(m, "/A/1"));
    EXPECT_EQ(log.Count("QN6002W"), 0u);
}

struct ResolveCase {
    // Expected texts are compared with the node written as compact JSON, so a text node needs its
    // quotes inside the C++ string.
    const char* path;
    const char* expected; // compact JSON of the node, or "" when unresolved
};

class JsonModelResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(JsonModelResolve, FindsTheNode)
{
    JsonModel m(std::string(R"({"a": {"b": {".value": 1, "c": 2}}, "n": 5, "s": "t", "l": [1, 2], "x:": {"y": 3}})"));
    // A path that does not resolve yields a null node rather than an error, which is why the empty
    // expectation is tested with isNull.
    const Json::Value& node = Access::ValueForPath(m, GetParam().path);
    if (std::string(GetParam().expected).empty())
        EXPECT_TRUE(node.isNull()) << GetParam().path;
    else
        EXPECT_EQ(JsonFormat::WriteParameterValue(node), GetParam().expected) << GetParam().path;
}

// Backslashes work as separators, a missing leading slash is accepted and a doubled slash inside a
// path is skipped. A trailing slash, or a doubled one in front of a name, makes the path
// unresolved. Names are case-sensitive, so "/A/b/c" misses the member "a".
INSTANTIATE_TEST_SUITE_P(
    Paths, JsonModelResolve,
    ::testing::Values(ResolveCase{"/a/b/c", "2"}, ResolveCase{"a/b/c", "2"}, ResolveCase{"a//b/c", "2"},
                      ResolveCase{"\\a\\b\\c", "2"}, ResolveCase{"/a/b/.value", "1"},
                      // Components after an attribute are ignored.
                      ResolveCase{"/a/b/.value/x/y", "1"}, ResolveCase{"/a/b/", ""}, ResolveCase{"/A/b/c", ""},
                      ResolveCase{"//a/b", ""}, // Everything up to a ":" is one component, so only a member of that name matches.
                      ResolveCase{"x:/y", "3"}, ResolveCase{"/x:/y", ""}, ResolveCase{"/a/b:c", ""}, ResolveCase{"/a/missing", ""},
                      // A path through a number, a text or a list names nothing (and raises nothing).
                      ResolveCase{"/n/x", ""}, ResolveCase{"/s/x", ""}, ResolveCase{"/l/0", ""},
                      ResolveCase{"/a/b/c/d", ""}));

// Compares addresses, not contents: these spellings must yield the document's own root node, since
// a copy would swallow later writes.
TEST(JsonModelResolve, EmptyAndSlashesGiveTheRoot)
{
    JsonModel m = LoadDevice();
    for (const char* p : {"", "/", "//", "\\"})
        EXPECT_EQ(&Access::ValueForPath(m, p), &m.GetRoot()) << p;
}

// The kind comes from the exact text of ".kind", so "Obj" gives NONE. A bare JSON text is TEXT
// without any attribute, while numbers, lists and a ".kind" that is itself a list give NONE and
// must not raise an exception.
TEST(JsonModelKinds, FromTheKindAttribute)
{
    auto kind = [](const char* json) {
        Json::Value v;
        std::istringstream in(json);
        in >> v;
        return Access::Kind(v);
    };
    EXPECT_EQ(kind(R"({".kind": "obj"})"), JsonModel::OBJECT);
    EXPECT_EQ(kind(R"({".kind": "param"})"), JsonModel::PARAM);
    EXPECT_EQ(kind(R"({".kind": "array"})"), JsonModel::ARRAY);
    EXPECT_EQ(kind(R"("text")"), JsonModel::TEXT);
    EXPECT_EQ(kind(R"({".kind": "Obj"})"), JsonModel::NONE);
    EXPECT_EQ(kind(R"({})"), JsonModel::NONE);
    EXPECT_EQ(kind(R"({".kind": ["obj"]})"), JsonModel::NONE);
    EXPECT_EQ(kind("5"), JsonModel::NONE);
    EXPECT_EQ(kind("[1]"), JsonModel::NONE);
}

TEST(JsonModelFlags, NamesAreComparedExactly)
{
    ScopedLogCapture log;
    JsonModel m(std::string(R"({"P": {".kind": "param", ".flags": ["nsub", "NSUB", "lock"]}})"));
    // "nsub" and "lock" supply the two bits of 0x201. The upper-case "NSUB" adds no bit and is
    // logged once, and the names around it still count.
    EXPECT_EQ(Access::Flags(m, m.GetRoot()["P"]), 0x201);
    EXPECT_EQ(log.Count("JMOD QN6003E .flags: unknown flag: (NSUB)"), 1u);
    EXPECT_TRUE(Access::NoSub(m, m.GetRoot()["P"]));
}

TEST(JsonModelFlags, EveryNameHasItsBit)
{
    JsonModel m(std::string(
        R"({"P": {".flags": ["nsub","nsyn","nvo","nsip","uni","std","met","dis","atomic","lock","poll"]}})"));
    // 0x7ff has eleven bits set, one for each of the eleven names. A new flag name needs a new bit
    // and a new expected value here.
    EXPECT_EQ(Access::Flags(m, m.GetRoot()["P"]), 0x7ff);
}

// In A the whole ".flags" is an object, which is logged and gives 0. In B the inner list is logged
// and skipped while the "lock" next to it still counts. C is a plain number without attributes,
// which gives 0 and no message, hence two messages in total.
TEST(JsonModelFlags, MalformedFlagsAreLoggedNotRaised)
{
    ScopedLogCapture log;
    JsonModel m(std::string(R"({"A": {".flags": {"lock": 1}}, "B": {".flags": [["lock"], "lock"]}, "C": 4})"));
    EXPECT_EQ(Access::Flags(m, m.GetRoot()["A"]), 0);
    EXPECT_EQ(Access::Flags(m, m.GetRoot()["B"]), JsonModel::FLAG_LOCK);
    EXPECT_EQ(Access::Flags(m, m.GetRoot()["C"]), 0);
    EXPECT_EQ(log.Count("QN6003E"), 2u);
}

// The param text is placed as the node "P" of a small document, so it may be any JSON value, not
// just an object.
struct VerifyCase {
    const char* param;
    const char* format;
    IStorage::STATUS status;
};

class JsonModelVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(JsonModelVerify, GivesTheAccessStatus)
{
    JsonModel m(std::string(R"({"P": )") + GetParam().param + "}");
    EXPECT_EQ(m.VerifyPath("/P", GetParam().format), GetParam().status) << GetParam().param << " " << GetParam().format;
}

// The cases fix which answer wins when several apply: "c" with "lock" is still constant, "ro" with
// "lock" is locked, and "nsub" comes before "lock". A missing ".access" counts as read/write, as
// does a bare value such as 7, but an empty object or a list is no parameter at all. A null format
// is accepted, while "string(utf8)" and "array" are refused.
INSTANTIATE_TEST_SUITE_P(
    Access, JsonModelVerify,
    ::testing::Values(VerifyCase{R"({".access": "rw"})", "variant", IStorage::PATH_READWRITE},
                      VerifyCase{R"({".kind": "param"})", nullptr, IStorage::PATH_READWRITE},
                      VerifyCase{R"({".access": "ro"})", "norm", IStorage::PATH_READONLY},
                      VerifyCase{R"({".access": "wo"})", "number", IStorage::PATH_WRITEONLY},
                      VerifyCase{R"({".access": "c", ".flags": ["lock"]})", "string", IStorage::PATH_CONSTANT},
                      VerifyCase{R"({".access": "ro", ".flags": ["lock"]})", "variant", IStorage::PATH_LOCKED},
                      VerifyCase{R"({".access": "rw", ".flags": ["nsub", "lock"]})", "variant",
                                 IStorage::PATH_NO_SUBSCRIBE},
                      VerifyCase{R"({".access": "xx"})", "variant", IStorage::INVALID_ACCESS},
                      VerifyCase{R"({".flags": ["lock"]})", "variant", IStorage::PATH_LOCKED},
                      VerifyCase{R"({".access": "rw"})", "Default", IStorage::PATH_READWRITE},
                      VerifyCase{R"({".access": "rw"})", "string(utf8)", IStorage::INVALID_FORMAT},
                      VerifyCase{R"({".access": "rw"})", "array", IStorage::INVALID_FORMAT},
                      VerifyCase{R"({})", "variant", IStorage::INVALID_PATH},
                      VerifyCase{R"([])", "variant", IStorage::INVALID_PATH},
                      VerifyCase{R"(7)", "variant", IStorage::PATH_READWRITE}));

// A null path gets a status like any other bad path. /Dev/Label is a plain text, so nothing can
// lie below it.
TEST(JsonModelVerify, UnresolvedPathsAndNullPaths)
{
    JsonModel m = LoadDevice();
    EXPECT_EQ(m.VerifyPath("/Dev/Missing", "variant"), IStorage::INVALID_PATH);
    EXPECT_EQ(m.VerifyPath(nullptr, "variant"), IStorage::INVALID_PATH);
    EXPECT_EQ(m.VerifyPath("/Dev/Label/x", "variant"), IStorage::INVALID_PATH);
}

// False does not mean that the output is untouched: for the list in ".enums" the call returns
// false and still hands over the list, and for a missing node it sets the output to null. Test the
// returned flag before treating the value as a parameter node.
TEST(JsonModelAttributes, GetAttributesCopiesTheNode)
{
    JsonModel m = LoadDevice();
    Json::Value v;
    EXPECT_TRUE(m.GetAttributesForPath("/Dev/Level", v));
    EXPECT_EQ(v[".max"].asInt(), 10);
    EXPECT_EQ(v[".value"].asInt(), 5);
    EXPECT_FALSE(m.GetAttributesForPath("/Dev/Mode/.enums", v));
    EXPECT_TRUE(v.isArray());
    EXPECT_FALSE(m.GetAttributesForPath("/Dev/None", v));
    EXPECT_TRUE(v.isNull());
    EXPECT_FALSE(m.GetAttributesForPath(nullptr, v));
}

struct AttributeCase {
    const char* path;
    const char* value;
    bool fromClient;
    IStorage::STATUS status;
    // For refused writes this stays empty, because the test then compares the whole document
    // instead.
    const char* stored; // compact JSON of the attribute afterwards, "" to skip
};

class JsonModelAttributeWrite : public ::testing::TestWithParam<AttributeCase> {};

// A successful write must change the attribute and send exactly one report; a refused one must
// send none and leave the document as it was. The snapshot is taken before the write for that
// comparison.
TEST_P(JsonModelAttributeWrite, ChangesOnlyWhatIsAllowed)
{
    const auto& c = GetParam();
    JsonModel m(std::string(R"({"Dev": {"Gain": {".kind": "param", ".type": "float", ".min": 0, ".max": 5,
                                  ".static": false, ".unit": "dB", ".dynamic": true},
                                  "Fixed": {".kind": "param", ".min": 0}}})"));
    RecordingSubscriptionService handler;
    m.SetStorageEventHandler(&handler);
    const Json::Value before = m.GetRoot();
    EXPECT_EQ(m.SetValueForPath(c.path, "variant", c.value, c.fromClient), c.status) << c.path;
    if (c.status == IStorage::PATH_OK) {
        EXPECT_EQ(JsonFormat::WriteParameterValue(Access::ValueForPath(m, c.path)), c.stored) << c.path;
        // ASSERT rather than EXPECT, since the lines after it index the first report and must not
        // run on an empty list.
        ASSERT_EQ(handler.reports.size(), 1u);
        EXPECT_TRUE(handler.reports[0].attributeForm);
        EXPECT_EQ(handler.reports[0].path, c.path);
        // The report carries the text as it was sent, not the stored value: writing "12.7" to
        // ".min" stores 12 but reports "12.7".
        EXPECT_EQ(handler.reports[0].value, c.value);
    } else {
        EXPECT_TRUE(handler.reports.empty());
        Json::Value after = m.GetRoot();
        after["Dev"]["Fixed"].removeMember(".dynamic"); // the null ".dynamic" a refused write leaves
        EXPECT_EQ(after, before) << c.path;
    }
}

// The new text is converted to the type the attribute already has. For the integer ".min" "12.7"
// is cut to 12, and for ".max" "abc" becomes 0 without an error; for the boolean ".static" "TRUE"
// is true and "yes" is false. Writes need ".dynamic" true on the node and must not come from a
// client, and ".dynamic" itself cannot be written. Reading ignores components behind an attribute,
// but writing to "/Dev/Gain/.min/3" is an invalid path.
INSTANTIATE_TEST_SUITE_P(
    Writes, JsonModelAttributeWrite,
    ::testing::Values(AttributeCase{"/Dev/Gain/.min", "12.7", false, IStorage::PATH_OK, "12"},
                      AttributeCase{"/Dev/Gain/.max", "abc", false, IStorage::PATH_OK, "0"},
                      AttributeCase{"/Dev/Gain/.static", "TRUE", false, IStorage::PATH_OK, "true"},
                      AttributeCase{"/Dev/Gain/.static", "yes", false, IStorage::PATH_OK, "false"},
                      AttributeCase{"/Dev/Gain/.unit", "Hz", false, IStorage::PATH_OK, "\"Hz\""},
                      AttributeCase{"/Dev/Gain/.min", "1", true, IStorage::ATTRIBUTE_DISABLED, ""},
                      AttributeCase{"/Dev/Gain/.dynamic", "false", false, IStorage::ATTRIBUTE_DISABLED, ""},
                      AttributeCase{"/Dev/Fixed/.min", "1", false, IStorage::ATTRIBUTE_DISABLED, ""},
                      AttributeCase{"/Dev/Gain/.type", "x", false, IStorage::PATH_OK, "\"x\""},
                      AttributeCase{"/Dev/Gain/.min/3", "1", false, IStorage::INVALID_PATH, ""}));

TEST(JsonModelAttributes, AMissingAttributeIsNotAdded)
{
    JsonModel m(std::string(R"({"P": {".kind": "param", ".dynamic": true, ".min": 1}})"));
    // The path must resolve first: an attribute the node lacks does not.
    EXPECT_EQ(m.SetValueForPath("/P/.max", "variant", "3", false), IStorage::INVALID_PATH);
    // Guards against the lookup creating the member: in jsoncpp, operator[] on a non-const object
    // adds a null member for an unknown name.
    EXPECT_FALSE(m.GetRoot()["P"].isMember(".max"));
}

// Without a leading dot in its name, Label does not go down the attribute path, and as a bare text
// it does not accept a value either.
TEST(JsonModelAttributes, APlainTextMemberIsNoAttribute)
{
    JsonModel m = LoadDevice();
    EXPECT_EQ(m.SetValueForPath("/Dev/Label", "variant", "x", false), IStorage::INVALID_PATH);
}

// The index is the numeric status, so the table has to follow the order of the numbers 0 to 13. A
// status inserted in the middle shifts the texts behind it. Numbers outside the table get a fixed
// text instead of an error.
TEST(JsonModelStatus, Texts)
{
    JsonModel m = LoadDevice();
    const char* texts[] = {"Path OK", "Path Readonly", "Path Writeonly", "Invalid Path", "Invalid Format",
                           "Invalid Format syntax", "Value Out Of Range/Invalid Value", "Path Locked",
                           "Path Disabled", "Path Constant", "Path Read/Write", "Invalid Access",
                           "Path No Subscribe", "Attribute Disabled"};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(m.GetStatusString(i), texts[i]);
    EXPECT_EQ(m.GetStatusString(99), "Unknown Status");
}

// The comment has to survive both loading and writing. The written text must also load again to an
// equal document; jsoncpp compares values and ignores comments there, so the comment needs its own
// check.
TEST(JsonModelStream, WritesTheDocumentWithItsComments)
{
    JsonModel m(std::string("{\n// the gain\n\"Gain\": 1}"));
    std::ostringstream out;
    m.Stream(out);
    EXPECT_NE(out.str().find("// the gain"), std::string::npos);
    EXPECT_NE(out.str().find("    \"Gain\" : 1"), std::string::npos);
    EXPECT_EQ(out.str().back(), '\n');
    JsonModel again(out.str());
    EXPECT_EQ(again.GetRoot(), m.GetRoot());
}

// The target exists beforehand with other content, so the test covers replacing a file and not
// just creating one.
TEST(JsonModelSave, ReplacesTheFileWhole)
{
    const QntlTestSupport::TempFolder dir("qntl_jsonmodel");
    const std::string file = dir.File("Descriptor.json");
    { std::ofstream(file) << "old"; }
    JsonModel m = LoadDevice();
    std::string error;
    ASSERT_TRUE(m.SaveToFile(file, error)) << error;
    std::ifstream in(file);
    JsonModel reread(in);
    EXPECT_EQ(reread.GetRoot(), m.GetRoot());
    // Only the file itself is left: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Covers two ways to fail: the parent folder does not exist, and the target is itself a folder.
// Saving does not create missing parents.
TEST(JsonModelSave, AFailedWriteIsReportedAndLeavesTheOldFile)
{
    ScopedLogCapture log;
    const QntlTestSupport::TempFolder dir("qntl_jsonmodel");
    JsonModel m = LoadDevice();
    std::string error;
    EXPECT_FALSE(m.SaveToFile(dir.File("missing/Descriptor.json"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(log.Count("QN6020E"), 1u);
    // A folder in the target's place cannot be replaced by a file; it stays.
    std::filesystem::create_directory(dir.File("folder"));
    EXPECT_FALSE(m.SaveToFile(dir.File("folder"), error));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
    // The one entry left is "folder", so neither a temporary file nor a "missing" folder was left
    // behind by the failed saves.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Empty text and text that is not JSON both put an empty object under the name, so the member
// exists afterwards in either case.
TEST(JsonModelAddObject, PutsParsedJsonUnderTheName)
{
    JsonModel m = LoadDevice();
    m.AddObjectToPath("/Dev", "Extra", R"({".kind": "param", ".value": 3})");
    EXPECT_EQ(m.GetRoot()["Dev"]["Extra"][".value"].asInt(), 3);
    m.AddObjectToPath("/Dev", "Empty", "");
    EXPECT_EQ(JsonFormat::WriteParameterValue(m.GetRoot()["Dev"]["Empty"]), "{}");
    m.AddObjectToPath("/Dev", "Junk", "not json");
    EXPECT_EQ(JsonFormat::WriteParameterValue(m.GetRoot()["Dev"]["Junk"]), "{}");
    // A path that does not resolve is dropped; its folders are not created on the way.
    m.AddObjectToPath("/Nowhere", "X", "{}");
    EXPECT_FALSE(m.GetRoot().isMember("Nowhere"));
    // Nothing to compare here: the two calls pass if a null path and a null name are tolerated.
    m.AddObjectToPath(nullptr, "X", "{}");
    m.AddObjectToPath("/Dev", nullptr, "{}");
}

// Adding a member to a text node would make jsoncpp throw, so the call must refuse first, log once
// and keep the text.
TEST(JsonModelAddObject, ATargetThatIsNoObjectIsRefused)
{
    ScopedLogCapture log;
    JsonModel m = LoadDevice();
    m.AddObjectToPath("/Dev/Label", "X", "{}");
    EXPECT_EQ(m.GetRoot()["Dev"]["Label"].asString(), "plain text");
    EXPECT_EQ(log.Count("QN6019E"), 1u);
}

// The original is held by pointer so that it can be destroyed while the copy lives on. A preset
// part that still pointed at the original's document or store would then work on freed memory.
TEST(JsonModelCopy, ACopyHasItsOwnDocumentAndPresetPart)
{
    auto original = std::make_unique<JsonModel>(LoadDevice());
    JsonModel copy(*original);
    EXPECT_EQ(copy.SetValueForPath("/Dev/Level", "variant", "7", false), IStorage::PATH_OK);
    EXPECT_EQ(original->GetRoot()["Dev"]["Level"][".value"].asInt(), 5);
    original.reset();
    // The copy's preset part works on the copy, also after the original is gone.
    std::string result;
    EXPECT_FALSE(copy.RecallPreset("", {{"preset name", "none"}, {"preset type", "t"}}, result));
    // This result comes from the preset code itself, which found no readable file for type "t" and
    // name "none". It shows that the copy has a working preset part, unlike the model without a
    // document above.
    EXPECT_EQ(result, "ProcessPresetParams failed");
}

} // namespace
} // namespace Quintrel
