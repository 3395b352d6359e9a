#pragma once

#include "Log/Log.h"
#include "Structure/Devices/Device.h"
#include "Types/Export.h"
#include "logic/LogicObject.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace date {
class time_zone;
}

namespace XModel {

using WallSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// One scheduled event of a calendar: a local date and time, the value it
// switches the output to, an optional recurrence and an optional switch-off
// after a span. Unit codes: 0 second, 1 minute, 2 hour, 3 day, 4 week.
struct XMODEL_API CalendarEntry {
    std::int32_t trigger = 0;
    bool recurs = false;
    std::int32_t recurrenceUnits = 0;
    std::int32_t recurrenceInterval = 0;
    std::int32_t autoOff = 0;
    std::int32_t autoOffSpan = 0;
    std::int32_t autoOffUnits = 0;

    // The seconds of a unit code; 0 for an unknown code.
    static std::int64_t unitSeconds(std::int32_t code);
    // "2024-05-31" and "08:30:00" as seconds of local time; empty unless
    // the whole of both texts reads.
    static std::optional<std::int64_t> parseLocal(const std::string& date, const std::string& time);

    void setDate(std::string text);
    void setTime(std::string text);
    const std::string& date() const { return date_; }
    const std::string& time() const { return time_; }
    bool hasReadableDate() const { return local_.has_value(); }
    // A recurrence of a known unit that repeats faster than once a second
    // (an interval of 0 or less) is refused.
    bool refusesRecurrence() const;

    // The seconds since the event's trigger time, or since its latest
    // repetition, with now given in local seconds and as an instant; false
    // while that time has not come, and for an entry without zone, with a
    // date or time that does not read, or with a refused recurrence. A
    // trigger time in a gap of the zone takes the first instant after it,
    // one in an overlap the earlier of the two.
    bool elapsedSinceTrigger(const date::time_zone* zone, std::int64_t nowLocal, std::int64_t& elapsed) const;

private:
    std::string date_;
    std::string time_;
    std::optional<std::int64_t> local_;
    // The trigger time in the zone's local seconds, worked out once per zone.
    mutable const date::time_zone* resolvedFor_ = nullptr;
    mutable std::int64_t triggerLocal_ = 0;
};

// A logic object whose output "out" follows the event whose trigger time
// passed most recently, in the device's local time: 1.0 when that event's
// trigger is 1, 0.0 otherwise. Its children "event 1" to "event N" hold the
// events' parameters; an event with auto-off is on only from its trigger
// time for its span, once per occurrence.
//
// Thread contract: none of its own; passes, ticks, edits and the device's
// notifications come under the device's lock.
//
// The class keeps its established spelling "Calender" (its type id says
// "calendar"); grep for either finds it.
class XMODEL_API PO_KelZorvaCalender : public LogicObject, public DeviceListener {
public:
    static constexpr const char* kTypeId = "velmor.logic.calendar";
    using WallClock = std::function<WallSeconds()>;

    explicit PO_KelZorvaCalender(const std::string& className);
    PO_KelZorvaCalender(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaCalender() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void setBusinessLogicEnabled(bool on) override;
    void tick(std::uint32_t milliseconds) override;
    bool needsTicks() const override { return true; }
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;
    void onModelPruningBegin() override;
    int execute() override;

    void onDeviceParameterChanged(Device&, ModelObject&, ParameterBase&, bool, const GlobalAddress&) override {}
    void onDeviceNameChanged(Device&, const std::string&, const std::string&) override {}
    void onDeviceTimeZoneChanged(Device& device, const std::string& zone) override;
    void onDeviceDestroyed(Device& device) override;

    // The trigger of the current event, or 0.
    std::int32_t evaluate();
    // Takes the zone of that name; a name the database does not hold
    // changes neither the name nor the zone.
    void resolveTimeZone(const std::string& name);

    const std::string& timeZoneName() const { return zoneName_; }
    const std::map<std::string, CalendarEntry>& entries() const { return entries_; }
    bool isRegistered() const { return device_ != nullptr; }
    // The clock events are compared with; the system's unless one is set.
    void setWallClock(WallClock clock) { clock_ = std::move(clock); }

private:
    void fillEntry(ModelObject& event);
    void warnIfRefused(const std::string& name, const CalendarEntry& entry);
    WallSeconds now() const;

    std::map<std::string, CalendarEntry> entries_;
    std::string zoneName_;
    const date::time_zone* zone_ = nullptr;
    std::map<std::string, std::int32_t> remaining_;
    std::map<std::string, std::int64_t> firedAt_;
    // The local start of the occurrence that an auto-off event last fired
    // for, so that each occurrence fires once.
    std::map<std::string, std::int64_t> firedOccurrence_;
    LogicContainer* container_ = nullptr;
    Device* device_ = nullptr;
    WallClock clock_;
    std::shared_ptr<Log::Writer> log_;
};

} // namespace XModel
