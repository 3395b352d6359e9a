#pragma once

#include "Address/LocalObjectAddress.h"
#include "Log/Log.h"
#include "Structure/Commands/ExecCommand.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace XModel {

class TzDatabaseUpdater;
class TzUpdateRunner;

// The device's wall clock and time zone: publishes the UTC time once a
// second in "utc_time", takes a time written there by anyone else as a
// request to set the clock (through the context's clock setter), makes
// "tz_select" the device's zone, shows the zone database's version in
// "tz_version" and updates the database on "update".
//
// Thread contract: ticks, changes and "update" come under the device's
// lock. "update" waits for the updater's thread at most the update
// time-out, so a hanging download never holds the worker for longer.
class XMODEL_API PO_KelZorvaTime : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.common.timezone";
    using SystemTime = LibContext::SystemTime;
    using WallClock = std::function<SystemTime()>;
    static constexpr std::chrono::milliseconds kDefaultUpdateTimeout{30000};

    explicit PO_KelZorvaTime(const std::string& className);
    PO_KelZorvaTime(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaTime() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    bool onModelCreationComplete(unsigned pass) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    void tick(std::uint32_t milliseconds) override;

    bool updateTimeZoneDatabase();

    // The clock "utc_time" shows; the system's unless one is set.
    void setWallClock(WallClock clock) { clock_ = std::move(clock); }
    // Where "update" gets a newer database; offline unless one is set.
    void setDatabaseUpdater(std::shared_ptr<TzDatabaseUpdater> updater);
    void setUpdateTimeout(std::chrono::milliseconds timeout) { updateTimeout_ = timeout; }

    static std::string formatUtc(SystemTime time);
    // False for a text not of the form 2024-01-31T23:59:59Z (fractions of
    // a second allowed).
    static bool parseUtc(const std::string& text, SystemTime& time);

    class XMODEL_API ExecUpdate : public ExecCommand {
    public:
        explicit ExecUpdate(PO_KelZorvaTime* clock);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;

    private:
        PO_KelZorvaTime* clock_;
    };

private:
    void addDeviceEvent(const std::string& text);
    ParameterBase* bind(const char* name);
    std::string installedVersionOrUnknown() const;

    InternalAddress own_;
    std::shared_ptr<Log::Writer> log_;
    std::uint32_t accumulated_ = 0;
    ParameterBase* utc_ = nullptr;
    ParameterBase* zone_ = nullptr;
    ParameterBase* version_ = nullptr;
    std::unique_ptr<ExecUpdate> update_;
    WallClock clock_;
    std::shared_ptr<TzDatabaseUpdater> updater_;
    std::unique_ptr<TzUpdateRunner> runner_;
    std::chrono::milliseconds updateTimeout_ = kDefaultUpdateTimeout;
};

} // namespace XModel
