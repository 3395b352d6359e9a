#pragma once

#include "messages/QuintrelLoggable.h"
#include "services/IDeviceStateService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "messages/ISignalObserver.h"
#include "discovery/SETIP_SETTINGS.h"

#include <memory>

namespace Quintrel {

class IDeviceState;
class IServiceEngine;

// Device side of "getdevicestate", "getpresetinfo" and "setip", answered
// from the program's IDeviceState on the engine's loop thread.
class QNTL_API DeviceStateService : public ISignalObserver<MessageSignalData>,
                                    public IGiveMessageMapToMessageReceiver,
                                    public IServiceBaseImpl<IDeviceStateService>,
                                    public QuintrelLoggable {
public:
    DeviceStateService(IServiceEngine* engine, IDeviceState* deviceState);
    // Owns the engine face (the engine's own factory uses this one).
    DeviceStateService(std::unique_ptr<IServiceEngine> engine, IDeviceState* deviceState);
    ~DeviceStateService() override;

    void OnSignal(MessageSignalData& data) override;
    // Replies "getpresetinfo" with the preset path and "isdirty" "False".
    virtual void AnswerPresetInfo(Socket* socket);
    // False when the settings repeat the last ones.
    virtual bool UpdateLastSettings(const SETIP_SETTINGS& received);
    // False (target unchanged) when mac, ip, mask, gateway and dhcp are
    // equal; otherwise copies them and the success flag. The error text is
    // neither compared nor copied.
    virtual bool CopySettingsIfChanged(const SETIP_SETTINGS& source, SETIP_SETTINGS& target);

    void SendGetDeviceState(Socket* socket) override;
    void SendDeviceState(Socket* socket) override;
    void SendGetPresetInfo(Socket* socket) override;
    void SendPresetInfo(Socket* socket, const std::string& unusedPath, const std::string& unusedName,
                        bool isDirty) override;
    void SendListPresets(Socket* socket) override;
    void SendListPresetsReply(Socket* socket) override;
    void SendSetIPToAll(const SETIP_SETTINGS& settings) override;
    void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) override;
    void SendSetIPReply(Socket* socket, const SETIP_SETTINGS& settings) override;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override;

    const SETIP_SETTINGS& LastSettings() const { return _lastSettings; }

private:
    void Register();
    void HandleSetIP(MessageSignalData& data);
    void SendPresetReply(Socket* socket, const char* isDirty);
    // The program's texts; empty (and logged) when the program fails.
    std::string StateText();
    std::string PresetPath();

    ObservableSignal<MessageSignalData> _deviceStateSignal;
    boost::signals2::connection _deviceStateConnection;
    ObservableSignal<MessageSignalData> _presetInfoSignal;
    boost::signals2::connection _presetInfoConnection;
    ObservableSignal<MessageSignalData> _listPresetsSignal;
    boost::signals2::connection _listPresetsConnection;
    ObservableSignal<MessageSignalData> _setIPSignal;
    boost::signals2::connection _setIPConnection;
    std::unique_ptr<IServiceEngine> _ownedEngine;
    IServiceEngine* _engine;
    IDeviceState* _deviceState;
    SETIP_SETTINGS _lastSettings;
};

} // namespace Quintrel
