#pragma once

#include "Ryn/DeviceServices/VoipDevice.h"
#include "Ryn/RynDACommon/DA_ryn.h"

#include <string>

namespace zorva {

// The VoIP endpoint of a device: control changes become requests to the
// device's VoIP service, and call-status responses (under the device lock)
// set its state parameters and those of its processing object.
class DA_KelZorvaVoip : public ryn::DA_OAryn, public sdi::VoipDevice {
public:
    DA_KelZorvaVoip(ryn::RynHost* host, std::int32_t id, std::string name,
                    const XModel::DeviceAbstractionContext* context);
    // Out of the registry and off the channel before any member goes.
    ~DA_KelZorvaVoip() override;

    // Connects and sends the account, DTMF tones and codec; marked
    // initialized only once all of it went out.
    void initialize() override;
    // The answering and ending pulses end after 2000 ms.
    void poll(std::uint32_t elapsedMilliseconds) override;
    void release() override;
    std::shared_future<std::string> sendCommand(const std::string& command, const std::string& payload) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    void OnGetCallStatusRsp(std::uint16_t status) override;
    void OnGetCallerIDRsp(const std::string& callerId) override;

    bool isInitialized() const { return initialized_; }
    const std::string& dialString() const { return dialString_; }
    const std::string& callDirection() const { return callDirection_; }
    const std::string& localUri() const { return localUri_; }
    const std::string& registerUri() const { return registerUri_; }

    // A DTMF time text as the service takes it: its leading decimal number,
    // 250 when there is none, kept within 16 bits.
    static std::uint16_t dtmfTime(const std::string& text);

private:
    std::string textProperty(const char* name) const;
    std::uint32_t numberProperty(const char* name, std::uint32_t fallback) const;
    void buildUris();
    void setOwnBool(std::int32_t id, bool value);
    void setPoBool(const char* name, bool value);
    void setPoText(const char* name, const std::string& text, bool force);
    bool offHook(std::int32_t x) const;
    bool ringing(std::int32_t x) const;

    std::string userName_, password_, authenticationName_, displayName_, localUri_, registerUri_, proxyAddress_;
    std::uint32_t proxyPort_ = 0;
    std::string domainName_;
    std::uint32_t registerWithDomain_ = 0;
    std::uint32_t signallingPort_ = 0;
    bool initialized_ = false;
    std::shared_ptr<XModel::Log::Writer> logWriter_ = XModel::Log::writerOrNull(nullptr);
    std::uint32_t pulseElapsedMs_ = 0;
    std::string dialString_;
    bool answeringPulse_ = false;
    bool endingPulse_ = false;
    std::string callerId_;
    std::string callDirection_ = "none";
};

} // namespace zorva
