#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>

namespace zorva {

// The declaration of the parametric equalizer, "KelZorvaBiQuadEqualizerDA".
class DA_KelZorvaBiQuadEqualizerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaBiQuadEqualizerInterface();
};

// The parametric equalizer (DSP object 1002, mode 6): eight words per
// channel and band, channel by channel; the band count ("bands") is the
// row stride.
class DA_KelZorvaBiQuadEqualizer : public ryn::DA_OAryn {
public:
    DA_KelZorvaBiQuadEqualizer(ryn::RynHost* host, std::int32_t id, std::string name,
                               const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaBiQuadEqualizer() override;

    // Resolves the address, then takes the band count from "bands".
    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    std::uint32_t bandCount() const { return bands_; }

private:
    std::uint32_t bands_ = 1;
};

// The declaration of the biquad bank, "KelZorvaBiQuadParameterDA".
class DA_KelZorvaBiQuadParameterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaBiQuadParameterInterface();
};

// A bank of biquad sections (DSP object 1002): five words per set and
// element, set by set; the element count ("elements") is the row stride.
class DA_KelZorvaBiQuadParameter : public ryn::DA_OAryn {
public:
    DA_KelZorvaBiQuadParameter(ryn::RynHost* host, std::int32_t id, std::string name,
                               const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaBiQuadParameter() override;

    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    std::uint32_t elementCount() const { return elements_; }

private:
    std::uint32_t elements_ = 1;
};

// The declaration of the ProEqualizer, "KelZorvaProEqualizerDA".
class DA_KelZorvaProEqualizerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaProEqualizerInterface();
};

// One set of bands for all channels (DSP object 1031): word 0 the master
// bypass, then eight words per band; the crossfade time goes to the
// compiler in milliseconds.
class DA_KelZorvaProEqualizer : public ryn::DA_OAryn {
public:
    DA_KelZorvaProEqualizer(ryn::RynHost* host, std::int32_t id, std::string name,
                            const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaProEqualizer() override;

    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    std::uint32_t bandCount() const { return bands_; }

private:
    std::uint32_t bands_ = 1;
};

// The declaration of the graphic equalizer, "KelZorvaGraphicEqualizerDA".
class DA_KelZorvaGraphicEqualizerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaGraphicEqualizerInterface();
};

// The fixed-band equalizer (DSP object 1030): the band gains at words 0 ..
// bands - 1 (shared by the channels), then bypass, flat and selectivity. A
// flat written as on sets the parent's band gains to 0.
class DA_KelZorvaGraphicEqualizer : public ryn::DA_OAryn {
public:
    DA_KelZorvaGraphicEqualizer(ryn::RynHost* host, std::int32_t id, std::string name,
                                const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaGraphicEqualizer() override;

    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    // "Gain" of the parent's children "Band-1" .. "Band-<bands>" set to 0,
    // forced and notified, as the administrator. ParentPoNotSetException
    // without a parent object; a missing band or gain throws, leaving the
    // bands before it flattened.
    void flattenBands();

    std::uint32_t bandCount() const { return bands_; }

private:
    std::uint32_t bands_ = 1;
};

} // namespace zorva
