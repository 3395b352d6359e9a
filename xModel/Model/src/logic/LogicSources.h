#pragma once

#include "Address/LocalObjectAddress.h"
#include "logic/LogicObject.h"

#include <cstdint>
#include <string>

namespace XModel {

// Turns a binary, continuous or multistate value parameter into outputs,
// optionally switches itself off after a time, and asks for a pass when the
// value is changed from outside.
class XMODEL_API LogicSrcObject : public LogicObject {
public:
    explicit LogicSrcObject(std::string classId);
    LogicSrcObject(std::uint32_t objectId, std::string classId, const std::string& name);

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    void tick(std::uint32_t milliseconds) override;
    bool needsTicks() const override { return true; }
    void updateOutputs();

private:
    LogicContainer* container_ = nullptr;
    ParameterBase* value_ = nullptr;
    std::int32_t kind_ = 0;
    // Both in milliseconds: ticks shorter than 100 ms count in full.
    std::int64_t autoOffTime_ = 0;
    std::int64_t autoOffCount_ = 0;
    std::int32_t states_ = 1;
    std::int32_t connectors_ = 0;
    InternalAddress own_;
};

// A free-running or one-shot pulse driven by the tick; reports the length
// of each on and off phase in microseconds.
class XMODEL_API LogicPulseObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void tick(std::uint32_t milliseconds) override;
    bool needsTicks() const override { return true; }

private:
    std::int32_t onTime_ = 0;
    std::int32_t offTime_ = 0;
    std::int32_t elapsed_ = 0;
    bool on_ = false;
    std::int8_t singleShot_ = 0;
    bool stopped_ = false;
    LogicContainer* container_ = nullptr;
    std::int64_t onStamp_ = 0;
    std::int64_t offStamp_ = 0;
    std::string onMeter_;
    std::string offMeter_;
};

// Copies "LinkedParameter" into "out" whenever it changes.
class XMODEL_API LogicLocateObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

private:
    LogicContainer* container_ = nullptr;
};

} // namespace XModel
