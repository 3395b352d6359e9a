#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>

namespace zorva {

// The simple signal-path objects: input selector, splitter, mute, volume,
// delay and the delay compensation the compiler inserts. None polls.

class DA_KelZorvaRouterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaRouterInterface();
};

class DA_KelZorvaSplitterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaSplitterInterface();
};

class DA_KelZorvaMuteInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaMuteInterface();
};

class DA_KelZorvaVolumeInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaVolumeInterface();
};

class DA_KelZorvaDelayInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaDelayInterface();
};

class DA_KelZorvaDelayCompInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaDelayCompInterface();
};

// The input selector (DSP object 1019): per output the index of its input
// as a signed integer word, -1 for none.
class DA_KelZorvaRouter : public ryn::DA_OAryn {
public:
    DA_KelZorvaRouter(ryn::RynHost* host, std::int32_t id, std::string name,
                      const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaRouter() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// One input fanned out (DSP object 1021); nothing to write.
class DA_KelZorvaSplitter : public ryn::DA_OAryn {
public:
    DA_KelZorvaSplitter(ryn::RynHost* host, std::int32_t id, std::string name,
                        const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaSplitter() override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The mute (DSP object 1016): its object has no word for the switch, so a
// change only reaches the processing object.
class DA_KelZorvaMute : public ryn::DA_OAryn {
public:
    DA_KelZorvaMute(ryn::RynHost* host, std::int32_t id, std::string name,
                    const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaMute() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The volume (DSP object 1024): per set a gain, mute and polarity triple
// from word 3 on.
class DA_KelZorvaVolume : public ryn::DA_OAryn {
public:
    DA_KelZorvaVolume(ryn::RynHost* host, std::int32_t id, std::string name,
                      const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaVolume() override;
    // Resolves the address; "sets" must hold a uint32.
    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The delay (DSP object 1006): one word per channel, written only when
// forced (a change, or activation), in the unit the parameter holds.
class DA_KelZorvaDelay : public ryn::DA_OAryn {
public:
    DA_KelZorvaDelay(ryn::RynHost* host, std::int32_t id, std::string name,
                     const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaDelay() override;
    // "maxdelay" becomes the largest storable delay, then the address is
    // resolved.
    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The delay compensation (DSP object 1614) of a fixed number of samples.
class DA_KelZorvaDelayComp : public ryn::DA_OAryn {
public:
    DA_KelZorvaDelayComp(ryn::RynHost* host, std::int32_t id, std::string name,
                         const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaDelayComp() override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

} // namespace zorva
