#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zorva {

// The declaration of the mixer, "KelZorvaMixerDA".
class DA_KelZorvaMixerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaMixerInterface();
};

// The declaration of the automatic mixer, "KelZorvaAutoMixerDA".
class DA_KelZorvaAutoMixerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaAutoMixerInterface();
};

// Where the mixer's words lie in its object: sections one after the other,
// their lengths given by the counts of the last initialize.
struct ZorvaMixerLayout {
    std::uint32_t channels = 0;
    std::uint32_t groups = 0;
    std::uint32_t auxes = 0;
    std::uint32_t stereo = 0;
    std::uint32_t directOut = 0;

    std::uint32_t inputs = 0;
    std::uint32_t main = 0;
    std::uint32_t auxSends = 0;
    std::uint32_t auxMasters = 0;
    std::uint32_t groupRouting = 0;
    std::uint32_t groupMasters = 0;
    std::uint32_t direct = 0;
    // The automatic mixer's two sections after the direct out.
    std::uint32_t autoPerChannel = 0;
    std::uint32_t autoGlobal = 0;

    // Reads the counts of the abstraction and lays the sections out.
    void read(const XModel::DeviceAbstraction& da);
    // The word of the element of a mixer section's parameter id (0 to 14),
    // or nothing when the element has no word in the object: an element
    // beyond its section's count would land in the next section.
    std::optional<std::uint32_t> sectionWord(std::int32_t id, const XModel::DAParameterIndex& element) const;
};

// The mixer (DSP object 4012): input strips, main outputs, aux sends and
// masters, group routing and masters and a direct-out selector, each
// control one word of the object; switches go as the floats 1.0 and 0.0.
class DA_KelZorvaMixer : public ryn::DA_OAryn {
public:
    DA_KelZorvaMixer(ryn::RynHost* host, std::int32_t id, std::string name,
                     const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaMixer() override;

    // Resolves the address, then lays the sections out from the counts.
    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const ZorvaMixerLayout& layout() const { return layout_; }

private:
    ZorvaMixerLayout layout_;
};

// The automatic mixer (DSP object 4013): the mixer's sections, then the
// automatic mixing per channel and for the whole object; switches go as
// the integers 1 and 0. Polls one "channel on" value per channel.
class DA_KelZorvaAutoMixer : public ryn::DA_OAryn {
public:
    DA_KelZorvaAutoMixer(ryn::RynHost* host, std::int32_t id, std::string name,
                         const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaAutoMixer() override;

    // Resolves the address, lays the sections out and sizes the mirror.
    void initialize() override;
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const ZorvaMixerLayout& layout() const { return layout_; }
    const std::vector<float>& meters() const { return meterBlock(); }

private:
    ZorvaMixerLayout layout_;
};

} // namespace zorva
