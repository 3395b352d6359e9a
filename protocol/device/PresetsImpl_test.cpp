// Presets: store, add and recall of preset files in a temporary folder, the
// "last" and "dirty" nodes, confinement of names to the preset folder, and a
// recall that fails half-way.

#include "device/JsonModel.h"
#include "device/PresetLocation.h"
#include "device/PresetsImpl.h"
#include "messages/ScopedLogCapture.h"
#include "messages/testsupport/StoppingSteps.h"
#include "services/StaleFiles.h"
#include "protocol/device/testsupport/RecordingSubscriptionService.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <fstream>
#include <sys/resource.h>

namespace Quintrel {
namespace {

namespace fs = std::filesystem;

// Parameter tree that the fixture's model starts from. The start values differ from those in
// kPreset (Level 5 against 7, Const 3 against 9), so a recall is visible in each of them. Mode
// counts its enum from ".min" 1, which makes "Low" 1, "Mid" 2 and "High" 3. Other appears nowhere
// in kPreset and serves as the parameter a recalled group must not react to.
const char* kDevice = R"({
    "Dev": {
        ".kind": "obj",
        "Level": {".kind": "param", ".type": "integer", ".min": 0, ".max": 10, ".value": 5},
        "Mute": {".kind": "param", ".type": "boolean", ".value": false},
        "Gain": {".kind": "param", ".type": "float", ".min": -1, ".max": 1, ".value": 0},
        "Name": {".kind": "param", ".type": "string", ".value": "abc"},
        "Const": {".kind": "param", ".type": "integer", ".access": "c", ".value": 3},
        "Mode": {".kind": "param", ".type": "enum", ".enums": ["Low", "Mid", "High"], ".min": 1, ".value": 1},
        "Other": {".kind": "param", ".type": "integer", ".value": 0}
    }
})";

// Tests address these entries by index and rely on their order, so append rather than insert. The
// "/Dev" entry has an object as value and stands for two parameters, "/Dev/Gain" and "/Dev/Name";
// that makes Name the fourth value written. "/Dev/Missing" has no node in kDevice, and the leading
// comment line checks that hand-written files are accepted.
const char* kPreset = R"({
    // written by hand
    "name": "keep me",
    "parameters": [
        {"path": "/Dev/Level", "value": 7, "extra": 1},
        {"path": "/Dev/Mute", "value": "true"},
        {"path": "/Dev", "value": {"Gain": 0.5, "Name": "ab"}},
        {"path": "/Dev/Const", "value": 9},
        {"path": "/Dev/Missing", "value": 1},
        {"path": "/Dev/Mode", "value": "High", "format": "string"}
    ]
})";

// Gives each test its own folder, model and recording handler, so nothing recalled or stored
// carries over between tests. _root is initialised from _folder and must stay declared after it.
class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders have to exist before the first Write, because opening a stream for output
        // does not create them and Write would fail silently.
        fs::create_directories(_root + "/Presets/Scene/G1");
        Write("Presets/Scene/G1/p1.json", kPreset);
        _model = std::make_unique<JsonModel>(std::string(kDevice));
        _model->SetPresetRoot(_root);
        _model->SetStorageEventHandler(&_handler);
    }
    // Replaces a file that is already there. The temporary stream is closed at the end of the
    // statement, so the text can be read back as soon as the call returns.
    void Write(const std::string& relative, const std::string& text) { std::ofstream(_root + "/" + relative) << text; }
    // A missing file reads as an empty string, just like an empty one, so tests that care about
    // existence ask the file system instead.
    std::string Read(const std::string& relative)
    {
        std::ifstream in(_root + "/" + relative);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    Json::Value ReadJson(const std::string& relative)
    {
        Json::Value v;
        // The jsoncpp stream operator throws on malformed text, so a badly written file ends the
        // test here instead of yielding a half-filled value.
        std::ifstream in(_root + "/" + relative);
        in >> v;
        return v;
    }
    // Refers into the live tree, so each call sees the current state. The non-const operator[]
    // adds a null member for an unknown name: a misspelt name shows up as a wrong value and also
    // alters the tree.
    Json::Value& Dev(const char* name) { return _model->GetRoot()["Dev"][name]; }

    // An empty group leaves the "group name" key out altogether, which is the form of a request
    // without a group. Name and type are put in even when empty, so the refusal of an empty name
    // can be tested.
    static IStorage::PresetRequest Req(const std::string& name, const std::string& type, const std::string& group)
    {
        IStorage::PresetRequest r{{"preset name", name}, {"preset type", type}};
        if (!group.empty())
            r["group name"] = group;
        return r;
    }
    // With the default empty group this looks for Presets/Scene/p1.json, which SetUp does not
    // create; a test that wants it has to place the file there first. The answer text is left in
    // _result.
    bool Recall(const std::string& group = "", const std::string& name = "p1.json")
    {
        return _model->RecallPreset("Presets", Req(name, "Scene", group.empty() ? "" : group), _result);
    }

    const QntlTestSupport::TempFolder _folder{"qntl_presets"};
    const std::string _root = _folder.Path().string();
    std::unique_ptr<JsonModel> _model;
    RecordingSubscriptionService _handler;
    std::string _result;
};

TEST_F(PresetsTest, RecallWritesTheValuesAsTheSystem)
{
    ScopedLogCapture log;
    // Without a group the file lies directly below the type folder.
    fs::copy_file(_root + "/Presets/Scene/G1/p1.json", _root + "/Presets/Scene/p1.json");
    ASSERT_TRUE(_model->RecallPreset("Presets", Req("p1.json", "Scene", ""), _result));
    EXPECT_EQ(_result, "recall-preset success");
    EXPECT_EQ(Dev("Level")[".value"].asInt(), 7);
    EXPECT_EQ(Dev("Mute")[".value"].asBool(), true);
    // Floats are kept as hexadecimal text, which loses no bits: 0x1p-1 is 1 * 2^-1, the 0.5 of the
    // preset.
    EXPECT_EQ(Dev("Gain")[".value"].asString(), "0x1p-1");
    EXPECT_EQ(Dev("Name")[".value"].asString(), "ab");
    // A recall is a set of the system's own: constants are written too.
    EXPECT_EQ(Dev("Const")[".value"].asInt(), 9);
    // "High" is at index 2 of the enum list, and with ".min" 1 that gives 2 + 1 = 3. This entry
    // follows the missing path, so it also shows that the recall goes on after a path it cannot
    // set.
    EXPECT_EQ(Dev("Mode")[".value"].asDouble(), 3.0);
    EXPECT_EQ(log.Count("PRST QN6107W set failed for path :  (/Dev/Missing)"), 1u);
    // Without a group nothing is recorded or marked.
    EXPECT_FALSE(_model->GetRoot().isMember("Presets"));
    EXPECT_EQ(_model->SetValueForPath("/Dev/Level", "variant", "1", true), IStorage::PATH_OK);
    EXPECT_FALSE(_model->GetRoot().isMember("Presets"));
}

// Follows one group through its states: clean after the recall, still clean after an unrelated or
// an unchanged value, dirty after a real change, and clean again after the next recall.
TEST_F(PresetsTest, RecallWithAGroupMarksLastAndDirty)
{
    ASSERT_TRUE(Recall("G1"));
    const Json::Value& presets = _model->GetRoot()["Presets"];
    EXPECT_EQ(presets[".kind"].asString(), "obj");
    EXPECT_EQ(presets["Scene"][".kind"].asString(), "obj");
    // Unlike the two levels above it, the group's node carries no ".kind".
    EXPECT_FALSE(presets["Scene"]["G1"].isMember(".kind"));
    const Json::Value& last = presets["Scene"]["G1"]["last"];
    EXPECT_EQ(last[".value"].asString(), "p1.json");
    EXPECT_EQ(last[".name"].asString(), "Last Recalled");
    EXPECT_EQ(last[".access"].asString(), "ro");
    std::string dirty;
    ASSERT_EQ(_model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty), IStorage::PATH_OK);
    EXPECT_EQ(dirty, "false");

    // A parameter outside the preset leaves the group clean.
    EXPECT_EQ(_model->SetValueForPath("/Dev/Other", "variant", "4", true), IStorage::PATH_OK);
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "false");
    // The value already stored changes nothing.
    EXPECT_EQ(_model->SetValueForPath("/Dev/Level", "variant", "7", true), IStorage::PATH_OK);
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "false");

    // The recall and the sets above may have left reports; clearing them makes the count below
    // cover the next set alone.
    _handler.reports.clear();
    EXPECT_EQ(_model->SetValueForPath("/Dev/Level", "variant", "8", true), IStorage::PATH_OK);
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "true");
    // The dirty mark is a change of the store like any other, reported first.
    ASSERT_EQ(_handler.reports.size(), 2u);
    EXPECT_EQ(_handler.reports[0].path, "/Presets/Scene/G1/dirty");
    EXPECT_EQ(_handler.reports[1].path, "/Dev/Level");

    // A member of a "value" object counts by its joined path.
    Write("Presets/Scene/G1/p1.json", kPreset);
    // This recall itself changes Level from 8 back to 7, and Level is a recorded path. The group
    // can only end up clean if "dirty" is reset after the values are written.
    ASSERT_TRUE(Recall("G1"));
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "false");
    EXPECT_EQ(_model->SetValueForPath("/Dev/Name", "variant", "zz", true), IStorage::PATH_OK);
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "true");
}

// Separates the two uses of a preset file: the values written come from the file as it is now,
// while the list that decides about "dirty" was fixed when that file was first recalled with a
// group.
TEST_F(PresetsTest, ASecondRecallKeepsTheFirstListAndCleansTheGroup)
{
    ASSERT_TRUE(Recall("G1"));
    // The file changes on disk; the recorded list stays that of the first recall.
    Write("Presets/Scene/G1/p1.json", R"({"parameters": [{"path": "/Dev/Other", "value": 2}]})");
    ASSERT_TRUE(Recall("G1"));
    EXPECT_EQ(Dev("Other")[".value"].asInt(), 2);
    std::string dirty;
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "false");
    // Other is in the file by now but not in the recorded list, so changing it from 2 to 3 leaves
    // the group clean. Level is the reverse case: gone from the file, still in the list, and its
    // change below marks the group.
    EXPECT_EQ(_model->SetValueForPath("/Dev/Other", "variant", "3", true), IStorage::PATH_OK);
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "false");
    EXPECT_EQ(_model->SetValueForPath("/Dev/Level", "variant", "1", true), IStorage::PATH_OK);
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "true");
}

TEST_F(PresetsTest, LaterRecallsMarkBelowSceneWhateverTheType)
{
    ASSERT_TRUE(Recall("G1"));
    fs::create_directories(_root + "/Presets/Other/G2");
    // An empty array is a valid parameter list: the recall writes no values, succeeds and still
    // sets "last". The file is read from below Other, yet its nodes appear below Scene.
    Write("Presets/Other/G2/q.json", R"({"parameters": []})");
    ASSERT_TRUE(_model->RecallPreset("Presets", Req("q.json", "Other", "G2"), _result));
    EXPECT_EQ(_model->GetRoot()["Presets"]["Scene"]["G2"]["last"][".value"].asString(), "q.json");
    EXPECT_FALSE(_model->GetRoot()["Presets"].isMember("Other"));
}

TEST_F(PresetsTest, AChangeMarksEveryGroupWhosePresetHoldsIt)
{
    fs::create_directories(_root + "/Presets/Scene/G2");
    Write("Presets/Scene/G2/p1.json", kPreset);
    // Gives G1 a second recorded file that holds Level. Both files lead to the same "dirty" node,
    // which must still be reported once and not once per file.
    Write("Presets/Scene/G1/p9.json", R"({"parameters": [{"path": "/Dev/Level", "value": 2}]})");
    ASSERT_TRUE(Recall("G1"));
    ASSERT_TRUE(Recall("G1", "p9.json"));
    ASSERT_TRUE(Recall("G2")); // changes Level, which marks G1 already
    // Needed for the count below: a mark that is already "true" would not change when set again
    // and so would not be reported, leaving two reports instead of three.
    ASSERT_EQ(_model->SetValueForPath("/Presets/Scene/G1/dirty", "variant", "false", false), IStorage::PATH_OK);
    _handler.reports.clear();
    EXPECT_EQ(_model->SetValueForPath("/Dev/Level", "variant", "4", true), IStorage::PATH_OK);
    std::string dirty;
    _model->GetValueForPath("/Presets/Scene/G1/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "true");
    _model->GetValueForPath("/Presets/Scene/G2/dirty", "variant", dirty);
    EXPECT_EQ(dirty, "true");
    // Each group's mark is set and reported once, then the parameter itself.
    ASSERT_EQ(_handler.reports.size(), 3u);
    EXPECT_EQ(_handler.reports[0].path, "/Presets/Scene/G1/dirty");
    EXPECT_EQ(_handler.reports[1].path, "/Presets/Scene/G2/dirty");
    EXPECT_EQ(_handler.reports[2].path, "/Dev/Level");
}

TEST_F(PresetsTest, StoreRewritesTheFileWithCurrentValues)
{
    // 9 differs from both the start value 5 and the 7 in the file, so the stored value can only
    // come from the model's current state.
    EXPECT_EQ(_model->SetValueForPath("/Dev/Level", "variant", "9", false), IStorage::PATH_OK);
    ASSERT_TRUE(_model->StorePreset("Presets", Req("p1.json", "Scene", "G1"), _result));
    EXPECT_EQ(_result, "store preset success");
    const Json::Value file = ReadJson("Presets/Scene/G1/p1.json");
    EXPECT_EQ(file["name"].asString(), "keep me");
    // Json::Value compares types as well as contents, so this demands the text "9" and would fail
    // for the number 9. Fields that store does not handle, such as "name" and "extra", stay
    // because the parsed document is updated and written back.
    EXPECT_EQ(file["parameters"][0]["value"], Json::Value("9"));
    EXPECT_EQ(file["parameters"][0]["extra"].asInt(), 1);
    EXPECT_EQ(file["parameters"][1]["value"], Json::Value("false"));
    EXPECT_EQ(file["parameters"][2]["value"]["Gain"], Json::Value("0"));
    EXPECT_EQ(file["parameters"][2]["value"]["Name"], Json::Value("abc"));
    // A path the store cannot read keeps its old value.
    EXPECT_EQ(file["parameters"][4]["value"], Json::Value(1));
    // The format "string" of this entry makes store write the enum's name, "Low" for the value 1,
    // and not the number.
    EXPECT_EQ(file["parameters"][5]["value"], Json::Value("Low"));
    const std::string text = Read("Presets/Scene/G1/p1.json");
    // The file is written anew from the parsed document, so hand-written comments are lost, and
    // the layout becomes one tab per level.
    EXPECT_EQ(text.find("written by hand"), std::string::npos);
    EXPECT_NE(text.find("\n\t\"name\""), std::string::npos);
}

TEST_F(PresetsTest, AddWritesACopyNextToTheSource)
{
    const std::string before = Read("Presets/Scene/G1/p1.json");
    auto request = Req("p1.json", "Scene", "G1");
    request["new preset name"] = "p2.json";
    ASSERT_TRUE(_model->AddPreset("Presets", request, _result));
    EXPECT_EQ(_result, "Add preset success");
    EXPECT_EQ(Read("Presets/Scene/G1/p1.json"), before);
    // The copy takes its list of paths from p1.json but its values from the model: 5 is the
    // current Level, whereas the source file says 7.
    EXPECT_EQ(ReadJson("Presets/Scene/G1/p2.json")["parameters"][0]["value"], Json::Value("5"));
}

TEST_F(PresetsTest, RequestsThatCannotBeServed)
{
    ScopedLogCapture log;
    struct Case {
        const char* what;
        IStorage::PresetRequest request;
        int action; // 0 store, 1 recall, 2 add
        const char* result;
    };
    // The first three cases leave out a key the action needs; the last has a complete request but
    // no file to read. They share one answer text, so the caller cannot tell them apart by it.
    const Case cases[] = {
        {"no name", {{"preset type", "Scene"}}, 1, "ProcessPresetParams failed"},
        {"no type", {{"preset name", "p1.json"}}, 0, "ProcessPresetParams failed"},
        {"add without new name", Req("p1.json", "Scene", "G1"), 2, "ProcessPresetParams failed"},
        // Store never creates a preset from nothing.
        {"missing file", Req("none.json", "Scene", "G1"), 0, "ProcessPresetParams failed"},
    };
    for (const auto& c : cases) {
        // Without this a case that left the text untouched would pass on the answer of the case
        // before it.
        _result.clear();
        bool ok = c.action == 0   ? _model->StorePreset("Presets", c.request, _result)
                  : c.action == 1 ? _model->RecallPreset("Presets", c.request, _result)
                                  : _model->AddPreset("Presets", c.request, _result);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(_result, c.result) << c.what;
        EXPECT_NE(_result, "Add preset success");
    }
    EXPECT_FALSE(fs::exists(_root + "/Presets/Scene/G1/none.json"));
}

TEST_F(PresetsTest, AFileThatIsNoJsonIsRefused)
{
    ScopedLogCapture log;
    Write("Presets/Scene/G1/p1.json", "{ broken");
    EXPECT_FALSE(Recall("G1"));
    EXPECT_EQ(_result, "ProcessPresetParams failed");
    EXPECT_EQ(log.Count("PRST QN6111E Json Parser Error : "), 1u);
    // The request names a group, so the absence of "Presets" shows that a file that cannot be
    // parsed stops the recall before anything is marked or recorded.
    EXPECT_FALSE(_model->GetRoot().isMember("Presets"));
}

// The same file is treated differently by the two actions. Recall logs the missing array, writes
// no values and still marks the group as recalled; store has nothing to fill in, so it fails and
// leaves the file as it was.
TEST_F(PresetsTest, AFileWithoutParameters)
{
    ScopedLogCapture log;
    const std::string text = R"({"name": "empty"})";
    Write("Presets/Scene/G1/p1.json", text);
    ASSERT_TRUE(Recall("G1"));
    EXPECT_EQ(log.Count("QN6110E parameters is not array"), 1u);
    EXPECT_TRUE(_model->GetRoot()["Presets"]["Scene"]["G1"].isMember("last"));
    EXPECT_FALSE(_model->StorePreset("Presets", Req("p1.json", "Scene", "G1"), _result));
    EXPECT_EQ(_result, "StoreAttributesToFile failed");
    EXPECT_EQ(log.Count("QN6106I Unhandled case -> parameter not an array"), 1u);
    EXPECT_EQ(Read("Presets/Scene/G1/p1.json"), text);
}

TEST_F(PresetsTest, AListAsValueFailsTheRecallBeforeAnyWrite)
{
    ScopedLogCapture log;
    Write("Presets/Scene/G1/p1.json", R"({"parameters": [{"path": "/Dev/Level", "value": 1},
                                                           {"path": "/Dev/Mute", "value": [true]}]})");
    EXPECT_FALSE(Recall("G1"));
    EXPECT_EQ(_result, "ProcessPresetParams failed");
    // The entry for Level comes first and is valid on its own. That it still reads 5 and not 1
    // shows that the whole list is parsed before the first value is set.
    EXPECT_EQ(Dev("Level")[".value"].asInt(), 5);
    EXPECT_EQ(log.Count("QN6115E"), 1u);
}

TEST_F(PresetsTest, ARecallThatFailsHalfWayPutsTheDeviceBack)
{
    ScopedLogCapture log;
    ASSERT_TRUE(Recall("G1")); // records the group, so the recall below also marks it dirty
    // Sets the values back so that the second recall really changes each of them. The "dirty"
    // entry has to stay last, because setting Level and the others after a recall marks the group
    // again.
    for (const auto& [path, value] : std::vector<std::pair<const char*, const char*>>{
             {"/Dev/Level", "5"}, {"/Dev/Mute", "false"}, {"/Dev/Gain", "0"}, {"/Dev/Name", "abc"},
             {"/Dev/Const", "3"}, {"/Dev/Mode", "1"}, {"/Presets/Scene/G1/dirty", "false"}})
        ASSERT_EQ(_model->SetValueForPath(path, "variant", value, false), IStorage::PATH_OK) << path;
    // A deep copy, taken after the resets and not from kDevice, because the tree now also holds
    // the group's nodes. The comparison after the failure therefore covers "last" and "dirty" as
    // well as the parameters.
    const Json::Value before = _model->GetRoot();

    _handler.reports.clear();
    _handler.throwOnPath = "/Dev/Name"; // the handler breaks on the fourth value
    EXPECT_FALSE(Recall("G1"));
    EXPECT_EQ(_result, "recall-preset failed");
    EXPECT_EQ(log.Count("PRST QN6108E SetValueForPath error (handler failure)"), 1u);
    EXPECT_EQ(_model->GetRoot(), before);
    // Subscribers heard the restored values after the new ones.
    ASSERT_FALSE(_handler.reports.empty());
    // Level is the first device value the recall writes and the last one reported, which fits
    // putting values back from the newest to the oldest. Its value 5 is the one from before the
    // recall.
    EXPECT_EQ(_handler.reports.back().path, "/Dev/Level");
    EXPECT_EQ(_handler.reports.back().value, "5");
}

TEST_F(PresetsTest, AFailedWriteIsReportedAndLeavesTheFile)
{
    ScopedLogCapture log;
    const std::string before = Read("Presets/Scene/G1/p1.json");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write beyond the file size limit raises SIGXFSZ, which ends the process by default. When
    // the signal is ignored the write returns an error instead, so this must come before the limit
    // is lowered and be undone after it is raised.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered, so the process can raise it again without privileges. 16
    // bytes are far fewer than the preset needs.
    tiny.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked only after the limit is back. The limit holds for the whole
    // process, and a failed ASSERT in between would return from the test with it still in force.
    const bool ok = _model->StorePreset("Presets", Req("p1.json", "Scene", "G1"), _result);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(_result, "StoreAttributesToFile failed");
    EXPECT_EQ(log.Count("QN6113E"), 1u);
    EXPECT_EQ(Read("Presets/Scene/G1/p1.json"), before);
    // The one entry left is p1.json, so the failed write has removed its temporary file too.
    EXPECT_EQ(std::distance(fs::directory_iterator(_root + "/Presets/Scene/G1"), {}), 1);
}

// Each write of the store stopped at each of its steps in turn, then the
// start of qntldev, which removes the temporary files below its folders:
// the folder holds the files before the write or after it, whole, the ones
// after when the write answered, and nothing else.
TEST_F(PresetsTest, AWriteStoppedAtAnyStepLeavesTheFilesBeforeOrAfterIt)
{
    struct Case {
        const char* what;
        const char* formerCopy; // p2.json before the write, or null
        // Returns whether the model answered with success; only then must the folder hold the new
        // files.
        std::function<bool(JsonModel&, std::string&)> write;
    };
    auto add = [](JsonModel& model, std::string& result) {
        auto request = Req("p1.json", "Scene", "G1");
        request["new preset name"] = "p2.json";
        return model.AddPreset("Presets", request, result);
    };
    const Case cases[] = {
        {"a store of a preset", nullptr,
         [](JsonModel& model, std::string& result) {
             return model.StorePreset("Presets", Req("p1.json", "Scene", "G1"), result);
         }},
        {"an add of a new preset", nullptr, add},
        {"an add over a preset", R"({"parameters": []})", add},
        {"a save of the descriptor", nullptr,
         [this](JsonModel& model, std::string& error) { return model.SaveToFile(_root + "/Descriptor.json", error); }},
    };
    // Every file below the folder with its content.
    auto files = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(_root))
            if (entry.is_regular_file())
                found[fs::relative(entry.path(), _root).string()] = Read(fs::relative(entry.path(), _root).string());
        return found;
    };
    // Lays the same starting state each time, since a stopped run may leave files behind; removing
    // Presets also takes away a p2.json from an earlier run. Level is set to 9 so that the written
    // files differ in content from those laid here.
    auto lay = [&](const Case& c) {
        fs::remove_all(_root + "/Presets");
        fs::create_directories(_root + "/Presets/Scene/G1");
        Write("Presets/Scene/G1/p1.json", kPreset);
        if (c.formerCopy)
            Write("Presets/Scene/G1/p2.json", c.formerCopy);
        Write("Descriptor.json", kDevice);
        auto model = std::make_unique<JsonModel>(std::string(kDevice));
        model->SetPresetRoot(_root);
        EXPECT_EQ(model->SetValueForPath("/Dev/Level", "variant", "9", false), IStorage::PATH_OK);
        return model;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay(c);
        const auto before = files();
        std::string result;
        // The folder is laid a second time for the undisturbed run, which gives the expected end
        // state. The model is a temporary that lives until the write has returned.
        ASSERT_TRUE(c.write(*lay(c), result)) << result;
        const auto after = files();
        // If the write changed nothing, every stopped run would match "before" and the checks
        // below would prove nothing.
        ASSERT_NE(before, after);
        const std::size_t steps = QntlTestSupport::StopAtEveryStep(
            [&](FileSteps& stopping) {
                auto model = lay(c);
                // Installed only after the folder is laid, so the steps counted and stopped belong
                // to the write under test.
                model->UseFileSteps(stopping);
                std::string answer;
                return c.write(*model, answer);
            },
            [&](bool answered, bool) {
                // A stopped write may leave its temporary file, which belongs to neither expected
                // state, so the clean-up of a start has to run before the comparison.
                RemoveStaleFiles(_root, AtomicFile::IsTemporaryName);
                QntlTestSupport::ExpectBeforeOrAfter(files(), before, after, answered);
            });
        // Guards against a write that bypasses the steps given: it would never be stopped, and the
        // test would pass without testing anything.
        EXPECT_GE(steps, 4u) << "the write took the steps given";
    }
}

// One request that must be refused because of a single field; the other fields are valid, so the
// refusal can be put down to that one.
struct RefusedCase {
    const char* base;
    const char* type;
    const char* group;
    const char* name;
    const char* newName; // for an add, else null
};

class PresetsRefused : public PresetsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PresetsRefused, NamesFromTheNetworkStayInThePresetFolder)
{
    ScopedLogCapture log;
    const RefusedCase& c = GetParam();
    // A file outside the preset folder that a refused name would reach.
    const std::string outside = _root + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/p1.json") << kPreset;
    // Through this link "Presets/Scene/link/p1.json" names an existing, readable preset. A check
    // of the name's text alone would let it pass, and Level would become 7.
    fs::create_symlink(outside, _root + "/Presets/Scene/link");

    auto request = Req(c.name, c.type, c.group);
    bool ok;
    if (c.newName != nullptr) {
        request["new preset name"] = c.newName;
        ok = _model->AddPreset(c.base, request, _result);
    } else {
        ok = _model->RecallPreset(c.base, request, _result);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(_result, "ProcessPresetParams failed");
    // The answer text is the same as for a file that does not exist, so this log entry is what
    // shows that the name itself was refused.
    EXPECT_EQ(log.Count("PRST QN6112E Preset name refused"), 1u);
    EXPECT_EQ(Dev("Level")[".value"].asInt(), 5);
    // Only the p1.json placed above may be there; a second entry would mean that an add had
    // written outside the preset folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
    fs::remove_all(outside);
}

// The cases go through the fields in turn: base folder, type, group, preset name, then the new
// name of an add. They cover absolute paths, parent steps, a backslash as separator, a drive
// letter and an empty name. The adds use the existing p1.json as source, so only the new name can
// cause their refusal.
INSTANTIATE_TEST_SUITE_P(
    Names, PresetsRefused,
    ::testing::Values(RefusedCase{"/etc", "Scene", "G1", "p1.json", nullptr},
                      RefusedCase{"../x", "Scene", "G1", "p1.json", nullptr},
                      RefusedCase{"Presets\\..", "Scene", "G1", "p1.json", nullptr},
                      RefusedCase{"C:/Presets", "Scene", "G1", "p1.json", nullptr},
                      RefusedCase{"Presets", "..", "G1", "p1.json", nullptr},
                      RefusedCase{"Presets", "Scene", "../..", "p1.json", nullptr},
                      RefusedCase{"Presets", "Scene", "G1", "../../../../etc/passwd", nullptr},
                      RefusedCase{"Presets", "Scene", "G1", "/etc/passwd", nullptr},
                      RefusedCase{"Presets", "Scene", "G1", "", nullptr},
                      // A link that leads out of the folder is refused too.
                      RefusedCase{"Presets", "Scene", "link", "p1.json", nullptr},
                      RefusedCase{"Presets", "Scene", "G1", "p1.json", "../p3.json"},
                      RefusedCase{"Presets", "Scene", "G1", "p1.json", "sub/p3.json"},
                      RefusedCase{"Presets", "Scene", "G1", "p1.json", ".."},
                      RefusedCase{"Presets", "Scene", "G1", "p1.json", "/tmp/p3.json"}));

TEST(PresetLocation, ResolvesInsideTheRoot)
{
    std::string path;
    std::string reason;
    ASSERT_TRUE(PresetLocation::Resolve("/srv/dev", "Presets", "Scene", "G1", "p.json", path, reason)) << reason;
    EXPECT_EQ(path, "/srv/dev/Presets/Scene/G1/p.json");
    // An empty root gives a relative path, and an empty group drops its level without leaving a
    // double slash: "Presets/Scene/p.json".
    ASSERT_TRUE(PresetLocation::Resolve("", "Presets", "Scene", "", "p.json", path, reason)) << reason;
    EXPECT_EQ(path, "Presets/Scene/p.json");
    ASSERT_TRUE(PresetLocation::Resolve("/srv/dev/", "./Presets/", "Scene", "", "p.json", path, reason)) << reason;
    // A name that ends in a slash names a folder, not a preset file, and is refused.
    EXPECT_FALSE(PresetLocation::Resolve("/srv/dev", "Presets", "Scene", "", "dir/", path, reason));
    // A name that merely begins with two dots is a name.
    EXPECT_TRUE(PresetLocation::Resolve("/srv/dev", "Presets", "Scene", "", "..p.json", path, reason)) << reason;
}

TEST(PresetDescriptor, HoldsTextsOnly)
{
    // The value comes before the name, and all three arguments are strings, so swapping them would
    // compile without notice.
    const Json::Value d = PresetsImpl::MakeReadOnlyDescriptor("boolean", "false", "Last recalled changed");
    EXPECT_EQ(d[".kind"], Json::Value("param"));
    EXPECT_EQ(d[".type"], Json::Value("boolean"));
    EXPECT_EQ(d[".access"], Json::Value("ro"));
    EXPECT_EQ(d[".name"], Json::Value("Last recalled changed"));
    // Compares with the text "false"; a JSON boolean would not be equal, even though ".type" says
    // "boolean".
    EXPECT_EQ(d[".value"], Json::Value("false"));
    EXPECT_EQ(d.size(), 5u);
}

} // namespace
} // namespace Quintrel
