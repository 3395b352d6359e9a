#pragma once

#include "Address/LocalObjectAddress.h"
#include "Log/Log.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace XModel {

class DeviceAbstraction;
class LibContext;

// Sets the named parameter of the object to x, notifying, when the object
// has one; otherwise does nothing.
XMODEL_API void trySetParameterNumber(ModelObject& object, const std::string& name, double x,
                                      const GlobalAddress& originator);
// Switches the named parameter of the object on or off when there is one.
XMODEL_API void trySetParameterEnabled(bool enabled, ModelObject* object, const std::string& name);

// The DSP blocks' processing objects. Their class descriptions give them
// their members; what they add are the rules that keep one parameter in
// step with another. Each writes derived values with its own address (where
// it has one) and passes over the notifications that carry it, so a derived
// value is never converted back.
//
// Thread contract: none of their own; the rules run inside the model's change
// notifications, under the device's lock.

// Unmutes the master, or a channel, when its gain is moved while muted.
class XMODEL_API PO_KelZorvaGain : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.gain";

    explicit PO_KelZorvaGain(const std::string& className);
    PO_KelZorvaGain(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaGain() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;

    // Whether a change of the gain to g calls for an unmute; g becomes the
    // reference for the next change.
    bool checkMasterGain(double g);
    bool checkChannelGain(std::uint32_t id, double g);

    std::int32_t autoUnmuteMode() const { return mode_; }
    bool individualControls() const { return individual_; }

private:
    bool gainCallsForUnmute(double g, double& last, bool muted) const;

    std::int32_t mode_ = 0;
    bool individual_ = false;
    double lastMasterGain_ = 0.0;
    // Until a mute value is seen the master counts as muted.
    bool masterMuted_ = true;
    std::unordered_map<std::uint32_t, double> channelGains_;
    std::unordered_map<std::uint32_t, bool> channelMutes_;
};

// Keeps "Delay Time" (seconds), "Delay Feet" and "Delay Meters" in step.
class XMODEL_API PO_KelZorvaDelay : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.delay";
    // Sound travels 343 m/s; the feet figure is the 32-bit float 1125.33.
    static constexpr double kFeetPerSecond = static_cast<double>(1125.33f);
    static constexpr double kMetersPerSecond = 343.0;

    explicit PO_KelZorvaDelay(const std::string& className);
    PO_KelZorvaDelay(std::uint32_t id, const std::string& className, const std::string& name);

    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

private:
    InternalAddress own_;
};

// Copies the delays of its children between their time and distance
// parameters, without conversion.
class XMODEL_API PO_KelZorvaMatrix : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.matrix";

    explicit PO_KelZorvaMatrix(const std::string& className);
    PO_KelZorvaMatrix(std::uint32_t id, const std::string& className, const std::string& name);

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;

    // (prefix, suffix) at the last "Delay" of the name; both empty without one.
    static std::pair<std::string, std::string> splitDelayName(const std::string& name);
    std::int32_t measureSystem() const { return measureSystem_; }

private:
    std::int32_t measureSystem_ = 0;
    InternalAddress own_;
};

// Band width and Q in step; "Slope" and the gain's minimum follow the band type.
class XMODEL_API PO_KelZorvaPEQ : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.peq";

    explicit PO_KelZorvaPEQ(const std::string& className);
    PO_KelZorvaPEQ(std::uint32_t id, const std::string& className, const std::string& name);

    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;

private:
    InternalAddress own_;
};

// Keeps the limiter's threshold at or above the AGC's target plus window.
class XMODEL_API PO_KelZorvaAGC : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.agc";

    explicit PO_KelZorvaAGC(const std::string& className);
    PO_KelZorvaAGC(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaAGC() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    bool onModelCreationComplete(unsigned pass) override;
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;
    void childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                     const GlobalAddress& address) override;

    double lastThreshold() const { return lastThreshold_; }

private:
    ModelObject* agc_ = nullptr;
    ModelObject* limiter_ = nullptr;
    ParameterBase* target_ = nullptr;
    ParameterBase* window_ = nullptr;
    ParameterBase* threshold_ = nullptr;
    ParameterBase* auto_ = nullptr;
    ParameterBase* attack_ = nullptr;
    ParameterBase* release_ = nullptr;
    double targetValue_ = 0.0;
    double windowValue_ = 0.0;
    double lastThreshold_ = 0.0;
    InternalAddress own_;
    std::shared_ptr<Log::Writer> log_;
};

// Floors the "Gain Reduction" meter at 0.
class XMODEL_API PO_KelZorvaCompressor : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.compressor";

    explicit PO_KelZorvaCompressor(const std::string& className);
    PO_KelZorvaCompressor(std::uint32_t id, const std::string& className, const std::string& name);

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) override;

private:
    double gainReductionFloor_ = 0.0;
};

// "Overshoot" only with the peak guard on; the times only without "Auto".
class XMODEL_API PO_KelZorvaLimiter : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.limiter";

    explicit PO_KelZorvaLimiter(const std::string& className);
    PO_KelZorvaLimiter(std::uint32_t id, const std::string& className, const std::string& name);

    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

private:
    InternalAddress own_;
};

// The frequency parameters that the generator's "Mode" uses are on, the others off.
class XMODEL_API PO_KelZorvaSignalGenerator : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.signalgenerator";

    explicit PO_KelZorvaSignalGenerator(const std::string& className);
    PO_KelZorvaSignalGenerator(std::uint32_t id, const std::string& className, const std::string& name);

    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
};

// Names its channels after the device ("<device>-A", "<device>-B", ...) as
// long as the user has not named them.
class XMODEL_API PO_KelZorvaDante : public ModelObject {
public:
    static constexpr const char* kTypeId = "audinate.dante";
    static constexpr const char* kDevicePath = "/Configuration/device";

    explicit PO_KelZorvaDante(const std::string& className);
    PO_KelZorvaDante(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaDante() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    bool onModelCreationComplete(unsigned pass) override;
    void onDeviceParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address);

private:
    std::unordered_map<std::uint32_t, std::string> automaticNames_;
    // The root whose registry holds this object's listener.
    ModelRoot* listenedRoot_ = nullptr;
    InternalAddress own_;
    std::shared_ptr<Log::Writer> log_;
};

// Starts the clocking device abstraction.
class XMODEL_API PO_KelZorvaAudio : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.audio";
    static constexpr const char* kClocking = "da_Clocking";

    explicit PO_KelZorvaAudio(const std::string& className);
    PO_KelZorvaAudio(std::uint32_t id, const std::string& className, const std::string& name);

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    bool clockingBound() const { return bound_; }

private:
    DeviceAbstraction* clocking_ = nullptr;
    bool bound_ = false;
    std::shared_ptr<Log::Writer> log_;
};

// A plain model object under a type id of its own.
class XMODEL_API PO_KelZorvaExpander : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.sonivane.expander";

    explicit PO_KelZorvaExpander(const std::string& className);
    PO_KelZorvaExpander(std::uint32_t id, const std::string& className, const std::string& name);
};

} // namespace XModel
