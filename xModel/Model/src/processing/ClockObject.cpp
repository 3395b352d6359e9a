/*
 * Keeps a device's clock parameters and the system clock in step, and runs updates of the
 * time-zone database. After onModelCreationComplete has bound the parameters, tick() writes the
 * current time about once a second under the object's own address. onParameterChanged uses that
 * address to tell such a write from a user's request, which sets the system clock instead. The
 * "update" command goes through updateTimeZoneDatabase to a runner that waits a limited time for
 * its result.
 */
#include "processing/ClockObject.h"

#include "Laws/ControlLawStringFormat.h"
#include "Storage/EventLog.h"
#include "Structure/Devices/Device.h"
#include "ParameterCore/ParameterBase.h"
#include "processing/DateLibrary.h"
#include "processing/TzDatabase.h"

#include <sstream>

namespace XModel {

namespace {

const InternalAddress kClockAdmin(1);
const char kClockChannel[] = "PO_KelZorvaTime";
constexpr std::int32_t kStringResult = 9;

std::string clockText(ParameterBase& p) { return p.toString(kClockAdmin, ControlLawStringFormat(6, 0), {}); }

// Outcomes that updateTimeZoneDatabase handles in cases of its own do not get here, so the empty
// default text is not part of a normal message.
const char* failureReason(TzUpdateResult::Outcome outcome)
{
    switch (outcome) {
    case TzUpdateResult::DownloadFailed:
        return "the download failed";
    case TzUpdateResult::VerifyFailed:
        return "the downloaded database did not verify and was not installed";
    case TzUpdateResult::InstallFailed:
        return "the install failed";
    case TzUpdateResult::TimedOut:
        return "no answer within the time-out";
    case TzUpdateResult::Busy:
        return "an earlier update is still running";
    default:
        return "";
    }
}

} // namespace

PO_KelZorvaTime::PO_KelZorvaTime(const std::string& className)
    : ModelObject(className), own_(1, this), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaTime::PO_KelZorvaTime(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this), log_(Log::writerOrNull(nullptr))
{
}

// Defined here because the header only forward-declares TzUpdateRunner, and a unique_ptr needs the
// complete type to delete it.
PO_KelZorvaTime::~PO_KelZorvaTime() = default;

void PO_KelZorvaTime::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // The command list keeps the first command for good: a second one made
    // here would leave the list pointing at a deleted one.
    if (!update_) {
        update_ = std::make_unique<ExecUpdate>(this);
        addExecCommand(update_.get());
    }
}

ParameterBase* PO_KelZorvaTime::bind(const char* name)
{
    ParameterBase* p = findParameter(name, true, kClockAdmin);
    if (p == nullptr)
        Log::message(log_, Log::Error, kClockChannel).stream() << name << " parameter not found.";
    return p;
}

bool PO_KelZorvaTime::onModelCreationComplete(unsigned)
{
    // Each parameter is bound by itself, so a missing one is logged without stopping the others:
    // without "tz_version" the ticks still write the time. Until this has run, utc_ is null and
    // tick() does nothing.
    if (ParameterBase* p = bind("utc_time"))
        utc_ = p;
    if (ParameterBase* p = bind("tz_select"))
        zone_ = p;
    ParameterBase* version = bind("tz_version");
    if (version == nullptr)
        return false;
    version_ = version;
    version_->setFromString(installedVersionOrUnknown(), kClockAdmin, {.notify = true});
    return false;
}

std::string PO_KelZorvaTime::installedVersionOrUnknown() const
{
    // A version that cannot be read must not stop the model's creation or the "update" answer, so
    // any exception becomes a text.
    try {
        return updater_ ? updater_->installedVersion() : installedTzVersion();
    } catch (...) {
        return "Unknown";
    }
}

void PO_KelZorvaTime::addDeviceEvent(const std::string& text)
{
    if (IEventLog* events = getLibContext()->sqlEventLog())
        events->log(1, "Device", text);
}

void PO_KelZorvaTime::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    const std::string name = parameter.getName();
    // tick() writes with own_ as the sender. Without this test each of those writes would come
    // back as a request to set the system clock.
    if (name == "utc_time" && !(address == own_)) {
        const std::string text = clockText(parameter);
        LibContext* context = getLibContext();
        // Writing the same text again is no request. A missing setter also ends here, before
        // parsing, so even a malformed text is then not logged.
        if (!changed || text.empty() || !context->systemClockSetter)
            return;
        SystemTime time;
        if (!parseUtc(text, time)) {
            Log::message(log_, Log::Error, kClockChannel).stream() << "utc_time bad format.";
            return;
        }
        context->systemClockSetter("UTC", time);
        addDeviceEvent("Time set by user " + date::format("%Y-%m-%d %H:%M:%S", time));
    } else if (name == "tz_select") {
        const std::string zone = clockText(parameter);
        // A name the database does not hold would leave the device with a
        // zone that nothing can resolve: it never reaches the device.
        if (findTimeZone(zone) == nullptr) {
            Log::message(log_, Log::Error, kClockChannel).stream()
                << "tz_select names no zone of the time-zone database: \"" << zone << "\"";
            return;
        }
        if (auto* device = dynamic_cast<Device*>(getRoot()))
            device->setTimeZone(zone);
        addDeviceEvent("Time zone changed to " + zone);
    }
}

void PO_KelZorvaTime::tick(std::uint32_t milliseconds)
{
    if (utc_ == nullptr)
        return;
    // Added in 64 bits, since a huge tick would wrap in 32: 999 + 4294967295 would become 998 and
    // the write would be missed.
    const std::uint64_t sum = std::uint64_t(accumulated_) + milliseconds;
    if (sum < 1000) {
        accumulated_ = static_cast<std::uint32_t>(sum);
        return;
    }
    // The remainder is dropped: one write per second of ticks at most.
    accumulated_ = 0;
    const SystemTime now =
        clock_ ? clock_() : std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
    utc_->setFromString(formatUtc(now), own_, {.notify = true});
}

std::string PO_KelZorvaTime::formatUtc(SystemTime time) { return date::format("%Y-%m-%dT%H:%M:%SZ", time); }

bool PO_KelZorvaTime::parseUtc(const std::string& text, SystemTime& time)
{
    std::istringstream in(text);
    SystemTime parsed;
    in >> date::parse("%Y-%m-%dT%H:%M:%SZ", parsed);
    // Anything left after the "Z" is refused, as in "2024-01-31T23:59:59Zjunk". The caller's
    // `time` is untouched on failure.
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return false;
    time = parsed;
    return true;
}

void PO_KelZorvaTime::setDatabaseUpdater(std::shared_ptr<TzDatabaseUpdater> updater)
{
    updater_ = std::move(updater);
    // The runner holds the previous updater, so it is dropped and the next update builds one for
    // the new updater. A null updater leads back to the offline one.
    runner_.reset();
}

bool PO_KelZorvaTime::updateTimeZoneDatabase()
{
    if (!updater_)
        updater_ = std::make_shared<OfflineTzDatabaseUpdater>();
    if (!runner_)
        runner_ = std::make_unique<TzUpdateRunner>(updater_);
    // Blocks the caller for at most updateTimeout_. The runner is kept between calls, which lets
    // it answer Busy while an earlier update is unfinished.
    const TzUpdateResult result = runner_->run(updateTimeout_);
    switch (result.outcome) {
    case TzUpdateResult::NoRemote:
        Log::message(log_, Log::Info, kClockChannel).stream() << "tzdata update no remote connectivity.";
        return false;
    case TzUpdateResult::UpToDate:
        return true;
    case TzUpdateResult::Installed:
        // Still null when "tz_version" was not bound; the update counts as done all the same.
        if (version_ != nullptr)
            version_->setFromString(result.version, kClockAdmin, {.notify = true});
        return true;
    default:
        Log::message(log_, Log::Error, kClockChannel).stream()
            << "tzdata update failed. " << failureReason(result.outcome);
        return false;
    }
}

PO_KelZorvaTime::ExecUpdate::ExecUpdate(PO_KelZorvaTime* clock) : ExecCommand(clock), clock_(clock)
{
    setName("update");
    setResultType(kStringResult);
}

bool PO_KelZorvaTime::ExecUpdate::execute(const std::vector<AnyValue>&, AnyValue& result, const GlobalAddress&)
{
    if (!clock_->updateTimeZoneDatabase()) {
        result = AnyValue(MString("failed"));
        return false;
    }
    // Read after the update, so the text names the version that is installed now.
    result = AnyValue(MString("ok, version is " + clock_->installedVersionOrUnknown()));
    return true;
}

} // namespace XModel
