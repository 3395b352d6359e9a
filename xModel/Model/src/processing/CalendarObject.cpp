/*
 * Drives the outputs from whichever dated event began most recently in the device's local time.
 * Parameter edits are copied into cached entries, a pass asks evaluate() for the winning trigger,
 * and tick() ends an auto-off and requests another pass. Wall time decides which event is current,
 * while the steady clock measures how long a switch-off still has to run. evaluate() and tick()
 * share the pending switch-offs, kept by event name. Until a time zone has been resolved, normally
 * when business logic is first switched, the answer is 0.
 */
#include "processing/CalendarObject.h"

#include "Laws/ControlLawStringFormat.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"
#include "processing/DspRuleObjects.h"
#include "processing/DateLibrary.h"
#include "processing/TzDatabase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace XModel {

namespace {

const InternalAddress kCalendarAdmin(1);
constexpr std::uint16_t kEventCountAttribute = 0x8000;

std::int32_t truncatedNumber(ParameterBase& p)
{
    const double x = p.getNumber(kCalendarAdmin, {.notifyRead = true});
    // NaN is taken out first because clamp would pass it on, and casting it, or a value outside
    // the range, to an integer is undefined. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives
    // 2147483647.
    if (std::isnan(x))
        return 0;
    return static_cast<std::int32_t>(std::clamp(x, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

std::string calendarText(ParameterBase& p) { return p.toString(kCalendarAdmin, ControlLawStringFormat(6, 0), {}); }

} // namespace

// ---- one event ---------------------------------------------------------

std::int64_t CalendarEntry::unitSeconds(std::int32_t code)
{
    static const std::int64_t kSeconds[] = {1, 60, 3600, 86400, 604800};
    // The 0 for an unknown code carries into the products made from it: a period of 0 never
    // repeats, and an auto-off span of 0 never fires.
    return code >= 0 && code <= 4 ? kSeconds[code] : 0;
}

namespace {

// Hours, minutes and seconds as the parse below reads them: one or two
// digits each, the seconds also with a decimal point. The date library
// rounds a seconds field it could not read, uninitialised, so a time of
// any other shape is refused before it gets there.
bool timeOfDayShape(const std::string& time)
{
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        // The size test must come before the read, and the read itself steps over the colon.
        if (field > 0 && (at >= time.size() || time[at++] != ':'))
            return false;
        const std::size_t start = at;
        bool point = false;
        // The limit of two characters counts the decimal point too. In "08:30:05.5" the seconds
        // stop after "05", and the leftover ".5" makes the last test refuse the text.
        while (at < time.size() && at - start < 2) {
            const char c = time[at];
            if (c >= '0' && c <= '9') {
                ++at;
            } else if (field == 2 && c == '.' && !point) {
                point = true;
                ++at;
            } else {
                break;
            }
        }
        // An empty field, as in "08::00", is refused.
        if (at == start)
            return false;
    }
    return at == time.size();
}

} // namespace

std::optional<std::int64_t> CalendarEntry::parseLocal(const std::string& date, const std::string& time)
{
    if (date.empty() || time.empty() || !timeOfDayShape(time))
        return std::nullopt;
    std::istringstream in(date + "T" + time);
    date::local_seconds local;
    in >> date::parse("%Y-%m-%dT%H:%M:%S", local);
    // The stream must also be used up, so that text left over after a readable beginning refuses
    // the whole.
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return std::nullopt;
    // Counted as if local time were UTC, with no zone applied: 1970-01-02 at 00:00:10 gives 86410.
    return local.time_since_epoch().count();
}

void CalendarEntry::setDate(std::string text)
{
    date_ = std::move(text);
    // Both texts are read again when either changes, so the entry may have no readable time
    // between a new date and its matching time.
    local_ = parseLocal(date_, time_);
    // Drops the cached trigger time, which belonged to the old text. Without this the next query
    // in the same zone would still use it.
    resolvedFor_ = nullptr;
}

void CalendarEntry::setTime(std::string text)
{
    time_ = std::move(text);
    local_ = parseLocal(date_, time_);
    resolvedFor_ = nullptr;
}

bool CalendarEntry::refusesRecurrence() const
{
    // An unknown unit is not refused: its period is 0, and the event simply does not repeat.
    return recurs && unitSeconds(recurrenceUnits) != 0 && recurrenceInterval < 1;
}

bool CalendarEntry::elapsedSinceTrigger(const date::time_zone* zone, std::int64_t nowLocal,
                                        std::int64_t& elapsed) const
{
    // Leaving with false does not touch elapsed, so callers must look at the result before using
    // it.
    if (zone == nullptr || !local_ || refusesRecurrence())
        return false;
    // The zone lookup is done once and kept until the date, the time or the zone changes, as this
    // runs for every event on each evaluation.
    if (resolvedFor_ != zone) {
        const date::local_seconds local{std::chrono::seconds(*local_)};
        // choose::earliest: in an overlap the earlier instant; in a gap the
        // library answers the instant the gap ends, the first valid one.
        const date::sys_seconds instant = zone->to_sys(local, date::choose::earliest);
        // Going to an instant and back moves a time that the zone skips: with a gap from 02:00 to
        // 03:00, 02:30 becomes 03:00. Other times come back unchanged.
        triggerLocal_ = (instant + zone->get_info(instant).offset).time_since_epoch().count();
        resolvedFor_ = zone;
    }
    if (nowLocal < triggerLocal_)
        return false;
    elapsed = nowLocal - triggerLocal_;
    // Widened first, since the largest interval in weeks is far beyond 32 bits.
    const std::int64_t period = std::int64_t(recurrenceInterval) * unitSeconds(recurrenceUnits);
    // The remainder is the time since the latest repetition: a trigger at 100 with a period of 60,
    // seen at 250, gives 150 % 60 = 30. As both ends are local seconds, a daily event keeps its
    // clock time when the zone's offset changes.
    if (elapsed > 0 && recurs && period > 0)
        elapsed %= period;
    return true;
}

// ---- the calendar --------------------------------------------------------

PO_KelZorvaCalender::PO_KelZorvaCalender(const std::string& className)
    : LogicObject(className), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaCalender::PO_KelZorvaCalender(std::uint32_t id, const std::string& className, const std::string& name)
    : LogicObject(id, className, name), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaCalender::~PO_KelZorvaCalender()
{
    // The device says when it goes first (onDeviceDestroyed), so a
    // registered calendar's device is still there, parent or not.
    if (device_ != nullptr)
        device_->removeDeviceListener(this);
}

void PO_KelZorvaCalender::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    container_ = parentContainer();
    const std::int32_t count = attributeAsInt(kEventCountAttribute);
    // Event children are numbered from 1. A count of 0 or less leaves no entries, and evaluate()
    // then answers 0.
    for (std::int32_t i = 1; i <= count; ++i)
        fillEntry(findChild("event " + std::to_string(i), kCalendarAdmin));
}

void PO_KelZorvaCalender::fillEntry(ModelObject& event)
{
    const auto p = [&](const char* name) -> ParameterBase& { return event.findParameter(name, kCalendarAdmin); };
    // The child's name is the key here and in the maps of pending switch-offs, and
    // childParameterChanged finds the entry by it again.
    CalendarEntry& entry = entries_[event.getName()];
    entry.trigger = truncatedNumber(p("Trigger"));
    entry.setDate(calendarText(p("Date")));
    entry.setTime(calendarText(p("Time")));
    entry.recurs = truncatedNumber(p("Recurs")) != 0;
    entry.recurrenceUnits = truncatedNumber(p("Recurrence Units"));
    entry.recurrenceInterval = truncatedNumber(p("Recurrence Interval"));
    // Reduced to 0 or 1 here, while an edit stores the number as it comes. Readers only compare it
    // with 0, so both forms act alike.
    entry.autoOff = truncatedNumber(p("Auto-off")) != 0 ? 1 : 0;
    entry.autoOffSpan = truncatedNumber(p("Auto-off Span"));
    entry.autoOffUnits = truncatedNumber(p("Auto-off Units"));
    remaining_[event.getName()] = 0;
    warnIfRefused(event.getName(), entry);
}

void PO_KelZorvaCalender::warnIfRefused(const std::string& name, const CalendarEntry& entry)
{
    // An event whose date or time is still empty counts as unset and gives no warning. This method
    // only reports; it is elapsedSinceTrigger that holds such events back.
    if (!entry.hasReadableDate() && !entry.date().empty() && !entry.time().empty())
        Log::message(log_, Log::Warning, getName()).stream()
            << name << ": the date \"" << entry.date() << "\" and time \"" << entry.time()
            << "\" do not read as YYYY-MM-DD and HH:MM:SS; the event never comes";
    if (entry.refusesRecurrence())
        Log::message(log_, Log::Warning, getName()).stream()
            << name << ": a recurrence every " << entry.recurrenceInterval
            << " units is refused, it must be at least one second; the event never comes";
}

void PO_KelZorvaCalender::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                                const GlobalAddress& address)
{
    LogicObject::childParameterChanged(object, parameter, changed, address);
    // A write that changes nothing must stop here, or it would cancel a running switch-off at the
    // end of this method.
    if (!changed)
        return;
    const std::string& name = object.getName();
    const auto found = entries_.find(name);
    // Null for a child that has no entry. The dependent parameters are still enabled or disabled
    // for it, so each use below checks first.
    CalendarEntry* entry = found == entries_.end() ? nullptr : &found->second;
    const std::string which = parameter.getName();
    const auto enable = [&](bool on, const char* a, const char* b) {
        trySetParameterEnabled(on, &object, a);
        if (b != nullptr)
            trySetParameterEnabled(on, &object, b);
    };
    if (which == "Date" || which == "Time") {
        if (entry != nullptr)
            which == "Date" ? entry->setDate(calendarText(parameter)) : entry->setTime(calendarText(parameter));
    } else if (which == "Trigger") {
        const std::int32_t v = truncatedNumber(parameter);
        if (entry != nullptr)
            entry->trigger = v;
        // Only an exact 1 opens the auto-off switch, while the entry keeps the number as read.
        enable(v == 1, "Auto-off", nullptr);
    } else if (which == "Recurs") {
        const std::int32_t v = truncatedNumber(parameter);
        enable(v == 1, "Recurrence Units", "Recurrence Interval");
        if (entry != nullptr)
            entry->recurs = v != 0;
    } else if (which == "Auto-off") {
        const std::int32_t v = truncatedNumber(parameter);
        enable(v == 1, "Auto-off Span", "Auto-off Units");
        if (entry != nullptr)
            entry->autoOff = v;
    } else if (entry != nullptr) {
        std::int32_t* field = which == "Recurrence Units"      ? &entry->recurrenceUnits
                              : which == "Recurrence Interval" ? &entry->recurrenceInterval
                              : which == "Auto-off Span"       ? &entry->autoOffSpan
                              : which == "Auto-off Units"      ? &entry->autoOffUnits
                                                               : nullptr;
        if (field != nullptr)
            *field = truncatedNumber(parameter);
    }
    if (entry != nullptr)
        warnIfRefused(name, *entry);
    // An edit cancels a pending switch-off.
    remaining_[name] = 0;
}

WallSeconds PO_KelZorvaCalender::now() const
{
    return clock_ ? clock_() : std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::int32_t PO_KelZorvaCalender::evaluate()
{
    // Without a zone there is no local time to compare the events with.
    if (entries_.empty() || zone_ == nullptr)
        return 0;
    const WallSeconds instant = now();
    const std::int64_t nowLocal = (instant + zone_->get_info(instant).offset).time_since_epoch().count();
    // Also a limit on age: an event that began 2147483647 seconds ago or more, about 68 years, is
    // passed over.
    std::int64_t best = std::numeric_limits<std::int32_t>::max();
    std::int32_t result = 0;
    for (const auto& [name, entry] : entries_) {
        std::int64_t e = 0;
        // The smallest elapsed time wins. On a tie the first in the map's text order stays, where
        // "event 10" comes before "event 2".
        if (!entry.elapsedSinceTrigger(zone_, nowLocal, e) || e >= best)
            continue;
        best = e;
        result = entry.trigger;
        // Without auto-off the trigger holds for as long as this event is the latest, and a
        // trigger of 0 has nothing to switch off.
        if (entry.autoOff == 0 || entry.trigger == 0)
            continue;
        std::int32_t& remaining = remaining_[name];
        const std::int64_t span = std::int64_t(entry.autoOffSpan) * CalendarEntry::unitSeconds(entry.autoOffUnits);
        // The local start identifies the occurrence, so every repetition gets a number of its own
        // and can fire again.
        const std::int64_t occurrence = nowLocal - e;
        // Any pass inside [trigger, trigger + span) fires the occurrence,
        // not only one that lands in its very second; once each.
        const auto fired = firedOccurrence_.find(name);
        // An edit that cancels a switch-off leaves this record, so the same occurrence does not
        // fire a second time and stays off.
        const bool firedBefore = fired != firedOccurrence_.end() && fired->second == occurrence;
        if (e < span && remaining == 0 && !firedBefore) {
            firedAt_[name] = steadyNanoseconds(container_);
            firedOccurrence_[name] = occurrence;
            // Only the rest of the span is left to run. With a start at 1000, a span of 60 and now
            // at 1010, e is 10 and 50 seconds remain. Capped because a span in weeks can exceed 32
            // bits.
            remaining = static_cast<std::int32_t>(std::min<std::int64_t>(span - e, std::numeric_limits<std::int32_t>::max()));
        } else if (remaining <= 0) {
            // Nothing is pending, so the span has passed or this occurrence has already been
            // switched off. While remaining is above 0 the trigger stands.
            result = 0;
        }
    }
    return result;
}

int PO_KelZorvaCalender::execute()
{
    for (const ModelObjectPort& port : getOutputPorts()) {
        // evaluate() may fire an occurrence, but a further call for the next port finds it pending
        // and gives the same trigger. Only a trigger of exactly 1 sets the output; a 2 gives 0.0.
        setParameter(port.name, AnyValue(evaluate() == 1 ? 1.0 : 0.0));
        requestPass(container_);
    }
    return 0;
}

void PO_KelZorvaCalender::tick(std::uint32_t)
{
    // The milliseconds passed in are ignored: time is measured from firedAt_ on the container's
    // steady clock, so late or uneven ticks do not add up to an error.
    for (const auto& [name, entry] : entries_) {
        if (entry.trigger == 0 || entry.autoOff == 0)
            continue;
        std::int32_t& remaining = remaining_[name];
        if (remaining <= 0)
            continue;
        // Nanoseconds cut to whole seconds: with 50 remaining, 49.9 seconds count as 49 and the
        // output stays on.
        const std::int64_t seconds = (steadyNanoseconds(container_) - firedAt_[name]) / 1000000000;
        if (seconds < remaining)
            continue;
        // The output drops at once, before the requested pass runs.
        if (ParameterBase* out = findParameter("out", true, kCalendarAdmin))
            out->setFromNumber(0.0, kCalendarAdmin, {.notify = true});
        // With nothing pending and the occurrence still on record, evaluate() answers 0 for this
        // event until its next repetition.
        remaining = 0;
        firedAt_[name] = 0;
        requestPass(container_);
    }
}

void PO_KelZorvaCalender::setBusinessLogicEnabled(bool on)
{
    LogicObject::setBusinessLogicEnabled(on);
    // Switching can happen repeatedly, and this keeps the calendar from registering with the
    // device twice. The value of the switch matters only to the base class.
    if (device_ != nullptr)
        return;
    auto* device = dynamic_cast<Device*>(getRoot());
    // A root that is not a device is no error: nothing is kept, and a later call tries again.
    if (device == nullptr)
        return;
    // The present zone is read here because the listener only hears of later changes.
    resolveTimeZone(device->getTimeZone());
    device->addDeviceListener(this);
    device_ = device;
}

void PO_KelZorvaCalender::resolveTimeZone(const std::string& name)
{
    // Checked before it is kept: an unknown name leaves the zone in use.
    if (const date::time_zone* zone = findTimeZone(name)) {
        // Zone and name change together, so the name always tells which zone is in use. If the
        // very first name is unknown, the zone stays null.
        zone_ = zone;
        zoneName_ = name;
    } else {
        Log::message(log_, Log::Warning, getName()).stream()
            << "the time zone \"" << name << "\" is not in the time-zone database; keeping \"" << zoneName_ << "\"";
    }
}

void PO_KelZorvaCalender::onDeviceTimeZoneChanged(Device&, const std::string& zone) { resolveTimeZone(zone); }

// Forgetting the pointer is enough, and it keeps the destructor from calling a device that is
// gone.
void PO_KelZorvaCalender::onDeviceDestroyed(Device&) { device_ = nullptr; }

void PO_KelZorvaCalender::onModelPruningBegin()
{
    LogicObject::onModelPruningBegin();
    // Leaves the device while it can still be reached through the pointer. Clearing it keeps the
    // destructor from removing the listener again and lets a later switch of business logic
    // register anew.
    if (device_ != nullptr) {
        device_->removeDeviceListener(this);
        device_ = nullptr;
    }
}

} // namespace XModel
