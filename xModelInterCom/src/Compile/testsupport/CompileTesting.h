#pragma once

#include "Compile/CompileJob.h"
#include "DeviceLink/ICDevice.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Parameters/Parameter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel::testsupport {

// Jobs whose compiler is the stand-in compiler, at block size 32.
class StandInCompileJobFactory : public XModelInterCom::ICompileJobFactory {
public:
    std::shared_ptr<XModelInterCom::CompileJob> create(ICDevice& device, std::int32_t deviceHandle) override;
};

// Registers the stand-in factory while it lives.
class StandInCompilerScope {
public:
    StandInCompilerScope();
    ~StandInCompilerScope();
    StandInCompilerScope(const StandInCompilerScope&) = delete;
    StandInCompilerScope& operator=(const StandInCompilerScope&) = delete;

private:
    StandInCompileJobFactory factory_;
};

// A context of the device manager with a device in its tables: the top
// object holds the containers "Audio" (with the sample-rate property when
// one is given) and "Logic"; "Audio" holds "g" (ports "In"/"Out", float
// parameters "Gain" (in presets, default 1) and "Meter" (a sensor)).
// Removed with its context.
class CompileDevice {
public:
    explicit CompileDevice(const std::string& name = "dev", const char* sampleRate = nullptr);
    // In a context the caller made and destroys.
    CompileDevice(std::int32_t context, const std::string& name);
    ~CompileDevice();
    CompileDevice(const CompileDevice&) = delete;
    CompileDevice& operator=(const CompileDevice&) = delete;

    std::int32_t handle() const { return handle_; }
    ICDevice& device() const;
    Parameter<float>& gain() const { return *gain_; }
    Parameter<float>& meter() const { return *meter_; }
    // Takes the device out of the tables and destroys it.
    void remove();

private:
    void build(const std::string& name, const char* sampleRate);

    bool ownsContext_ = true;
    std::int32_t context_ = 0;
    std::int32_t handle_ = 0;
    std::unique_ptr<ParameterDefinition<float>> plain_;
    std::unique_ptr<ParameterDefinition<float>> sensor_;
    Parameter<float>* gain_ = nullptr;
    Parameter<float>* meter_ = nullptr;
};

} // namespace XModel::testsupport
