// The calendar and the clock against same-run baselines: one pass of a
// calendar over 100 events, warm and right after a zone change, against 200
// bare zone look-ups of the date library (the budget is 3x), and 50 clock
// objects ticked every 100 ms, with the share of a core that takes.
#include "Address/LocalObjectAddress.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "logic/LogicContainer.h"
#include "processing/CalendarObject.h"
#include "processing/ClockObject.h"
#include "processing/DateLibrary.h"

#include "CpuTime.h"

#include <benchmark/benchmark.h>


#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace XModel;

namespace {

// The fixture gives the calendar class this many event children and the pass benchmark checks for
// the same number. The 200 look-ups of the baseline and the counts in the benchmark names are
// written out by hand, so a change here has to be carried over to them.
constexpr int kEvents = 100;
constexpr int kClocks = 50;

// The text goes into the XML unescaped, so a name must hold no quotes or markup. String parameters
// get the same 0 to 1000 range attributes as the numeric ones.
std::string parameter(const std::string& name, const char* law)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"" + law + "\" Min=\"0\" Max=\"1000\"/>";
}

// The parsed info is dropped on return; later code reaches the class by its name through the
// context.
void readClass(LibContext& context, const std::string& name, const std::string& body)
{
    CPOParser parser(&context);
    CPOClassInfo info;
    parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + body + "</ProcessingObject>");
}

// The event's date and time: spread over 2024, every fifth event daily.
std::string eventDate(int i) { return "2024-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28); }
// Hours repeat after 24 events and minutes after 60, so a time comes back only after 120 and all
// 100 events differ. Event 100 gets date 2024-5-17 and time 4:40:00, both without leading zeros.
std::string eventTime(int i) { return std::to_string(i % 24) + ":" + std::to_string(i % 60) + ":00"; }

struct Bench {
    // Goes from classes to device, folders, calendar, event values and clocks, because each step
    // looks up by name or path what an earlier one made.
    Bench()
    {
        context.initialize();
        classRegistryOf(context).registerClass("bench.box", ModelObjectStructure(&context, "bench.box"));
        classRegistryOf(context).registerClass("velmor.logic.container",
                                              ModelObjectStructure(&context, "velmor.logic.container"));
        std::string event = parameter("Date", "velmor.common.string") + parameter("Time", "velmor.common.string");
        for (const char* name : {"Trigger", "Recurs", "Recurrence Units", "Recurrence Interval", "Auto-off",
                                 "Auto-off Span", "Auto-off Units"})
            event += parameter(name, "velmor.common.float64");
        readClass(context, "bench.event", event);
        // The Events attribute and the number of instances both come from kEvents, so they agree.
        // The instances are named from "event 1" to "event 100", the names the loop over the
        // events looks up again.
        std::string calendar = "<Attribute Name=\"Events\" Min=\"0\" Max=\"1000\" Default=\"" +
                               std::to_string(kEvents) + "\"/><Output Name=\"out\" Type=\"Any\"/>" +
                               parameter("out", "velmor.common.float");
        for (int i = 1; i <= kEvents; ++i)
            calendar += "<ProcessingObjectInstance Name=\"event " + std::to_string(i) +
                        "\" ClassName=\"bench.event\"/>";
        readClass(context, "velmor.logic.calendar", calendar);
        readClass(context, "velmor.common.timezone",
                  parameter("utc_time", "velmor.common.string") + parameter("tz_select", "velmor.common.string") +
                      parameter("tz_version", "velmor.common.string"));

        device = std::make_unique<Device>(&context, 1, "bench.box", "Dev");
        device->setTimeZone("Europe/Berlin");
        for (const char* box : {"Logic", "Audio"}) {
            // The new object is handed over with release(), so from there on it is reached through
            // the device's tree and no longer through this pointer.
            auto made = classRegistryOf(context).createObject("bench.box", box, "", false);
            device->getRootObject().addChild(made.release());
        }
        ObjectManager& manager = device->getObjectManager();
        manager.createObject("/Logic/C", "velmor.logic.container", {}, kAdministratorAddress);
        manager.createObject("/Logic/C/Cal", "velmor.logic.calendar", {}, kAdministratorAddress);
        // The cast yields null if the path holds another type, and the next loop dereferences cal,
        // so the calendar's class name must produce this type.
        cal = dynamic_cast<PO_KelZorvaCalender*>(
            device->getRootObject().findObjectByPath("/Logic/C/Cal", kAdministratorAddress));
        for (int i = 1; i <= kEvents; ++i) {
            ModelObject& e = cal->findChild("event " + std::to_string(i), kAdministratorAddress);
            // Sets one numeric parameter of the current event. Odd events get Trigger 1 and even
            // ones 0; the units and interval are set on all events, also on the 80 that do not
            // recur.
            const auto set = [&](const char* name, double x) {
                e.findParameter(name, kAdministratorAddress).setFromNumber(x, kAdministratorAddress, {.notify = true});
            };
            e.findParameter("Date", kAdministratorAddress)
                .setFromString(eventDate(i), kAdministratorAddress, {.notify = true});
            e.findParameter("Time", kAdministratorAddress)
                .setFromString(eventTime(i), kAdministratorAddress, {.notify = true});
            set("Trigger", i % 2);
            set("Recurs", i % 5 == 0 ? 1 : 0);
            set("Recurrence Units", 3);
            set("Recurrence Interval", 1);
        }
        // Switched on only after the loop has made its 600 parameter changes, six for each event.
        cal->setBusinessLogicEnabled(true);
        for (int i = 0; i < kClocks; ++i) {
            const std::string path = "/Audio/Clock" + std::to_string(i);
            manager.createObject(path, "velmor.common.timezone", {}, kAdministratorAddress);
            auto* clock = dynamic_cast<PO_KelZorvaTime*>(
                device->getRootObject().findObjectByPath(path, kAdministratorAddress));
            // Called by hand for each clock before it is stored, so it comes ahead of the first
            // tick.
            clock->onModelCreationComplete(0);
            clocks.push_back(clock);
        }
    }

    // Declared before the device so that it is destroyed after it: the device is built with a
    // pointer to this context.
    LibContext context;
    std::unique_ptr<Device> device;
    // Like the clocks below, a plain pointer to an object found in the device's tree, valid only
    // while the device lives.
    PO_KelZorvaCalender* cal = nullptr;
    std::vector<PO_KelZorvaTime*> clocks;
};

Bench& fixture()
{
    // Built on the first call, which the benchmarks make ahead of their timed loops, so the set-up
    // is not measured. They all share this one instance, and changes made by one stay for the
    // next.
    static Bench made;
    return made;
}

void BM_CalendarPass100(benchmark::State& state)
{
    PO_KelZorvaCalender& cal = *fixture().cal;
    // A calendar with fewer entries would finish sooner and give a misleading figure, so the count
    // is checked before timing.
    if (cal.entries().size() != kEvents) {
        state.SkipWithError("the calendar did not read its events");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cal.evaluate());
}
BENCHMARK(BM_CalendarPass100);

// The same pass right after a zone change, which works every event's
// trigger time out again.
void BM_CalendarPass100AfterZoneChange(benchmark::State& state)
{
    PO_KelZorvaCalender& cal = *fixture().cal;
    bool paris = false;
    for (auto _ : state) {
        // Flipping the zone makes successive iterations ask for different ones: Paris first, then
        // Berlin. The shared calendar keeps the last one, Paris after an odd number of iterations.
        paris = !paris;
        cal.resolveTimeZone(paris ? "Europe/Paris" : "Europe/Berlin");
        benchmark::DoNotOptimize(cal.evaluate());
    }
}
BENCHMARK(BM_CalendarPass100AfterZoneChange);

// The floor: 200 look-ups of a zone's offset at instants of the events.
void BM_CalendarBaseline200GetInfo(benchmark::State& state)
{
    // Looked up once outside the timing, so the search by name does not count towards the floor.
    const date::time_zone* zone = date::locate_zone("Europe/Berlin");
    std::vector<date::sys_seconds> instants;
    // Days stop at 28 to be valid in every month, and the step of 3607 seconds varies the time of
    // day. For i = 199 the date is 4 August plus 717,793 seconds, which gives 12 August, 07:23:13.
    for (int i = 0; i < 200; ++i)
        instants.push_back(date::sys_days(date::year(2024) / (1 + i % 12) / (1 + i % 28)) +
                           std::chrono::seconds(i * 3607));
    for (auto _ : state)
        for (const date::sys_seconds& t : instants)
            benchmark::DoNotOptimize(zone->get_info(t));
}
BENCHMARK(BM_CalendarBaseline200GetInfo);

// One iteration: one 100 ms tick of all 50 clocks; "cpu_percent" is the
// share of one core that ticking them every 100 ms takes.
void BM_Clocks50Every100ms(benchmark::State& state)
{
    std::vector<PO_KelZorvaTime*>& clocks = fixture().clocks;
    const double before = bench::processCpuSeconds();
    std::int64_t ticks = 0;
    for (auto _ : state) {
        // Nothing waits between ticks: the iterations run back to back, and the 100 ms exist only
        // as the argument.
        for (PO_KelZorvaTime* clock : clocks)
            clock->tick(100);
        ++ticks;
    }
    const double cpu = bench::processCpuSeconds() - before;
    // Each tick stands for 0.1 s of clock time. With 1,000 ticks, 100 s are covered, so 0.05 s of
    // CPU time would give 0.05 percent. The test for zero avoids a division by zero when the loop
    // never ran.
    state.counters["cpu_percent"] = ticks == 0 ? 0.0 : 100.0 * cpu / (double(ticks) * 0.1);
}
BENCHMARK(BM_Clocks50Every100ms);

} // namespace
