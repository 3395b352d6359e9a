/*
 * Checks the project device document against real files in a temporary folder, from loading
 * through changes and saves to removal. The document is one JSON object with two kinds of members:
 * a project device id that leads to an object, and a discovered device id that leads to a project
 * device id as a string, the reverse entry. Expected contents are compared as parsed values, so
 * white space and member order do not count. AddEntry and SetMatch end with a flag that writes the
 * file at once; without it the change waits in memory for a later write. The last tests pass in
 * file steps that stop or refuse, to see what an interrupted write leaves on disk.
 */
#include "core/ProjectDeviceFile.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"

#include "messages/testsupport/StoppingSteps.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <sstream>

namespace {

// A text that does not parse fails the test but does not end it: the function returns a value, so
// the fatal ASSERT form cannot be used here.
Json::Value Parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::istringstream in(text);
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
    return value;
}

// An entry without the match fields "discovereddeviceid" and "ip", so comparing a stored entry
// with it also shows that no match is left in it.
Json::Value Device(const std::string& name, const std::string& classname)
{
    Json::Value value(Json::objectValue);
    value["name"] = name;
    value["classname"] = classname;
    return value;
}

// The discovered device id shared by the tests. The other ids used beside it differ in the last
// digit only, so a lookup has to compare the whole id.
const std::string kGuid = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10}";

// GoogleTest builds a new fixture for each test, so folder and log are not shared between tests.
// The log exists before the test body makes its document, which lets a test check what loading
// wrote to it.
class ProjectDeviceFileTest : public ::testing::Test {
protected:
    std::filesystem::path FilePath() const { return folder.Path() / "projectdevice.json"; }

    TempFolder folder{"projectdevice"};
    LogCapture log;
};

TEST_F(ProjectDeviceFileTest, MissingFileGivesAnEmptyDocumentThatIsNeverWritten)
{
    ProjectDeviceFile file(FilePath());
    // The number is the error code's value in the generic category: 2 is ENOENT, no such file.
    EXPECT_TRUE(log.Contains("Project device file not found, error: generic:2"));
    int calls = 0;
    // False means that there was no device to report, and the callback is not called.
    EXPECT_FALSE(file.ForEachDevice([&](const std::string&, const ProjectDeviceInfo&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    // Saving an empty document answers false and creates no file, so a start without a project
    // leaves the folder as it was.
    EXPECT_FALSE(file.Save());
    EXPECT_FALSE(std::filesystem::exists(FilePath()));

    // The flag at the end asks for the write, so the file is there as soon as the call returns.
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), true));
    EXPECT_EQ(Parse(ReadFileText(FilePath())), Parse(R"({"p1":{"name":"Stage","classname":"amp"}})"));
    // Parsing drops the white space, so the indentation is checked in the raw text: a line break,
    // one tab, then the name.
    EXPECT_NE(ReadFileText(FilePath()).find("\n\t\"p1\""), std::string::npos) << "one tab per level";
}

TEST_F(ProjectDeviceFileTest, SavedDocumentIsReadBackByANewDocument)
{
    {
        // The block ends the first document before the second is made, so what the second one
        // knows can only come from the file.
        ProjectDeviceFile file(FilePath());
        ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
        ASSERT_TRUE(file.AddEntry("p2", Device("Foyer", "mic"), false));
        // The two additions before this were not written. This call saves the whole document, so
        // the file receives all three changes.
        ASSERT_TRUE(file.SetMatch("p1", kGuid, "127.0.0.1", true, true));
    }
    ProjectDeviceFile again(FilePath());
    ProjectDeviceInfo info;
    ASSERT_TRUE(again.GetDeviceForDiscovered(kGuid, info));
    EXPECT_EQ(info.name, "Stage");
    EXPECT_EQ(info.classname, "amp");
    EXPECT_EQ(info.discoveredDeviceId, kGuid);
    EXPECT_TRUE(info.matchFlag);
    EXPECT_TRUE(info.ip.empty()) << "the project device lookup leaves the ip out";
    EXPECT_TRUE(again.IsMatched(kGuid));
}

// A file that does not parse stays as it was, and a copy is kept beside it,
// so that the save of a new project cannot lose the old one. Names or texts
// that are not UTF-8 count as damage too: they would not be written back as
// they were read, and the save after them would lose the file.
TEST_F(ProjectDeviceFileTest, UnparsableFileIsKept)
{
    // The first text breaks off inside a value, the second has bytes that are not UTF-8 in its
    // member names, the third has one in a string value. The literals are split after the escapes
    // because a hex escape takes as many hex digits as follow: unsplit, the "a" of "age" would
    // become part of the byte.
    const std::string cases[] = {
        R"({"p1":{"name":"Stage","classname":"amp"}, "p2": {"name": )",
        "{\"\xc1" "1\":{\"name\":\"a\",\"classname\":\"b\"},\"\xe7\":\"p1\"}",
        "{\"p1\":{\"name\":\"St\xff" "age\",\"classname\":\"amp\"}}",
    };
    for (const std::string& broken : cases) {
        SCOPED_TRACE(broken);
        // The copy of the round before has to go, or the check below could not tell that this
        // round made its own.
        std::filesystem::remove(folder.Path() / "projectdevice.json.unreadable");
        // The unnamed stream is closed at the end of this statement, so the text is complete on
        // disk before the document reads it. Truncating also drops the p3 project saved by the
        // round before.
        std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << broken;
        ProjectDeviceFile file(FilePath());
        EXPECT_TRUE(log.Contains("Reading project device file failed:"));
        EXPECT_EQ(ReadFileText(FilePath()), broken);
        EXPECT_EQ(ReadFileText(folder.Path() / "projectdevice.json.unreadable"), broken);
        // Nothing that was readable before the damage is taken over: p1 is complete in the first
        // text and still absent here.
        EXPECT_TRUE(file.GetEntry("p1").isNull());

        // The new project now replaces the broken file. The copy must stay untouched by that
        // write, and the file holds p3 alone.
        ASSERT_TRUE(file.AddEntry("p3", Device("New", "amp"), true));
        EXPECT_EQ(ReadFileText(folder.Path() / "projectdevice.json.unreadable"), broken);
        EXPECT_EQ(Parse(ReadFileText(FilePath())), Parse(R"({"p3":{"name":"New","classname":"amp"}})"));
    }
}

TEST_F(ProjectDeviceFileTest, StartFilesThatGiveAnEmptyDocument)
{
    // A start file's content and the log text its reading must give.
    struct Case {
        std::string content;
        std::string record;
    };
    for (const Case& c : {Case{"", "Project device file is empty"},
                          Case{"[1,2]", "Reading project device file failed:the document is not an object"},
                          Case{"\"text\"", "Reading project device file failed:the document is not an object"}}) {
        SCOPED_TRACE(c.content);
        std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << c.content;
        // Two of the cases expect the same log text, so a record left from one round would satisfy
        // the next without this.
        log.Clear();
        ProjectDeviceFile file(FilePath());
        EXPECT_TRUE(log.Contains(c.record));
        // The document is empty after each of these starts, so a save is refused and the file
        // keeps its content, even where that is valid JSON of the wrong kind.
        EXPECT_FALSE(file.Save());
        EXPECT_EQ(ReadFileText(FilePath()), c.content);
    }
}

TEST_F(ProjectDeviceFileTest, FailedWriteKeepsTheChangeInMemory)
{
    // The file gets a folder of its own, so that the folder can vanish and come back while the
    // document lives.
    const std::filesystem::path data = folder.Path() / "data";
    std::filesystem::create_directory(data);
    ProjectDeviceFile file(data / "projectdevice.json");
    // The removal works only on an empty folder, which holds here because loading a missing file
    // creates nothing.
    std::filesystem::remove(data);
    // False here tells of the failed write, not of a refused entry: the device is in the document
    // all the same. A caller cannot take false to mean that nothing changed.
    EXPECT_FALSE(file.AddEntry("p1", Device("Stage", "amp"), true));
    EXPECT_FALSE(file.GetEntry("p1").isNull());
    std::filesystem::create_directory(data);
    // With the folder back, a plain save writes the change that was kept, without adding the
    // device again.
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(Parse(ReadFileText(data / "projectdevice.json")), Parse(R"({"p1":{"name":"Stage","classname":"amp"}})"));
}

TEST_F(ProjectDeviceFileTest, MatchAndUnmatch)
{
    // Nothing is written in this test: both directions of the match are followed in memory only.
    ProjectDeviceFile file(FilePath());
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
    EXPECT_FALSE(file.IsMatched(kGuid));
    EXPECT_FALSE(file.HasDiscoveredDevice("p1"));

    // A match is stored twice: p1 receives the discovered id and the ip, and the discovered id
    // becomes a member of its own with the string "p1". IsMatched is asked with the discovered id,
    // HasDiscoveredDevice with the project device id.
    ASSERT_TRUE(file.SetMatch("p1", kGuid, "10.0.0.5", true, false));
    EXPECT_TRUE(file.IsMatched(kGuid));
    EXPECT_TRUE(file.HasDiscoveredDevice("p1"));
    EXPECT_FALSE(file.IsMatched("p1")) << "a project device id is not a discovered one";
    EXPECT_EQ(file.GetEntry(kGuid), Json::Value("p1"));

    // The fourth argument false takes the match away. Both fields of p1 and the reverse entry must
    // go together, or one direction would still claim the match.
    ASSERT_TRUE(file.SetMatch("p1", kGuid, "", false, false));
    EXPECT_FALSE(file.IsMatched(kGuid));
    const Json::Value entry = file.GetEntry("p1");
    EXPECT_FALSE(entry.isMember("discovereddeviceid"));
    EXPECT_FALSE(entry.isMember("ip"));
    EXPECT_TRUE(file.GetEntry(kGuid).isNull());
}

TEST_F(ProjectDeviceFileTest, RefusedChangesLeaveTheDocumentAsItWas)
{
    // The start has an unmatched device p1 and a matched p2, so the refused calls below can aim at
    // a free device, a taken id and a reverse entry.
    ProjectDeviceFile file(FilePath());
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
    ASSERT_TRUE(file.AddEntry("p2", Device("Foyer", "mic"), false));
    ASSERT_TRUE(file.SetMatch("p2", kGuid, "10.0.0.6", true, false));
    // The raw strings are interrupted to insert the id, once as the value in p2 and once as the
    // name of the reverse entry.
    const Json::Value before = Parse(R"({"p1":{"name":"Stage","classname":"amp"},
        "p2":{"name":"Foyer","classname":"mic","discovereddeviceid":")" + kGuid + R"(","ip":"10.0.0.6"},
        ")" + kGuid + R"(":"p2"})");

    EXPECT_FALSE(file.SetMatch("p1", "p1", "1.1.1.1", true, false)) << "equal ids";
    EXPECT_FALSE(file.SetMatch("p1", "p2", "1.1.1.1", true, false)) << "would overwrite project device p2";
    EXPECT_FALSE(file.SetMatch("p9", kGuid, "1.1.1.1", true, false)) << "unknown project device";
    EXPECT_FALSE(file.SetMatch("", kGuid, "1.1.1.1", true, false));
    EXPECT_FALSE(file.SetMatch("p1", "", "1.1.1.1", true, false));
    // The id exists in the document, but leads to a string. Being a member is not enough to count
    // as a project device.
    EXPECT_FALSE(file.SetMatch(kGuid, "x", "1.1.1.1", true, false)) << "a reverse entry is no project device";
    EXPECT_FALSE(file.AddEntry("", Device("a", "b"), false));
    // An entry has to be a JSON object. A string under p3 would have the form of a reverse entry.
    EXPECT_FALSE(file.AddEntry("p3", Json::Value("text"), false));
    EXPECT_FALSE(file.AddEntry(kGuid, Device("a", "b"), false)) << "would drop p2's match";
    // Replacing needs a project device that is already there, while adding accepts a new id.
    EXPECT_FALSE(file.ReplaceEntry("p9", Device("a", "b"), false));
    EXPECT_FALSE(file.ReplaceEntry("p1", Json::Value(3), false));
    EXPECT_FALSE(file.ReplaceEntry(kGuid, Device("a", "b"), false));
    EXPECT_FALSE(file.Remove("p9", false));
    EXPECT_FALSE(file.Remove(kGuid, false)) << "a reverse entry is removed with its project device only";
    ProjectDeviceInfo info;
    // The two lookups do not accept each other's ids: a discovered id is no project device, and a
    // project device id is no discovered one.
    EXPECT_FALSE(file.GetProjectDevice(kGuid, info));
    EXPECT_FALSE(file.GetDeviceForDiscovered("p1", info));
    EXPECT_TRUE(file.GetEntry("").isNull());

    // The document was never saved, so there is no file to compare. It is put together again from
    // its entries under the three ids.
    Json::Value after(Json::objectValue);
    for (const char* id : {"p1", "p2"})
        after[id] = file.GetEntry(id);
    after[kGuid] = file.GetEntry(kGuid);
    EXPECT_EQ(after, before);
}

// A reverse entry that names another reverse entry, as a hand-edited file
// may hold, is no match.
TEST_F(ProjectDeviceFileTest, ReverseEntryNamingAReverseEntryIsNoMatch)
{
    // Here "h" leads to the object p1 and is a match, while "g" leads to "h", which is itself a
    // string. The lookup takes one step and does not follow the chain to p1.
    std::ofstream(FilePath(), std::ios::binary) << R"({"p1":{"name":"a","classname":"b"},"g":"h","h":"p1"})";
    ProjectDeviceFile file(FilePath());
    EXPECT_TRUE(file.IsMatched("h"));
    EXPECT_FALSE(file.IsMatched("g"));
    ProjectDeviceInfo info;
    EXPECT_FALSE(file.GetDeviceForDiscovered("g", info));
}

// Another project device's match survives the unmatching of this one, and a
// new match leaves no reverse entry of the old one.
TEST_F(ProjectDeviceFileTest, RematchLeavesNoStaleReverseEntry)
{
    const std::string other = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a11}";
    ProjectDeviceFile file(FilePath());
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
    ASSERT_TRUE(file.AddEntry("p2", Device("Foyer", "mic"), false));
    ASSERT_TRUE(file.SetMatch("p1", kGuid, "10.0.0.5", true, false));
    // Matching p1 again moves it from the first id to the second. The first id's reverse entry
    // must go, or two discovered devices would lead to p1.
    ASSERT_TRUE(file.SetMatch("p1", other, "10.0.0.7", true, false));
    EXPECT_TRUE(file.GetEntry(kGuid).isNull());
    EXPECT_TRUE(file.IsMatched(other));

    // The id that p1 gave up is free again and now belongs to p2.
    ASSERT_TRUE(file.SetMatch("p2", kGuid, "10.0.0.5", true, false));
    // The call names p2's id, although p1 is matched with the other one. What goes is p1's own
    // match, the entry for the other id; the entry for the named id leads to p2 and stays.
    ASSERT_TRUE(file.SetMatch("p1", kGuid, "", false, false));
    EXPECT_TRUE(file.IsMatched(kGuid)) << "p2's match stays";
    EXPECT_FALSE(file.IsMatched(other));
}

TEST_F(ProjectDeviceFileTest, AddingOverAnEntryReplacesItWhole)
{
    ProjectDeviceFile file(FilePath());
    // The additional member shows whether the old entry is replaced or merged: after a merge
    // "rack" would still be there.
    Json::Value extra = Device("Stage", "amp");
    extra["rack"] = 4;
    ASSERT_TRUE(file.AddEntry("p1", extra, false));
    ASSERT_TRUE(file.SetMatch("p1", kGuid, "10.0.0.5", true, false));
    // Adding under an id that is already a project device is allowed, unlike adding under a
    // reverse entry's id. The fields of the match are lost with the old object.
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage 2", "amp"), false));
    EXPECT_EQ(file.GetEntry("p1"), Device("Stage 2", "amp"));
    // The answer comes from the device's own entry, so it is false although the reverse entry
    // still names p1.
    EXPECT_FALSE(file.HasDiscoveredDevice("p1"));
    EXPECT_EQ(file.GetEntry(kGuid), Json::Value("p1")) << "the reverse entry stays";

    ASSERT_TRUE(file.ReplaceEntry("p1", extra, false));
    EXPECT_EQ(file.GetEntry("p1")["rack"], 4);
}

TEST_F(ProjectDeviceFileTest, ForEachDeviceReportsProjectDevicesOnly)
{
    ProjectDeviceFile file(FilePath());
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
    ASSERT_TRUE(file.AddEntry("p2", Device("Foyer", "mic"), false));
    ASSERT_TRUE(file.SetMatch("p2", kGuid, "10.0.0.6", true, false));
    std::vector<std::pair<std::string, ProjectDeviceInfo>> seen;
    // The answer is true because there were devices to report.
    ASSERT_TRUE(file.ForEachDevice([&](const std::string& id, const ProjectDeviceInfo& info) {
        // The copy is taken before the match below, so it shows p1 as it was when it was reported.
        seen.emplace_back(id, info);
        // The callback may change the document, as matching does.
        if (!info.matchFlag) {
            // This adds a member to the document while its devices are being gone through. The
            // pass must still reach p2 and must not report the new reverse entry.
            EXPECT_TRUE(file.SetMatch(id, "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a12}", "10.0.0.9", true, false));
        }
    }));
    // The document held three members at the start, p1, p2 and the reverse entry of p2; only the
    // two objects are reported.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "p1");
    EXPECT_FALSE(seen[0].second.matchFlag);
    EXPECT_TRUE(seen[0].second.discoveredDeviceId.empty());
    EXPECT_EQ(seen[1].first, "p2");
    EXPECT_TRUE(seen[1].second.matchFlag);
    EXPECT_EQ(seen[1].second.discoveredDeviceId, kGuid);
    EXPECT_EQ(seen[1].second.ip, "10.0.0.6");
    EXPECT_EQ(seen[1].second.name, "Foyer");
    EXPECT_TRUE(file.IsMatched("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a12}"));
}

TEST_F(ProjectDeviceFileTest, RemovingTheLastDeviceDeletesTheFile)
{
    ProjectDeviceFile file(FilePath());
    // The device is added unsaved and reaches the file with the next call, which writes the whole
    // document.
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
    ASSERT_TRUE(file.AddEntry("p2", Device("Foyer", "mic"), true));
    ASSERT_TRUE(file.SetMatch("p1", kGuid, "10.0.0.5", true, false));
    // A device is left, so this removal rewrites the file instead of deleting it.
    ASSERT_TRUE(file.Remove("p1", true));
    EXPECT_TRUE(file.GetEntry(kGuid).isNull()) << "the reverse entry goes with it";
    EXPECT_EQ(Parse(ReadFileText(FilePath())), Parse(R"({"p2":{"name":"Foyer","classname":"mic"}})"));
    // The flag is false, yet the file goes: without a device left there is no project to keep, and
    // a file left behind would bring p2 back at the next start.
    EXPECT_TRUE(file.Remove("p2", false));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_FALSE(file.Save());

    ASSERT_TRUE(file.AddEntry("p3", Device("Never saved", "amp"), false));
    // False reports that there was no file to delete. The device is gone from memory even so.
    EXPECT_FALSE(file.Remove("p3", true)) << "no file to delete";
    EXPECT_TRUE(file.GetEntry("p3").isNull());
}

TEST_F(ProjectDeviceFileTest, ClearRemovesFileAndDocument)
{
    ProjectDeviceFile file(FilePath());
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), true));
    // Clearing takes no flag: it acts on the file and on the document in memory together.
    ASSERT_TRUE(file.Clear());
    EXPECT_TRUE(log.Contains("clearproject: file removed: " + FilePath().string()));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_TRUE(file.GetEntry("p1").isNull());

    ASSERT_TRUE(file.AddEntry("p2", Device("Foyer", "mic"), false));
    log.Clear();
    // A missing file is no failure of a clear. The unsaved p2 is dropped and the answer is true;
    // only the log text tells the two cases apart.
    ASSERT_TRUE(file.Clear());
    EXPECT_TRUE(log.Contains("clearproject: file not found, error: "));
    EXPECT_TRUE(file.GetEntry("p2").isNull());
}

TEST_F(ProjectDeviceFileTest, ClearThatCannotRemoveTheFileKeepsTheDocument)
{
    ProjectDeviceFile file(FilePath());
    ASSERT_TRUE(file.AddEntry("p1", Device("Stage", "amp"), false));
    // A folder with something in it in place of the file cannot be removed.
    std::filesystem::create_directory(FilePath());
    // The content matters: an empty folder could be removed like a file, and the clear would
    // succeed.
    std::ofstream(FilePath() / "inside") << "x";
    // The document is emptied only when the file is gone. Otherwise memory would show no project
    // while the path is still taken.
    EXPECT_FALSE(file.Clear());
    // On Linux 39 is ENOTEMPTY, the error for removing a folder that is not empty.
    EXPECT_TRUE(log.Contains("clearproject: file removal failed, error: generic:39"));
    EXPECT_FALSE(file.GetEntry("p1").isNull());
}

// Each change of the project stopped at each step of its writing in turn:
// the next start finds the project before the change or after it, whole, the
// one after when the change answered true, and nothing beside the file.
TEST_F(ProjectDeviceFileTest, AChangeStoppedAtAnyStepLeavesTheProjectBeforeOrAfterIt)
{
    using Change = std::function<bool(ProjectDeviceFile&)>;
    // One kind of change with the project it starts from. Both are functions because the change is
    // run again from a fresh start for every stop.
    struct Case {
        const char* what;
        Change before; // made and saved with the standard steps
        Change change;
    };
    // Only the second addition saves, so the file appears once, with both devices in it.
    const Change two = [](ProjectDeviceFile& f) {
        return f.AddEntry("p1", Device("Stage", "amp"), false) && f.AddEntry("p2", Device("Foyer", "mic"), true);
    };
    // Builds on the function above and adds a saved match, for the changes that have to undo one.
    const Change matched = [&](ProjectDeviceFile& f) { return two(f) && f.SetMatch("p1", kGuid, "10.0.0.5", true, true); };
    // The cases cover a file that is created, rewritten and deleted. "a first device" starts from
    // no file at all, so its project before the change is null.
    const Case cases[] = {
        {"an added device", two, [](ProjectDeviceFile& f) { return f.AddEntry("p3", Device("Bar", "amp"), true); }},
        {"a first device", [](ProjectDeviceFile&) { return true; },
         [](ProjectDeviceFile& f) { return f.AddEntry("p1", Device("Stage", "amp"), true); }},
        {"a replaced device", two,
         [](ProjectDeviceFile& f) { return f.ReplaceEntry("p1", Device("Stage 2", "amp"), true); }},
        {"a match", two, [](ProjectDeviceFile& f) { return f.SetMatch("p1", kGuid, "10.0.0.5", true, true); }},
        {"an unmatch", matched, [](ProjectDeviceFile& f) { return f.SetMatch("p1", kGuid, "", false, true); }},
        {"a removed device", matched, [](ProjectDeviceFile& f) { return f.Remove("p1", true); }},
        {"the last device removed", [](ProjectDeviceFile& f) { return f.AddEntry("p1", Device("Stage", "amp"), true); },
         [](ProjectDeviceFile& f) { return f.Remove("p1", true); }},
        {"a clear", matched, [](ProjectDeviceFile& f) { return f.Clear(); }},
        {"changes saved at once, as a request does", two,
         [](ProjectDeviceFile& f) {
             // Three changes are collected in memory and written by one save, so a stop cannot
             // leave p3 added with p2 still there. A refusal on the way ends the chain and makes
             // the whole change answer false.
             return f.AddEntry("p3", Device("Bar", "amp"), false) && f.SetMatch("p3", kGuid, "10.0.0.6", true, false) &&
                 f.Remove("p2", false) && f.Save();
         }},
    };
    // The project as a start finds it: the file's document, or null.
    auto project = [&] {
        // Null stands for no file and differs from an empty object, so a deleted project can be
        // compared like any other.
        return std::filesystem::exists(FilePath()) ? Parse(ReadFileText(FilePath())) : Json::Value();
    };
    // Starts from no file and builds the project with the standard steps, so only the change
    // itself meets the stops.
    auto prepare = [&](const Case& c) {
        std::filesystem::remove(FilePath());
        ProjectDeviceFile file(FilePath());
        EXPECT_TRUE(c.before(file));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c);
        const Json::Value before = project();
        {
            ProjectDeviceFile file(FilePath());
            // A run without stops supplies the project that counts as the state after the change.
            ASSERT_TRUE(c.change(file));
        }
        const Json::Value after = project();
        // If the two were equal, the check after a stop would accept either one and prove nothing.
        ASSERT_NE(before, after);
        // The first function runs the change with steps that stop it, the second looks at what is
        // left in the folder.
        const std::size_t steps = QntlTestSupport::StopAtEveryStep(
            [&](Quintrel::FileSteps& stopping) {
                prepare(c);
                ProjectDeviceFile file(FilePath(), stopping);
                return c.change(file);
            },
            [&](bool answered, bool) {
                // Making this document plays the next start. It has to come before the folder is
                // looked at, so that the check sees what a start leaves there.
                ProjectDeviceFile again(FilePath());
                QntlTestSupport::ExpectBeforeOrAfter(project(), before, after, answered);
                // With a project the folder holds its file and nothing else; without one it must
                // be empty.
                const std::set<std::string> only =
                    project().isNull() ? std::set<std::string>{} : std::set<std::string>{"projectdevice.json"};
                EXPECT_EQ(QntlTestSupport::FolderNames(folder.Path()), only);
            });
        // A count of zero would mean that no step went through the object passed in, and the
        // checks above would have tested no stop.
        EXPECT_GE(steps, 1u) << "the change took the steps given";
    }
}

// Steps that fail the keeping of an unreadable file's copy alone, as a full
// disk or a folder that cannot be written does.
class CopyRefusingSteps final : public Quintrel::FileSteps {
public:
    // Only a rename to the name of the copy fails. Other renames go on to the standard step, so
    // when a write of the project is refused later, the reason is not a failing disk.
    bool Rename(const std::string& from, const std::string& to) override
    {
        if (to.ends_with(".unreadable")) {
            // The error number is set as a failing rename of the system sets it.
            errno = ENOSPC;
            return false;
        }
        return Quintrel::FileSteps::Rename(from, to);
    }
};

// A file that does not read and whose copy cannot be kept is neither
// written over nor removed: the project in it is still there for the next
// start (or a clear, which the user asks for).
TEST_F(ProjectDeviceFileTest, AnUnreadableFileThatCannotBeKeptIsNotWrittenOver)
{
    const std::string broken = R"({"p1":{"name":"Stage","classname":"amp"}, "p2": )";
    std::ofstream(FilePath(), std::ios::binary) << broken;
    // Declared before the document, so the steps outlive the document that uses them.
    CopyRefusingSteps steps;
    ProjectDeviceFile file(FilePath(), steps);
    EXPECT_TRUE(log.Contains("Keeping unreadable project device file failed: "));
    EXPECT_FALSE(file.AddEntry("p3", Device("New", "amp"), true));
    EXPECT_TRUE(log.Contains("Writing project device file refused: it did not read and no copy of it could be kept"));
    // Removing the last device deletes the file elsewhere, as does no harm to a readable one; here
    // the file has to stay.
    EXPECT_FALSE(file.Remove("p3", true));
    EXPECT_EQ(ReadFileText(FilePath()), broken);
    EXPECT_EQ(QntlTestSupport::FolderNames(folder.Path()), std::set<std::string>{"projectdevice.json"});

    // A start with the standard steps can keep the copy. From then on the file may be written
    // over, and p3 is saved.
    ProjectDeviceFile again(FilePath());
    EXPECT_EQ(ReadFileText(folder.Path() / "projectdevice.json.unreadable"), broken);
    ASSERT_TRUE(again.AddEntry("p3", Device("New", "amp"), true));
    EXPECT_EQ(Parse(ReadFileText(FilePath())), Parse(R"({"p3":{"name":"New","classname":"amp"}})"));

    // The broken text is put back for a third document, which again cannot keep a copy.
    std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << broken;
    ProjectDeviceFile cleared(FilePath(), steps);
    EXPECT_TRUE(cleared.Clear());
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

// The process-wide document is the file in the data folder, read once; it
// is the only test of this program that uses it.
TEST_F(ProjectDeviceFileTest, ProcessDocumentLivesInTheDataFolder)
{
    // File and setting must be in place before the first call of Instance, because the document is
    // read once and later changes to either would not be seen.
    std::ofstream(FilePath(), std::ios::binary) << R"({"p1":{"name":"Stage","classname":"amp"}})";
    SettingsStore settings({{"/gateway/datapath", folder.Path().string()}});
    ProjectDeviceFile& document = ProjectDeviceFile::Instance();
    EXPECT_EQ(&document, &ProjectDeviceFile::Instance());
    EXPECT_EQ(document.Path(), FilePath());
    ProjectDeviceInfo info;
    ASSERT_TRUE(document.GetProjectDevice("p1", info));
    EXPECT_EQ(info.name, "Stage");
    // The document outlives this test and its folder, so it is left empty.
    ASSERT_TRUE(document.Clear());
}

} // namespace
