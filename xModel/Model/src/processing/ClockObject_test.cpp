/*
 * Checks the clock object's three jobs: publishing the time on ticks, taking time and zone
 * requests, and updating the zone database. ClockTest builds a device with a clock class, feeds
 * the clock its time from `wall` and collects requests to set the system clock in `set`, so the
 * machine's own clock is not changed. ScriptedUpdater stands in for the source of new databases
 * and records the calls it gets from the update's thread. Event-log records also arrive on another
 * thread, so both paths use a mutex and bounded waits.
 */
#include "processing/ClockObject.h"

#include "Log/testsupport/LogCapture.h"
#include "Storage/EventLog.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "processing/ProcessingObjectCreators.h"
#include "processing/TzDatabase.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace XModel::clock_object_test {
namespace {

using testsupport::ModelFixture;
using SystemTime = PO_KelZorvaTime::SystemTime;

SystemTime at(const std::string& utc)
{
    SystemTime t;
    // The texts go through the clock's own parser, so a fault in parseUtc shows up here as well as
    // in the tests about it.
    EXPECT_TRUE(PO_KelZorvaTime::parseUtc(utc, t)) << utc;
    return t;
}

std::string clockTextParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
}

// An updater whose answers the test sets; `hold` keeps the remote query
// waiting until it is released.
class ScriptedUpdater : public TzDatabaseUpdater {
public:
    std::string remoteVersion() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Recorded before the wait, so a held query already appears among the calls.
        calls.push_back("remote");
        // Waiting gives up the mutex, so release() and seen() can run while the query is held.
        released.wait(lock, [&] { return !hold; });
        return remote;
    }
    std::string installedVersion() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return installed;
    }
    bool download(const std::string& v) override { return step("download " + v, downloads); }
    bool verify(const std::string& v) override { return step("verify " + v, verifies); }
    bool install(const std::string& v) override
    {
        // step() locks the mutex itself and the mutex is not recursive, so the lock below may be
        // taken only after step() has returned.
        const bool ok = step("install " + v, installs);
        std::lock_guard<std::mutex> lock(mutex);
        if (ok)
            installed = v;
        return ok;
    }
    void reload() override { step("reload", true); }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        released.notify_all();
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Waits for the worker's thread to have made `n` calls.
    bool waitForCalls(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Calls made before the wait count too, as the condition is tested first. The limit of 30
        // s turns a stuck worker into a failed test instead of a hang.
        return called.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() >= n; });
    }

    // Guards the call list, `hold` and `installed`, which the test and the update's thread both
    // touch. The scripted answers are set before the updater is handed to the clock.
    std::mutex mutex;
    std::condition_variable released;
    std::condition_variable called;
    bool hold = false;
    std::string remote;
    std::string installed = "2025b";
    std::vector<std::string> calls;
    bool downloads = true;
    bool verifies = true;
    bool installs = true;

private:
    // A step is recorded whether it succeeds or not, so the list ends with the step that failed.
    bool step(const std::string& what, bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(what);
        called.notify_all();
        return ok;
    }
};

class ClockTest : public ::testing::Test, public ModelFixture {
protected:
    ClockTest()
    {
        registerProcessingObjectCreators(&context);
        defineClass(clockTextParameter("utc_time") + clockTextParameter("tz_select") + clockTextParameter("tz_version"));
        add(d.top(), "velmor.test.Box", "Audio");
        // Requests land in a list instead of reaching the system. An empty list therefore proves
        // that nobody tried to set the clock.
        context.systemClockSetter = [this](const std::string& zone, SystemTime t) { set.emplace_back(zone, t); };
    }

    void defineClass(const std::string& body, const std::string& className = PO_KelZorvaTime::kTypeId)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + className + "\">" + body +
                                  "</ProcessingObject>");
    }
    // Creates the clock but does not call onModelCreationComplete, so its parameters are not bound
    // yet. Tests that need a working clock use bound().
    PO_KelZorvaTime& make(const std::string& name = "Clock", const std::string& className = PO_KelZorvaTime::kTypeId)
    {
        EXPECT_TRUE(d.device->getObjectManager().createObject("/Audio/" + name, className, {}, kAdministratorAddress));
        // The cast to a reference throws if the class name produced an object of another type,
        // which ends the test at once.
        auto& clock = dynamic_cast<PO_KelZorvaTime&>(
            d.top().findChild("Audio", kAdministratorAddress).findChild(name, kAdministratorAddress));
        // Reads `wall` at each call, so a test moves the clock's time by assigning to the member.
        clock.setWallClock([this] { return wall; });
        return clock;
    }
    PO_KelZorvaTime& bound()
    {
        PO_KelZorvaTime& clock = make();
        clock.onModelCreationComplete(0);
        return clock;
    }
    static std::string text(ModelObject& o, const std::string& name)
    {
        return o.findParameter(name, kAdministratorAddress).toString(kAdministratorAddress, {6, 0}, {});
    }
    static void write(ModelObject& o, const std::string& name, const std::string& text)
    {
        // The administrator's address differs from the clock's own, so the clock takes these
        // writes as requests from a user.
        o.findParameter(name, kAdministratorAddress).setFromString(text, kAdministratorAddress, {.notify = true});
    }
    static std::string runUpdate(PO_KelZorvaTime& clock, bool* ok = nullptr)
    {
        AnyValue result;
        // Goes through the command found by name, as a host would, so the registration in
        // initialize() is tested too.
        const bool done = clock.getCommand("update", kAdministratorAddress).invoke({}, result, kAdministratorAddress);
        if (ok != nullptr)
            *ok = done;
        return result.toString();
    }
    // The event log writes on a thread of its own: records arrive through a
    // subscription, in the order they were logged.
    void watchEvents()
    {
        // ASSERT_NE returns from this helper only, and the calling test goes on; it also requires
        // the helper to return void.
        ASSERT_NE(context.sqlEventLog(), nullptr);
        context.sqlEventLog()->subscribe("clock-test", [this](const std::string& record) {
            // Runs on the event log's thread while the test may be reading the list.
            std::lock_guard<std::mutex> lock(eventsMutex);
            events.push_back(record);
            eventsChanged.notify_all();
        });
    }
    // The records up to a marker logged now, the marker left out.
    std::vector<std::string> eventsSoFar()
    {
        // Records arrive in the order they were logged, so once the marker is the last one,
        // everything logged before it has arrived. This also lets a test prove that nothing was
        // logged, without a fixed delay.
        context.sqlEventLog()->log(1, "Test", "marker");
        std::unique_lock<std::mutex> lock(eventsMutex);
        const bool arrived = eventsChanged.wait_for(lock, std::chrono::seconds(30), [&] {
            return !events.empty() && events.back().find("marker") != std::string::npos;
        });
        EXPECT_TRUE(arrived) << "the event log delivers its records";
        // The last record is cut off only if the marker did arrive; otherwise it would be a real
        // one, or the list could be empty.
        std::vector<std::string> out(events.begin(), events.end() - (arrived ? 1 : 0));
        // Cleared so that the next call returns just the records logged after this one.
        events.clear();
        return out;
    }
    ~ClockTest() override
    {
        // The subscription's callback uses members of this object, so it must end before they are
        // destroyed, which happens after this body.
        if (context.sqlEventLog() != nullptr)
            context.sqlEventLog()->unsubscribe("clock-test");
    }

    std::mutex eventsMutex;
    std::condition_variable eventsChanged;
    std::vector<std::string> events;

    TestDevice d = makeDevice("Dev");
    SystemTime wall = at("2024-06-01T12:00:00Z");
    std::vector<std::pair<std::string, SystemTime>> set;
};

TEST_F(ClockTest, UtcTimeIsWrittenOncePerSecondOfTicksAndTheRemainderIsDropped)
{
    // Dropping the remainder is what fixes these numbers. With 300 ms the sum reaches 1200 at tick
    // 4 and starts again from 0, giving 4, 8, 12; carrying the 200 over would give 4, 7, 10. With
    // 999 ms every second tick writes.
    const struct {
        std::uint32_t period;
        std::vector<int> writes; // the ticks, counted from 1, after which "utc_time" changed
    } cases[] = {{100, {10, 20, 30}}, {300, {4, 8, 12}}, {1000, {1, 2, 3}}, {999, {2, 4, 6}}};
    for (const auto& c : cases) {
        PO_KelZorvaTime& clock = bound();
        std::vector<int> writes;
        std::string last = text(clock, "utc_time");
        for (int tick = 1; writes.size() < 3 && tick <= 100; ++tick) {
            // The time must move along with the ticks, because a write is noticed below only by
            // its different text.
            wall += std::chrono::milliseconds(c.period);
            clock.tick(c.period);
            if (text(clock, "utc_time") != last) {
                writes.push_back(tick);
                last = text(clock, "utc_time");
            }
        }
        EXPECT_EQ(writes, c.writes) << "ticks of " << c.period << " ms";
        EXPECT_TRUE(set.empty()) << "its own writes never set the clock";
        // The next round creates its clock at the same path.
        EXPECT_TRUE(d.device->getObjectManager().deleteObject("/Audio/Clock", kAdministratorAddress));
    }
}

TEST_F(ClockTest, TheUtcTextCarriesSevenDecimals)
{
    PO_KelZorvaTime& clock = bound();
    // One tick of 1000 ms is enough for a write, and the text must come back with all its
    // decimals.
    wall = at("2024-01-31T23:59:59.1234567Z");
    clock.tick(1000);
    EXPECT_EQ(text(clock, "utc_time"), "2024-01-31T23:59:59.1234567Z");
}

TEST_F(ClockTest, AnUnboundClockDoesNothingOnTicks)
{
    // Made without binding, so even five seconds of ticks leave the text empty.
    PO_KelZorvaTime& clock = make();
    clock.tick(5000);
    EXPECT_EQ(text(clock, "utc_time"), "");
}

TEST_F(ClockTest, AHostWriteSetsTheClockOnceAndRecordsTheEvent)
{
    PO_KelZorvaTime& clock = bound();
    watchEvents();
    write(clock, "utc_time", "2024-01-31T23:59:59Z");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].first, "UTC");
    EXPECT_EQ(set[0].second, at("2024-01-31T23:59:59Z"));
    // The value stays the same, so the notification says "not changed" and the clock ignores it.
    write(clock, "utc_time", "2024-01-31T23:59:59Z");
    EXPECT_EQ(set.size(), 1u) << "an unchanged text is no request";
    const std::vector<std::string> logged = eventsSoFar();
    ASSERT_EQ(logged.size(), 1u);
    // The event's time also carries seven decimals, here all zero, because it is formatted with
    // the clock's full precision.
    EXPECT_NE(logged[0].find("Time set by user 2024-01-31 23:59:59.0000000"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("Device"), std::string::npos) << logged[0];
}

TEST_F(ClockTest, ATextOfAnotherFormIsRefusedAndLogged)
{
    PO_KelZorvaTime& clock = bound();
    // A blank in place of the "T", a missing "Z", text after the "Z", and no time at all.
    for (const char* bad : {"2024-01-31 23:59:59", "2024-01-31T23:59:59", "2024-01-31T23:59:59Zjunk", "yesterday"}) {
        testsupport::LogCapture log;
        write(clock, "utc_time", bad);
        EXPECT_TRUE(log.contains("utc_time bad format.")) << bad;
    }
    EXPECT_TRUE(set.empty());
}

TEST_F(ClockTest, WithoutAClockSetterAHostWriteDoesNothing)
{
    context.systemClockSetter = nullptr;
    PO_KelZorvaTime& clock = bound();
    testsupport::LogCapture log;
    // The text is malformed on purpose: the check for a setter comes before the parsing, so not
    // even the format error may be logged.
    write(clock, "utc_time", "not a time");
    EXPECT_FALSE(log.contains("utc_time bad format."));
}

TEST_F(ClockTest, AZoneOfTheDatabaseBecomesTheDevicesAndAnUnknownOneNever)
{
    PO_KelZorvaTime& clock = bound();
    watchEvents();
    write(clock, "tz_select", "Europe/Berlin");
    EXPECT_EQ(d.device->getTimeZone(), "Europe/Berlin");
    std::vector<std::string> logged = eventsSoFar();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Time zone changed to Europe/Berlin"), std::string::npos);

    testsupport::LogCapture log;
    write(clock, "tz_select", "Mars/Olympus_Mons");
    EXPECT_EQ(d.device->getTimeZone(), "Europe/Berlin");
    EXPECT_TRUE(log.contains("Mars/Olympus_Mons"));
    // The earlier call emptied the list, so the event for Berlin is not counted again here.
    EXPECT_TRUE(eventsSoFar().empty()) << "no event for a refused zone";
}

TEST_F(ClockTest, TheCurrentZoneAgainAddsAnEventButNoDeviceChange)
{
    PO_KelZorvaTime& clock = bound();
    watchEvents();
    bool raised = false;
    // Records whether the device reports a zone change. The other overrides are empty because this
    // test has no use for them.
    struct Listener : DeviceListener {
        bool* raised;
        void onDeviceParameterChanged(Device&, ModelObject&, ParameterBase&, bool, const GlobalAddress&) override {}
        void onDeviceNameChanged(Device&, const std::string&, const std::string&) override {}
        void onDeviceTimeZoneChanged(Device&, const std::string&) override { *raised = true; }
        void onDeviceDestroyed(Device&) override {}
    } listener;
    listener.raised = &raised;
    d.device->addDeviceListener(&listener);
    write(clock, "tz_select", "UTC");
    // The listener lives on this function's stack, so the device must let go of it before the
    // function ends.
    d.device->removeDeviceListener(&listener);
    EXPECT_EQ(d.device->getTimeZone(), "UTC");
    EXPECT_FALSE(raised);
    // The clock logs a zone request without looking at whether the value changed, while the device
    // stays silent about a zone it already has.
    const std::vector<std::string> logged = eventsSoFar();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Time zone changed to UTC"), std::string::npos);
}

TEST_F(ClockTest, TheInstalledVersionIsShownAndMissingParametersAreLogged)
{
    PO_KelZorvaTime& clock = bound();
    // Needs the system's zone database. Its version is read from the file here and compared with
    // both the parameter and installedTzVersion().
    std::ifstream zi("/usr/share/zoneinfo/tzdata.zi");
    const std::string version = tzVersionFromZi(zi);
    ASSERT_FALSE(version.empty()) << "the system's zone database (tzdata) names its version";
    EXPECT_EQ(text(clock, "tz_version"), version);
    EXPECT_EQ(installedTzVersion(), version);

    defineClass(clockTextParameter("tz_select"), "test.clock.bare");
    // The bare class needs the clock's creator under its own name, so that the object made is
    // still a PO_KelZorvaTime.
    classRegistryOf(context).findCreator(PO_KelZorvaTime::kTypeId)->registerAs(&context, "test.clock.bare");
    testsupport::LogCapture log;
    PO_KelZorvaTime& bare = make("Bare", "test.clock.bare");
    bare.onModelCreationComplete(0);
    EXPECT_TRUE(log.contains("utc_time parameter not found."));
    EXPECT_TRUE(log.contains("tz_version parameter not found."));
    // Without "utc_time" there is nothing to write to, and the tick must simply return.
    bare.tick(1000);
}

TEST_F(ClockTest, VersionLinesOfTheZiFile)
{
    // The line must begin with "# version ": "#version 1" without the blank gives an empty text. A
    // carriage return at the end is not part of the version.
    const struct {
        const char* text;
        const char* version;
    } cases[] = {{"# version 2025b\n# more", "2025b"}, {"# version 2024a\r\n", "2024a"}, {"#version 1\n", ""},
                 {"", ""}, {"R X 1 2 - 3 4 5\n", ""}};
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(tzVersionFromZi(in), c.version) << c.text;
    }
}

TEST_F(ClockTest, ASecondInitializeKeepsOneLiveUpdateCommand)
{
    PO_KelZorvaTime& clock = bound();
    MemberInfo info;
    // The second call must neither add another command nor replace the one the command list points
    // at.
    clock.initialize(nullptr, info, {});
    int updates = 0;
    for (const ExecCommand* c : clock.commandsAndEvents().commands())
        updates += c->getName() == "update";
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(clock.getCommand("update", kAdministratorAddress).getResultType(), 9);
    // Invoking the command shows that the listed one is still alive. It fails because no updater
    // was set and the offline one has no remote.
    EXPECT_EQ(runUpdate(clock), "failed");
}

TEST_F(ClockTest, UpdateOfflineAnswersFailedWithNoRemoteConnectivity)
{
    PO_KelZorvaTime& clock = bound();
    testsupport::LogCapture log;
    // Starts as true, so the false checked below must come from the command.
    bool ok = true;
    EXPECT_EQ(runUpdate(clock, &ok), "failed");
    EXPECT_FALSE(ok);
    bool found = false;
    for (const auto& line : log.snapshot())
        if (line.text == "tzdata update no remote connectivity.") {
            found = true;
            EXPECT_EQ(line.level, 300);
            EXPECT_EQ(line.channel, "PO_KelZorvaTime");
        }
    EXPECT_TRUE(found);
}

TEST_F(ClockTest, UpdateOutcomesThroughTheUpdater)
{
    // The calls show how far each update got. A remote version equal to the installed "2025b"
    // stops after the query, and a failed step is the last one recorded.
    const struct {
        const char* remote;
        bool downloads, verifies, installs;
        const char* answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"2025b", true, true, true, "ok, version is 2025b", {"remote"}},
        {"2026a", true, true, true, "ok, version is 2026a",
         {"remote", "download 2026a", "verify 2026a", "install 2026a", "reload"}},
        {"2026a", false, true, true, "failed", {"remote", "download 2026a"}},
        // A download that does not verify is never installed.
        {"2026a", true, false, true, "failed", {"remote", "download 2026a", "verify 2026a"}},
        {"2026a", true, true, false, "failed", {"remote", "download 2026a", "verify 2026a", "install 2026a"}},
    };
    for (const auto& c : cases) {
        PO_KelZorvaTime& clock = bound();
        auto updater = std::make_shared<ScriptedUpdater>();
        updater->remote = c.remote;
        updater->downloads = c.downloads;
        updater->verifies = c.verifies;
        updater->installs = c.installs;
        clock.setDatabaseUpdater(updater);
        // The clock was bound before the updater was set, so this is the system's own version and
        // not the script's "2025b".
        const std::string before = text(clock, "tz_version");
        EXPECT_EQ(runUpdate(clock), c.answer) << c.remote;
        EXPECT_EQ(updater->seen(), c.calls) << c.answer;
        const bool installed = std::string(c.answer) == "ok, version is 2026a";
        // The parameter is written only after an install. In the first case it keeps the system's
        // version although the answer names "2025b".
        EXPECT_EQ(text(clock, "tz_version"), installed ? "2026a" : before);
        EXPECT_TRUE(d.device->getObjectManager().deleteObject("/Audio/Clock", kAdministratorAddress));
    }
}

TEST_F(ClockTest, AHangingUpdaterTimesOutAndAFurtherUpdateIsRefusedUntilItEnds)
{
    PO_KelZorvaTime& clock = bound();
    auto updater = std::make_shared<ScriptedUpdater>();
    // Keeps the worker waiting in the remote query, so that the 1 ms time-out set below is sure to
    // pass first.
    updater->hold = true;
    updater->remote = "2026a";
    clock.setDatabaseUpdater(updater);
    clock.setUpdateTimeout(std::chrono::milliseconds(1));
    testsupport::LogCapture log;
    EXPECT_EQ(runUpdate(clock), "failed");
    EXPECT_TRUE(log.contains("tzdata update failed."));
    // The runner still has the first update under way, so this call is turned down as busy and
    // starts no second one.
    EXPECT_EQ(runUpdate(clock), "failed") << "the first is still running";
    EXPECT_TRUE(log.contains("still running"));
    updater->release();
    // The five calls are remote, download, verify, install and reload. The time-out ended the
    // wait, not the work, so the released worker goes through all of them.
    ASSERT_TRUE(updater->waitForCalls(5)) << "the abandoned update runs to its end";
}

} // namespace
} // namespace XModel::clock_object_test
