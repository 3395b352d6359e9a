#pragma once

#include "Types/Export.h"
#include "Variant/Variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace XModel {

// The settings of one compile.
struct XMODEL_API DspSettings {
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
};

// A control output of a DSP object: its name and index.
struct XMODEL_API DspControlOutput {
    std::string name;
    std::int32_t index = 0;
};

// The configuration of one DSP object, as its device abstraction gives it
// to the platform compilers: its instance name, its type number as decimal
// text, its buffers in the order appended and its properties by key.
struct XMODEL_API DspObjectConfig {
    std::string InstanceName;
    std::string TypeId;
    std::vector<std::int32_t> InputBuffers;
    std::vector<std::int32_t> OutputBuffers;
    std::vector<DspControlOutput> ControlOutputs;
    std::map<std::string, Variant> Properties;

    // Inserted when absent; an equal value stays, another is replaced.
    void setProperty(const std::string& key, const Variant& value)
    {
        auto it = Properties.find(key);
        if (it == Properties.end())
            Properties.emplace(key, value);
        else if (it->second != value)
            it->second = value;
    }
    void setProperty(const std::string& key, const std::string& text) { setProperty(key, Variant(text)); }
};

// The configuration of one DSP: its name, rate and block size, its audio
// input and output counts, its objects in run order and its own properties.
struct XMODEL_API DspConfiguration {
    std::string ConfigName;
    std::int32_t SampleRate = 0;
    std::int32_t BlockSize = 0;
    std::int32_t NumAudioInputs = 0;
    std::int32_t NumAudioOutputs = 0;
    std::vector<DspObjectConfig> Objects;
    std::map<std::string, Variant> Properties;
};

} // namespace XModel
