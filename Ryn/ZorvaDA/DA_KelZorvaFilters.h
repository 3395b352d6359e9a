#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>

namespace zorva {

// The declaration of the crossover, "KelZorvaCrossoverDA".
class DA_KelZorvaCrossoverInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaCrossoverInterface();
};

// The crossover (DSP object 4008): per channel eight words (gain, polarity,
// high-pass frequency, slope and bypass, low-pass frequency, slope and
// bypass); its switches are float words.
class DA_KelZorvaCrossover : public ryn::DA_OAryn {
public:
    DA_KelZorvaCrossover(ryn::RynHost* host, std::int32_t id, std::string name,
                         const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaCrossover() override;

    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The declaration of the FIR filter, "KelZorvaFirFilterDA".
class DA_KelZorvaFirFilterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaFirFilterInterface();
};

// The FIR filter (DSP object 2014): configured by its tap count only. Its
// controls are checked for their value types but not written, the object
// having no control words of its own.
class DA_KelZorvaFirFilter : public ryn::DA_OAryn {
public:
    DA_KelZorvaFirFilter(ryn::RynHost* host, std::int32_t id, std::string name,
                         const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaFirFilter() override;

    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The declaration of the IIR filter, "KelZorvaIIRFilterDA".
class DA_KelZorvaIIRFilterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaIIRFilterInterface();
};

// The IIR filter (DSP object 4010): five words per channel and band,
// channel by channel, its switches as integer words; "maxslope" 1 allows
// slopes up to 20.
class DA_KelZorvaIIRFilter : public ryn::DA_OAryn {
public:
    DA_KelZorvaIIRFilter(ryn::RynHost* host, std::int32_t id, std::string name,
                         const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaIIRFilter() override;

    // The band count and the slope range first, then the address.
    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    // Reads "bands" for the record only; the band count stays.
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    std::uint32_t bandCount() const { return bands_; }

private:
    std::uint32_t bands_ = 1;
};

// The declaration of the phase filter, "KelZorvaPhaseFilterDA".
class DA_KelZorvaPhaseFilterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaPhaseFilterInterface();
};

// The phase filter (DSP object 4009): per channel three words, frequency,
// phase and bypass (a float word).
class DA_KelZorvaPhaseFilter : public ryn::DA_OAryn {
public:
    DA_KelZorvaPhaseFilter(ryn::RynHost* host, std::int32_t id, std::string name,
                           const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaPhaseFilter() override;

    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

} // namespace zorva
