/*
 * Checks how a calendar object turns dated events into one output value, with the wall clock, the
 * time zone and the nanosecond counter set by the test. A test builds a calendar with calendar(),
 * fills its events with schedule() and then calls at(), which moves the shared `wall` and returns
 * what evaluate() answers. Because at() bypasses the output, tests that look at "out" run the
 * container, tick the calendar or set the value by hand first. Tests that loop over cases delete
 * the calendar at the end of each round, since the next round creates it at the same path.
 */
#include "processing/CalendarObject.h"

#include "Log/testsupport/LogCapture.h"
#include "logic/testsupport/LogicFixture.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "processing/DateLibrary.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace XModel {
namespace {

WallSeconds utc(const std::string& text)
{
    std::istringstream in(text);
    WallSeconds t;
    in >> date::parse("%Y-%m-%dT%H:%M:%SZ", t);
    // A text that does not parse fails the test here, but the function still returns, so later
    // failures may only be a consequence of this one.
    EXPECT_FALSE(in.fail()) << text;
    return t;
}

std::string eventText(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
}

// The members' order matters, as the tests fill this by position: {"2024-01-01", "08:00:00", 1, 1,
// 3, 1} is trigger 1, recurring, units 3, interval 1, which is daily. The trailing 1, 5, 1 of the
// auto-off tests means on, five, minutes.
struct Event {
    const char* date;
    const char* time;
    int trigger;
    int recurs = 0;
    int recurrenceUnits = 0;
    int recurrenceInterval = 0;
    int autoOff = 0;
    int autoOffSpan = 0;
    int autoOffUnits = 0;
};

// A calendar "Cal" in the logic container with `count` events, each a child
// of the event class; the wall clock is `wall`, the zone the device's.
class CalendarTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    CalendarTest() { registerProcessingObjectCreators(&context); }

    PO_KelZorvaCalender& calendar(int count, const std::string& zone = "Europe/Berlin")
    {
        // Once: naming the creator under the class again would drop it.
        if (!defined_)
            defineClasses(count);
        // The classes are defined by the first call of a test, so the `count` of a later call in
        // the same test has no effect.
        defined_ = true;
        d.device->setTimeZone(zone);
        PO_KelZorvaCalender& cal = make<PO_KelZorvaCalender>("test.calendar", "Cal");
        cal.setWallClock([this] { return wall; });
        cal.setBusinessLogicEnabled(true);
        return cal;
    }
    void defineClasses(int count)
    {
        // The event class comes first because the calendar's body below creates instances of it.
        // The interval's range reaches below zero so that a test can store -3 and see it refused.
        defineClass("test.calendar.event", "test.calendar.event", {}, {},
                    eventText("Date") + eventText("Time") + floatParameter("Trigger", 0, 1) +
                        floatParameter("Recurs", 0, 1) + floatParameter("Recurrence Units", 0, 10) +
                        floatParameter("Recurrence Interval", -10, 1000) + floatParameter("Auto-off", 0, 1) +
                        floatParameter("Auto-off Span", 0, 1000) + floatParameter("Auto-off Units", 0, 10));
        std::string body = attribute("Events", count);
        // Names count from 1, and event() builds the same "event N" text to find a child again, so
        // both must change together.
        for (int i = 1; i <= count; ++i)
            body += "<ProcessingObjectInstance Name=\"event " + std::to_string(i) +
                    "\" ClassName=\"test.calendar.event\"/>";
        defineClass("test.calendar", PO_KelZorvaCalender::kTypeId, {}, {"out"}, body);
    }
    static ModelObject& event(PO_KelZorvaCalender& cal, int i)
    {
        return cal.findChild("event " + std::to_string(i), kAdministratorAddress);
    }
    static void setText(ModelObject& o, const std::string& name, const std::string& text)
    {
        parameter(o, name).setFromString(text, kAdministratorAddress, {.notify = true});
    }
    // Writes the parameters one by one, each with its own change, so the calendar passes through
    // half-filled events before the last line. Tests that expect a log message therefore start
    // their capture before calling this.
    static void schedule(PO_KelZorvaCalender& cal, int i, const Event& e)
    {
        ModelObject& ev = event(cal, i);
        setText(ev, "Date", e.date);
        setText(ev, "Time", e.time);
        set(ev, "Trigger", e.trigger);
        set(ev, "Recurs", e.recurs);
        set(ev, "Recurrence Units", e.recurrenceUnits);
        set(ev, "Recurrence Interval", e.recurrenceInterval);
        set(ev, "Auto-off", e.autoOff);
        set(ev, "Auto-off Span", e.autoOffSpan);
        set(ev, "Auto-off Units", e.autoOffUnits);
    }
    std::int32_t at(PO_KelZorvaCalender& cal, const std::string& when)
    {
        wall = utc(when);
        return cal.evaluate();
    }

    // The calendar's clock is a lambda that reads this member, so an assignment here is what the
    // next evaluation sees.
    WallSeconds wall = utc("2024-06-01T12:00:00Z");
    bool defined_ = false;
};

TEST_F(CalendarTest, TheCalendarIsMadeByItsTypeIdAndReadsItsEvents)
{
    auto made = classRegistryOf(context).createObject("velmor.logic.calendar", "c", "", false);
    EXPECT_NE(dynamic_cast<PO_KelZorvaCalender*>(made.get()), nullptr);
    PO_KelZorvaCalender& cal = calendar(3);
    EXPECT_EQ(cal.entries().size(), 3u);
    EXPECT_TRUE(cal.isRegistered());
    EXPECT_EQ(cal.timeZoneName(), "Europe/Berlin");
    // A second initialize reads the values the events hold by then.
    parameter(event(cal, 2), "Trigger").setFromNumber(1, kAdministratorAddress, {});
    MemberInfo info;
    // The edit above passes no notify flag, so the new trigger value is expected to reach the
    // entries through this call.
    cal.initialize(nullptr, info, {});
    EXPECT_EQ(cal.entries().at("event 2").trigger, 1);
}

TEST_F(CalendarTest, DailyEventsAtEightAndSixteenHundredsLocalTime)
{
    // Both events are in Berlin time, so their UTC instants move with the season: 18:00 is 17:00
    // UTC in winter and 16:00 UTC in summer. Before 08:00 local the latest event is the previous
    // evening's, hence 0 at 05:59:59 UTC in June.
    PO_KelZorvaCalender& cal = calendar(2);
    schedule(cal, 1, {"2024-01-01", "08:00:00", 1, 1, 3, 1});
    schedule(cal, 2, {"2024-01-01", "18:00:00", 0, 1, 3, 1});
    const struct {
        const char* utc;
        int expected;
    } cases[] = {
        {"2023-12-31T12:00:00Z", 0}, // before either: nothing has passed
        {"2024-01-01T07:00:00Z", 1}, // winter: 08:00 CET
        {"2024-01-01T16:59:59Z", 1},
        {"2024-01-01T17:00:00Z", 0}, // 18:00 CET
        {"2024-06-01T05:59:59Z", 0}, // summer: 07:59:59 CEST
        {"2024-06-01T06:00:00Z", 1},
        {"2024-06-01T15:59:59Z", 1},
        {"2024-06-01T16:00:00Z", 0},
        {"2024-06-02T03:00:00Z", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(cal, c.utc), c.expected) << c.utc;
}

TEST_F(CalendarTest, AmongEqualTimesTheFirstNameWinsAndEvent10SortsBeforeEvent2)
{
    // Entries are ordered by name as text, which puts "event 10" before "event 2". With equal
    // times event 10 decides, giving 1 and, after the triggers are swapped, 0; an order by number
    // would give 0 and then 1.
    PO_KelZorvaCalender& cal = calendar(10, "UTC");
    schedule(cal, 2, {"2024-05-01", "09:00:00", 0});
    schedule(cal, 10, {"2024-05-01", "09:00:00", 1});
    EXPECT_EQ(at(cal, "2024-05-01T09:30:00Z"), 1);
    set(event(cal, 10), "Trigger", 0);
    set(event(cal, 2), "Trigger", 1);
    EXPECT_EQ(at(cal, "2024-05-01T09:30:00Z"), 0);
    EXPECT_EQ(cal.entries().begin()->first, "event 1");
    EXPECT_EQ(std::next(cal.entries().begin())->first, "event 10");
}

TEST_F(CalendarTest, GapsTakeTheFirstInstantAfterThemAndOverlapsTheEarlierInstant)
{
    const struct {
        const char* date;
        const char* before; // the last second before the trigger time
        const char* from;   // the trigger time
    } cases[] = {
        // 02:00 CET jumps to 03:00 CEST at 01:00 UTC: 02:30 does not exist.
        {"2024-03-31", "2024-03-31T00:59:59Z", "2024-03-31T01:00:00Z"},
        // 02:30 comes first as CEST (00:30 UTC), again as CET (01:30 UTC).
        {"2024-10-27", "2024-10-27T00:29:59Z", "2024-10-27T00:30:00Z"},
    };
    for (const auto& c : cases) {
        PO_KelZorvaCalender& cal = calendar(1);
        schedule(cal, 1, {c.date, "02:30:00", 1});
        EXPECT_EQ(at(cal, c.before), 0) << c.date;
        EXPECT_EQ(at(cal, c.from), 1) << c.date;
        // A full pass at the trigger time, after the direct evaluations, shows that the gap and
        // the overlap also work on the way to the output.
        container->run();
        EXPECT_DOUBLE_EQ(value(cal, "out"), 1.0) << c.date << ": the pass does not throw";
        EXPECT_TRUE(manager().deleteObject("/Logic/C/Cal", kAdministratorAddress));
    }
}

TEST_F(CalendarTest, AnUnreadableDateOrTimeMakesTheEventInvalidNot1970)
{
    // Each event has trigger 1, so a bad text that was read as some moment in the past would make
    // the answer 1. The expected 0 shows that the event was left out.
    const struct {
        const char* date;
        const char* time;
    } cases[] = {{"31.05.2024", "08:00:00"}, {"2024-05-31", "8 o'clock"}, {"2024-13-01", "08:00:00"},
                 {"2024-05-31", "08:00:00 extra"}, {"", "08:00:00"},
                 // A seconds field that does not start with a digit.
                 {"2024-03-31", "02:30:'00"}, {"2024-05-31", "08:00::"}, {"2024-05-31", "08:00:"}};
    for (const auto& c : cases) {
        PO_KelZorvaCalender& cal = calendar(1, "UTC");
        testsupport::LogCapture log;
        schedule(cal, 1, {c.date, c.time, 1});
        EXPECT_EQ(at(cal, "2024-06-01T12:00:00Z"), 0) << c.date << " " << c.time;
        // An empty date must also give 0, but no log message is asked for in that case.
        if (*c.date != '\0') {
            EXPECT_TRUE(log.contains("do not read")) << c.date << " " << c.time;
        }
        EXPECT_TRUE(manager().deleteObject("/Logic/C/Cal", kAdministratorAddress));
    }
}

TEST_F(CalendarTest, ARecurrenceUnderOneSecondIsRefused)
{
    PO_KelZorvaCalender& cal = calendar(2, "UTC");
    // Event 2 is an older event with trigger 0, which decides whenever event 1 is left out.
    schedule(cal, 2, {"2024-01-01", "00:00:00", 0});
    testsupport::LogCapture log;
    schedule(cal, 1, {"2024-05-01", "09:00:00", 1, 1, 3, 0});
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(at(cal, "2024-05-01T10:00:00Z"), 0) << "the refused event takes no part";
    set(event(cal, 1), "Recurrence Interval", 2);
    // From 1 May 09:00 a step of two days lands on 3 May 09:00, an hour before this evaluation.
    EXPECT_EQ(at(cal, "2024-05-03T10:00:00Z"), 1) << "every two days";
    EXPECT_EQ(at(cal, "2024-05-02T10:00:00Z"), 1) << "the first day's event is still the latest";
    set(event(cal, 1), "Recurrence Interval", -3);
    EXPECT_EQ(at(cal, "2024-05-03T10:00:00Z"), 0);
}

TEST_F(CalendarTest, AnAutoOffEventFiresForAPassInsideItsSpanOncePerOccurrence)
{
    PO_KelZorvaCalender& cal = calendar(1, "UTC");
    // Daily at 09:00, off after five minutes.
    schedule(cal, 1, {"2024-05-01", "09:00:00", 1, 1, 3, 1, 1, 5, 1});
    nanos = 0;
    EXPECT_EQ(at(cal, "2024-05-01T08:59:59Z"), 0);
    EXPECT_EQ(at(cal, "2024-05-01T09:00:30Z"), 1) << "a pass 30 s into the span fires";
    EXPECT_EQ(at(cal, "2024-05-01T09:01:00Z"), 1);
    set(cal, "out", 1.0);
    // The first pass came at 09:00:30, so 4 min 30 s of the span were left: 270 s on this counter.
    // Had the pass at 09:01:00 started a new wait, its 240 s would be over by now. The 100 ms
    // given to tick() do not measure the wait.
    nanos = 269'000'000'000;
    cal.tick(100);
    EXPECT_DOUBLE_EQ(value(cal, "out"), 1.0) << "4 min 29 s after the pass";
    nanos = 270'000'000'000;
    // Cleared so that the flag checked after the tick can only have been set by that tick.
    container->setPending(false);
    cal.tick(100);
    EXPECT_DOUBLE_EQ(value(cal, "out"), 0.0) << "the span ends 5 min after the trigger time";
    EXPECT_TRUE(container->isPending());
    EXPECT_EQ(at(cal, "2024-05-01T09:04:00Z"), 0) << "the occurrence fired once";
    EXPECT_EQ(at(cal, "2024-05-01T09:05:00Z"), 0) << "after the span";
    // The span excludes its end: 09:05:00 is too late, while 09:04:59 on the following day still
    // fires.
    EXPECT_EQ(at(cal, "2024-05-02T09:05:00Z"), 0) << "a pass after the next span fires nothing";
    EXPECT_EQ(at(cal, "2024-05-03T09:04:59Z"), 1) << "a later occurrence fires again";
}

TEST_F(CalendarTest, AnEditCancelsAPendingSwitchOff)
{
    PO_KelZorvaCalender& cal = calendar(1, "UTC");
    schedule(cal, 1, {"2024-05-01", "09:00:00", 1, 0, 0, 0, 1, 5, 1});
    EXPECT_EQ(at(cal, "2024-05-01T09:00:00Z"), 1);
    set(event(cal, 1), "Auto-off Span", 6);
    // The edit drops the pending switch-off, and the occurrence that already fired does not fire
    // again under the longer span.
    EXPECT_EQ(at(cal, "2024-05-01T09:00:01Z"), 0);
    set(cal, "out", 1.0);
    // 400 s is longer than both the old span of 300 s and the new one of 360 s.
    nanos = 400'000'000'000;
    cal.tick(100);
    EXPECT_DOUBLE_EQ(value(cal, "out"), 1.0) << "no switch-off is pending any more";
}

TEST_F(CalendarTest, EditsSwitchTheParametersThatTheyMakeMeaningless)
{
    PO_KelZorvaCalender& cal = calendar(1, "UTC");
    ModelObject& ev = event(cal, 1);
    // The steps below build on each other: each edit starts from the state the one before it left,
    // so their order matters.
    const auto on = [&](const char* name) { return parameter(ev, name).isEnabled(); };
    set(ev, "Recurs", 1);
    EXPECT_TRUE(on("Recurrence Units") && on("Recurrence Interval"));
    set(ev, "Recurs", 0);
    EXPECT_FALSE(on("Recurrence Units") || on("Recurrence Interval"));
    set(ev, "Trigger", 1);
    EXPECT_TRUE(on("Auto-off"));
    set(ev, "Auto-off", 1);
    EXPECT_TRUE(on("Auto-off Span") && on("Auto-off Units"));
    set(ev, "Auto-off", 0);
    EXPECT_FALSE(on("Auto-off Span") || on("Auto-off Units"));
    set(ev, "Trigger", 0);
    EXPECT_FALSE(on("Auto-off"));
}

TEST_F(CalendarTest, TheDevicesZoneIsFollowedAndAnUnknownNameKeepsThePrevious)
{
    PO_KelZorvaCalender& cal = calendar(1, "UTC");
    schedule(cal, 1, {"2024-05-01", "09:00:00", 1});
    EXPECT_EQ(at(cal, "2024-05-01T08:30:00Z"), 0);
    d.device->setTimeZone("Asia/Tokyo");
    EXPECT_EQ(cal.timeZoneName(), "Asia/Tokyo");
    EXPECT_EQ(at(cal, "2024-05-01T08:30:00Z"), 1) << "17:30 in Tokyo";
    testsupport::LogCapture log;
    d.device->setTimeZone("Nowhere/Atlantis");
    EXPECT_EQ(cal.timeZoneName(), "Asia/Tokyo");
    EXPECT_TRUE(log.contains("Nowhere/Atlantis"));
    // 09:00 in Tokyo is 00:00 UTC. If the unknown name had put the calendar back on UTC, the event
    // would still lie ahead and the answer would be 0.
    EXPECT_EQ(at(cal, "2024-05-01T00:30:00Z"), 1) << "09:30 in Tokyo";
}

TEST_F(CalendarTest, APassWritesTheOutputAndAsksForTheNext)
{
    PO_KelZorvaCalender& cal = calendar(1, "UTC");
    schedule(cal, 1, {"2024-05-01", "09:00:00", 1});
    // Exactly the trigger time, which already counts as reached.
    wall = utc("2024-05-01T09:00:00Z");
    container->run();
    EXPECT_DOUBLE_EQ(value(cal, "out"), 1.0);
    EXPECT_TRUE(container->isPending());
}

TEST_F(CalendarTest, PruningEndsTheDeviceListening)
{
    PO_KelZorvaCalender& cal = calendar(1, "UTC");
    // After this the calendar must no longer hear the device, so the zone change below leaves its
    // own zone at UTC.
    cal.onModelPruningBegin();
    EXPECT_FALSE(cal.isRegistered());
    d.device->setTimeZone("Asia/Tokyo");
    EXPECT_EQ(cal.timeZoneName(), "UTC");
}

} // namespace
} // namespace XModel
