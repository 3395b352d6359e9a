/*
 * Each test starts a DeviceModel on a descriptor file in a folder of its own, acts on the model,
 * and then reads the file, the log or a second model to see what happened. Changes to the
 * descriptor have to come before Init, because the store is built from the file at that moment.
 * Looking at the disk or at a fresh model, and not at the model that took the value, is what
 * proves that a save took place. The last test needs no descriptor and checks only how the data
 * folder is chosen.
 */
#include "DeviceModel.h"

#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"
#include "gatewaysvc/testsupport/ServiceFolder.h"

#include "device/JsonModel.h"
#include "messages/ObjectParamContainer.h"
#include "messages/testsupport/StoppingSteps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A device model over the protocol library's store, made from the folder's
// descriptor as the engine would make it.
class DeviceModelTest : public ::testing::Test {
protected:
    bool Init(DeviceModel& model) { return Init(model, folder); }
    // Takes the folder as an argument so that tests looping over cases can give each case its own
    // descriptor, while the stores still live in the fixture.
    bool Init(DeviceModel& model, const ServiceFolder& in)
    {
        return model.InitJSONModel(
            [this](std::istream& descriptor) {
                // The fixture owns the store and the model gets a bare pointer. Growing the vector
                // moves the unique_ptrs but not the stores they point to, so the pointer given to
                // an earlier model stays valid when a test starts a second one.
                stores.push_back(std::make_unique<Quintrel::JsonModel>(descriptor));
                return stores.back().get();
            },
            in.Path());
    }

    ServiceFolder folder;
    LogCapture log{ABS_DEBUG};
    // As a fixture member this outlives the models, which are locals of the test bodies, so no
    // model is left with a pointer to a destroyed store.
    std::vector<std::unique_ptr<Quintrel::JsonModel>> stores;
};

// Accepts only the lower-case form of 8-4-4-4-12 hexadecimal digits, 32 digits and 4 hyphens
// making 36 characters; upper case or surrounding braces fail.
bool IsVersion4Guid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Checks both ways at once: a hyphen missing from one of the four places fails, and so
        // does a hyphen anywhere else.
        if (hyphen != (text[i] == '-'))
            return false;
        if (!hyphen && !((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    }
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, whose
    // top two bits must be 10, which leaves 8, 9, a or b.
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

TEST_F(DeviceModelTest, AStartFillsInGuidDataPathAndVersionAndKeepsTheGuidAfterwards)
{
    // Declared outside the block so that it outlives the first model. The second model then has
    // only the descriptor on disk to take the GUID from.
    std::string guid;
    {
        DeviceModel model;
        ASSERT_TRUE(Init(model));
        guid = folder.Value("/configuration/device/guid");
        EXPECT_TRUE(IsVersion4Guid(guid)) << guid;
        EXPECT_EQ(folder.Value("/gateway/datapath"), folder.Path().string());
        EXPECT_EQ(folder.Value("/configuration/device/version"), "1.20.0.36");
    }
    DeviceModel again;
    ASSERT_TRUE(Init(again));
    EXPECT_EQ(folder.Value("/configuration/device/guid"), guid);
}

TEST_F(DeviceModelTest, GuidsAreFreshEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        // A GUID already present would be kept, so it is blanked before each start to make the
        // model create another.
        folder.Set("/configuration/device/guid", "");
        DeviceModel model;
        ASSERT_TRUE(Init(model));
        seen.insert(folder.Value("/configuration/device/guid"));
    }
    // The set drops duplicates, so four entries after four starts mean that no GUID came twice.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(DeviceModelTest, TheDescriptorIsTheOwnersOnly)
{
    ::chmod(folder.Descriptor().c_str(), 0644);
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    struct stat st {};
    ASSERT_EQ(::stat(folder.Descriptor().c_str(), &st), 0);
    // The mode was loosened before the start, so the private mode is the start's doing. The mask
    // drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A save is written private from its first byte, also when the descriptor
// was left readable by others in the meantime.
TEST_F(DeviceModelTest, EverySaveIsTheOwnersOnly)
{
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    // Loosened only after the start, which tightens the mode itself; the 0600 below therefore has
    // to come from the save.
    ASSERT_EQ(::chmod(folder.Descriptor().c_str(), 0644), 0);
    ASSERT_EQ(model.SetValueForPath("/configuration/device/name", "variant", "renamed", false),
              Quintrel::IStorage::PATH_OK);
    struct stat st {};
    ASSERT_EQ(::stat(folder.Descriptor().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.Value("/configuration/device/name"), "renamed") << "the set is on disk when it returns";
}

// The copies that saves cut short by a kill left behind go at the next start;
// files that only look alike stay.
TEST_F(DeviceModelTest, AStartRemovesTheCopiesOfUnfinishedSaves)
{
    // The stale names carry exactly six characters after ".tmp.". Each kept name misses in one
    // way: an ending of two characters, another file's name in front, or no ".tmp." part.
    const std::vector<std::string> stale = {"Descriptor.json.tmp.AbC123", "Descriptor.json.tmp.000000"};
    const std::vector<std::string> kept = {"Descriptor.json.tmp.ab", "Other.json.tmp.AbC123", "Descriptor.json.bak"};
    for (const auto& names : {stale, kept})
        for (const std::string& name : names)
            std::ofstream(folder.Path() / name) << "{\"sastoken\":\"copy\"}";
    // The name fits the pattern of a stale copy, six characters included, so only the check for a
    // regular file can spare it.
    std::filesystem::create_directory(folder.Path() / "Descriptor.json.tmp.Dir123");
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    for (const std::string& name : stale)
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Descriptor.json.tmp.Dir123")) << "a folder is not ours";
    EXPECT_EQ(log.Count("Removed unfinished save "), stale.size());
}

TEST_F(DeviceModelTest, StartFailsWithTheReasonLogged)
{
    // One way to spoil a good descriptor before the start, and a piece of the log text that must
    // then appear.
    struct Case {
        const char* name;
        std::function<void(ServiceFolder&)> spoil;
        const char* record;
    };
    // The positions in the messages follow from the content: in "{ nope" the reader wants a member
    // name and meets the n, the third character, hence column 3.
    const Case cases[] = {
        {"no descriptor", [](ServiceFolder& f) { std::filesystem::remove(f.Descriptor()); }, "Failed to open: "},
        {"no GUID parameter", [](ServiceFolder& f) { f.Remove("/configuration/device/guid"); },
         "Failed to save GUID to Gateway"},
        // A descriptor the store cannot read names the file and the reason.
        {"not JSON", [](ServiceFolder& f) { std::ofstream(f.Descriptor()) << "{ nope"; },
         "Descriptor.json: * Line 1, Column 3 Missing '}' or object member name"},
        {"empty", [](ServiceFolder& f) { std::ofstream(f.Descriptor(), std::ios::trunc); },
         "Descriptor.json: * Line 1, Column 1 Syntax error: value, object or array expected."},
        {"cut short",
         [](ServiceFolder& f) {
             // The descriptor has to be read before the stream below opens it, because opening
             // with trunc empties the file.
             const Json::Value whole = f.Read();
             const std::string text = whole.toStyledString();
             // The brace that closes the outermost object is at the end of the text, so the first
             // half is never a complete document.
             std::ofstream(f.Descriptor(), std::ios::trunc) << text.substr(0, text.size() / 2);
         },
         "Failed to read "},
        {"nested too deep",
         [](ServiceFolder& f) {
             // JsonCpp throws when its depth limit is passed instead of returning a parse error,
             // so this case also shows that the exception ends as a failed start with its text in
             // the log.
             std::ofstream(f.Descriptor(), std::ios::trunc) << std::string(100000, '[') << std::string(100000, ']');
         },
         "Exceeded stackLimit in readValue()."},
        {"no file count", [](ServiceFolder& f) { f.Remove("/gateway/log/maxlogfiles"); },
         "Log Max log files config not found"},
        {"no file size", [](ServiceFolder& f) { f.Remove("/gateway/log/maxlogfilesize"); },
         "Log Max file size config not found"},
    };
    for (const Case& c : cases) {
        // A fresh folder and a fresh capture for each case keep one case's damage or message from
        // deciding the next.
        ServiceFolder own;
        c.spoil(own);
        LogCapture records(ABS_DEBUG);
        DeviceModel model;
        EXPECT_FALSE(Init(model, own)) << c.name;
        EXPECT_TRUE(records.Contains(c.record)) << c.name;
    }
}

// Event-log bounds that are no number, or would start a file for every
// event, are named and replaced by their defaults; the start goes on.
TEST_F(DeviceModelTest, RefusedEventLogBoundsAreNamedAndTheirDefaultsServe)
{
    struct Case {
        const char* files;
        const char* size;
        const char* refusal;
    };
    // Each case has one bad bound beside a good one, so the refusal can only be about the bad one.
    // 99999999999 is a whole number but above 2147483647, and "3x" starts with a digit but does
    // not read whole.
    const Case cases[] = {
        {"abc", "2048",
         "Setting /gateway/log/maxlogfiles 'abc' is refused: a whole number from 1 to 2147483647; 5 serves "
         "(event logs)"},
        {"3", "1",
         "Setting /gateway/log/maxlogfilesize '1' is refused: a whole number from 1024 to 2147483647 bytes; 1048576 "
         "serves (event logs)"},
        {"3", "99999999999",
         "Setting /gateway/log/maxlogfilesize '99999999999' is refused: a whole number from 1024 to 2147483647 "
         "bytes; 1048576 serves (event logs)"},
        {"3", "0.5",
         "Setting /gateway/log/maxlogfilesize '0.5' is refused: a whole number from 1024 to 2147483647 bytes; "
         "1048576 serves (event logs)"},
        {"3x", "2048",
         "Setting /gateway/log/maxlogfiles '3x' is refused: a whole number from 1 to 2147483647; 5 serves "
         "(event logs)"},
    };
    for (const Case& c : cases) {
        ServiceFolder own;
        own.Set("/gateway/log/maxlogfiles", c.files);
        own.Set("/gateway/log/maxlogfilesize", c.size);
        LogCapture records(ABS_DEBUG);
        DeviceModel model;
        ASSERT_TRUE(Init(model, own)) << c.refusal;
        EXPECT_TRUE(records.Has(ABS_WARNING, c.refusal)) << c.refusal;
        // Two short events share the first file.
        ASSERT_TRUE(model.StoreEvent(R"({"seqno":1,"event":"a"})"));
        ASSERT_TRUE(model.StoreEvent(R"({"seqno":2,"event":"b"})"));
        // A new file is named after the sequence number of the event that opens it. The first row
        // takes 24 bytes with its line end, so a size limit of 1 taken as given would have put the
        // second event into gtwy_event_2.log.
        EXPECT_FALSE(std::filesystem::exists(own.Path() / "gtwy_event_2.log")) << c.refusal;
    }
}

TEST_F(DeviceModelTest, AFailedSetLeavesTheFileAlone)
{
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    // The parsed content is compared, so a difference in layout alone would not count as a change.
    const Json::Value before = folder.Read();
    EXPECT_EQ(model.SetValueForPath("/configuration/device/nothing", "variant", "x", false),
              Quintrel::IStorage::INVALID_PATH);
    // Unlike the path above, this one exists; it is refused because the store holds it as
    // read-only.
    EXPECT_EQ(model.SetValueForPath("/configuration/device/guid", "variant", "x", true),
              Quintrel::IStorage::PATH_READONLY);
    EXPECT_EQ(folder.Read(), before);
}

TEST_F(DeviceModelTest, RegistrationSettingsTheGatewayWritesSurviveARestart)
{
    {
        DeviceModel model;
        ASSERT_TRUE(Init(model));
        ConfigManager::GetInstance()->Init(&model);
        EXPECT_TRUE(ConfigManager::GetInstance()->SetSystemID("system-7"));
        EXPECT_TRUE(ConfigManager::GetInstance()->SetTenantID("tenant-9"));
        // The ConfigManager is reached through a static call and lives on after this block, so it
        // has to let go of the model before the model is destroyed.
        ConfigManager::GetInstance()->DeInit();
    }
    // This model's store is built anew from the descriptor, so the values below can only have come
    // through the file.
    DeviceModel again;
    ASSERT_TRUE(Init(again));
    std::string system, tenant;
    EXPECT_TRUE(again.GetSetting("/gateway/connectioninfo/systemid", system));
    EXPECT_TRUE(again.GetSetting("/gateway/connectioninfo/tenantid", tenant));
    EXPECT_EQ(system, "system-7");
    EXPECT_EQ(tenant, "tenant-9");
}

// Builds the smallest multi-value set, one parameter of one object, so that a test's result hangs
// on that single value.
Quintrel::ObjectParamContainer MultiSet(const std::string& object, const std::string& name, const std::string& value)
{
    Quintrel::ContainerFormatValue entry;
    entry.AddContainer(name, value, "variant", false, false);
    Quintrel::ObjectParamContainer container;
    container.AddContainers(object, entry);
    return container;
}

TEST_F(DeviceModelTest, AMultiValueSetThatTakesIsSaved)
{
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    Quintrel::ObjectParamContainer set = MultiSet("/configuration/device", "name", "renamed");
    model.SetObjectsParameters(set);
    // The outcome is read from the descriptor, which shows both that the store took the value and
    // that it was saved.
    EXPECT_EQ(folder.Value("/configuration/device/name"), "renamed");

    const Json::Value before = folder.Read();
    Quintrel::ObjectParamContainer refused = MultiSet("/configuration/device", "guid", "forged");
    model.SetObjectsParameters(refused);
    EXPECT_EQ(folder.Read(), before) << "a set the store refused writes nothing";
}

TEST_F(DeviceModelTest, AFailedSaveIsLoggedAndTheOldFileStaysWhole)
{
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    const Json::Value before = folder.Read();

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignoring
    // it first turns the limit into an ordinary write error; for the same reason the limit is
    // lifted below before the old handler returns.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const auto status = model.SetValueForPath("/configuration/device/name", "variant", "full-disk", false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // The status speaks for the value in memory only; a failed save shows in the log and not in
    // the return value.
    EXPECT_EQ(status, Quintrel::IStorage::PATH_OK) << "the model took the value";
    EXPECT_TRUE(log.Contains("Not able to save data to the model, path : /configuration/device/name"));
    EXPECT_EQ(folder.Read(), before);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    // The one entry is the descriptor itself.
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

// A set whose save stops at each of its steps in turn: the next start finds
// the descriptor with the former name or the new one, whole, the new one
// when the save was done, and nothing beside it.
TEST_F(DeviceModelTest, ASaveStoppedAtAnyStepLeavesTheFormerDescriptorOrTheNewWhole)
{
    const std::size_t steps = QntlTestSupport::StopAtEveryStep(
        [&](Quintrel::FileSteps& stopping) {
            // The model ends with this function, so the check that follows starts from what is on
            // disk, as after a real stop.
            DeviceModel model;
            EXPECT_TRUE(Init(model));
            // Set again in every round, because an earlier round may have left "new" in the file
            // and the two outcomes could not be told apart.
            EXPECT_EQ(model.SetValueForPath("/configuration/device/name", "variant", "former", false),
                      Quintrel::IStorage::PATH_OK);
            // Installed only after the first save, so that the stops fall into the second one and
            // "former" is known to be on disk.
            model.UseFileSteps(stopping);
            // The set answers success for the value it took, saved or not.
            return model.SetValueForPath("/configuration/device/name", "variant", "new", false) ==
                Quintrel::IStorage::PATH_OK;
        },
        [&](bool, bool stopped) {
            DeviceModel again;
            ASSERT_TRUE(Init(again));
            // A save that ran whole is on the disk.
            QntlTestSupport::ExpectBeforeOrAfter(folder.Value("/configuration/device/name"), std::string("former"),
                                                 std::string("new"), !stopped);
            EXPECT_EQ(QntlTestSupport::FolderNames(folder.Path()), std::set<std::string>{DeviceModel::DescriptorName})
                << "the start removed what the stopped save left";
        });
    // Guards the test itself: if the save did not go through the given steps, nothing would be
    // stopped and the checks above would pass without testing anything.
    EXPECT_GE(steps, 4u);
}

TEST_F(DeviceModelTest, ListenerSettingsRead)
{
    struct Case {
        const char* port;
        bool ok;
        int32_t number;
    };
    // A port that does not read whole opens no listener (port 0), and is
    // named; without one every adapter serves.
    for (const Case& c : {Case{"4390", true, 4390}, Case{" 12ab", true, 0}, Case{"70000", true, 0},
                          Case{"-1", true, 0}, Case{"abc", true, 0}, Case{"", false, 0}}) {
        folder.Set("/gateway/quintrel/listener/port", c.port);
        DeviceModel model;
        ASSERT_TRUE(Init(model));
        ListenerConfig listener;
        LogCapture records;
        EXPECT_EQ(model.ReadListenerConfig(listener), c.ok) << c.port;
        // The record must appear exactly when a port is given but refused. For " 12ab" ok is true
        // and the number 0, so it is expected; for "4390" the number is not 0, and for the empty
        // port ok is false, so it must be absent.
        EXPECT_EQ(records.Has(ABS_CRITICAL, "Setting /gateway/quintrel/listener/port '" + std::string(c.port) +
                                                "' is refused: a whole number from 1 to 65535; the gateway opens no "
                                                "listener"),
                  c.ok && c.number == 0)
            << c.port;
        // The listener is looked at only after a successful read; a refused port still counts as
        // one, with the address filled in.
        if (c.ok) {
            EXPECT_EQ(listener.port, c.number) << c.port;
            EXPECT_EQ(listener.address, "127.0.0.1");
            EXPECT_FALSE(listener.dhcp);
        }
    }
    folder.Remove("/gateway/quintrel/listener/mac");
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    ListenerConfig listener;
    EXPECT_FALSE(model.ReadListenerConfig(listener));
    EXPECT_TRUE(log.Contains("Listener config not found"));
}

TEST_F(DeviceModelTest, EventsGoToTheDataFoldersEventLogFiles)
{
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    ASSERT_TRUE(model.StoreEvent(R"({"seqno":1,"event":"a"})"));
    ASSERT_TRUE(model.StoreEvent(R"({"seqno":2,"event":"b"})"));
    // In a folder without event logs the first file gets number 1.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "gtwy_event_1.log"));
    std::vector<std::string> rows;
    ASSERT_TRUE(model.RetrieveEvents(0, 0, rows));
    EXPECT_EQ(rows.size(), 2u);
}

} // namespace

namespace {

// The engine's thread and the gateway's threads use the model at once:
// sets with their saves, events and retrievals never meet inside the store
// or a file.
TEST_F(DeviceModelTest, SetsEventsAndRetrievalsFromSeveralThreadsKeepEveryFileWhole)
{
    // The 150 rows come to 3792 bytes, so at a limit of 2000 the log moves on to a second file
    // while other threads read. The limit of 1000 files keeps the rotation from deleting any row
    // that is counted at the end.
    folder.Set("/gateway/log/maxlogfilesize", "2000");
    folder.Set("/gateway/log/maxlogfiles", "1000");
    DeviceModel model;
    ASSERT_TRUE(Init(model));
    constexpr int Rounds = 150;
    std::vector<std::thread> threads;
    // Each path has a single writing thread, and one thread stores all the events, so the final
    // values and the order of the rows are fixed however the threads interleave.
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i)
            model.SetValueForPath("/configuration/device/name", "variant", ("name" + std::to_string(i)).c_str(), false);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            Quintrel::ObjectParamContainer set = MultiSet("/gateway/connectioninfo", "tenantid", "t" + std::to_string(i));
            model.SetObjectsParameters(set);
        }
    });
    threads.emplace_back([&] {
        for (int i = 1; i <= Rounds; ++i)
            model.StoreEvent(R"({"seqno":)" + std::to_string(i) + R"(,"event":"x"})");
    });
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            // What a retrieval finds here depends on timing, so the rows are not checked until the
            // threads have ended.
            std::vector<std::string> rows;
            model.RetrieveEvents(0, 0, rows);
            std::string guid;
            model.GetSetting("/configuration/device/guid", guid);
        }
    });
    // The threads hold references to the model and to this test's locals, so they must end before
    // the checks and before those go out of scope.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(folder.Value("/configuration/device/name"), "name" + std::to_string(Rounds - 1));
    EXPECT_EQ(folder.Value("/gateway/connectioninfo/tenantid"), "t" + std::to_string(Rounds - 1));
    std::vector<std::string> rows;
    ASSERT_TRUE(model.RetrieveEvents(0, 0, rows));
    ASSERT_EQ(rows.size(), static_cast<size_t>(Rounds));
    // Comparing the whole text of each row in order reveals lost, doubled, swapped or torn rows,
    // which the count alone could miss.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], R"({"seqno":)" + std::to_string(i + 1) + R"(,"event":"x"})");
}

} // namespace

namespace {

TEST(DeviceModelDataPathTest, TheEnvironmentNamesTheFolderOnlyWithinItsLengthLimit)
{
    // On Linux this link leads to the running program, so the fallback expected below is the
    // folder of the test executable.
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    struct Case {
        std::string value;
        bool taken;
    };
    // The slash counts too: 1 + 258 makes 259 characters, the longest value taken, and 1 + 259
    // makes 260, which falls back like an empty value.
    for (const Case& c : {Case{"/srv/gateway", true}, Case{"", false}, Case{"/" + std::string(258, 'a'), true},
                          Case{"/" + std::string(259, 'a'), false}}) {
        ::setenv("QCVGW_DATA_PATH", c.value.c_str(), 1);
        EXPECT_EQ(DeviceModel::GetDataPath(), c.taken ? std::filesystem::path(c.value) : own) << c.value.size();
    }
    ::unsetenv("QCVGW_DATA_PATH");
    // A variable that is not set at all gives the same fallback as an empty one.
    EXPECT_EQ(DeviceModel::GetDataPath(), own);
}

} // namespace
