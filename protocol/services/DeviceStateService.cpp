#include "services/DeviceStateService.h"

#include "services/IDeviceState.h"
#include "messages/AsciiCase.h"
#include "messages/GetDeviceState.h"
#include "messages/GetPreset.h"
#include "messages/ListPresets.h"
#include "messages/MessageSignalData.h"
#include "messages/SetIP.h"
#include "services/IServiceEngine.h"
#include "transport/TcpSocket.h"

#include <exception>

namespace Quintrel {

namespace {

bool SameSettings(const SETIP_SETTINGS& a, const SETIP_SETTINGS& b)
{
    return a.mac == b.mac && a.ip == b.ip && a.subnetmask == b.subnetmask && a.gateway == b.gateway &&
           a.dhcp == b.dhcp;
}

} // namespace

DeviceStateService::DeviceStateService(IServiceEngine* engine, IDeviceState* deviceState)
    : _engine(engine), _deviceState(deviceState)
{
    Register();
}

DeviceStateService::DeviceStateService(std::unique_ptr<IServiceEngine> engine, IDeviceState* deviceState)
    : _ownedEngine(std::move(engine)), _engine(_ownedEngine.get()), _deviceState(deviceState)
{
    Register();
}

void DeviceStateService::Register()
{
    SetLogModuleName("DEVS");
    AddOwnedWords(WordOwner::DeviceState,
                  {
                      {"getdevicestate", _deviceStateSignal},
                      {"getpresetinfo", _presetInfoSignal},
                      {"setip", _setIPSignal}
                  });
    // "presets" has no word of its own: the engine's list router calls this
    // observer directly for "list" with that command.
    _deviceStateConnection = _deviceStateSignal.AddObserver(this);
    _presetInfoConnection = _presetInfoSignal.AddObserver(this);
    _listPresetsConnection = _listPresetsSignal.AddObserver(this);
    _setIPConnection = _setIPSignal.AddObserver(this);
}

DeviceStateService::~DeviceStateService()
{
    _deviceStateSignal.RemoveObserver(_deviceStateConnection);
    _presetInfoSignal.RemoveObserver(_presetInfoConnection);
    _listPresetsSignal.RemoveObserver(_listPresetsConnection);
    _setIPSignal.RemoveObserver(_setIPConnection);
}

void DeviceStateService::GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver)
{
    GiveEntriesTo(receiver);
}

void DeviceStateService::OnSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message || message->GetIsReply())
        return;
    const std::string word = message->CommandName();
    Socket* source = static_cast<Socket*>(data.Source());
    if (EqualsIgnoreAsciiCase(word, "getdevicestate"))
        SendDeviceState(source);
    else if (EqualsIgnoreAsciiCase(word, "getpresetinfo"))
        AnswerPresetInfo(source);
    else if (EqualsIgnoreAsciiCase(word, "setip"))
        HandleSetIP(data);
    // "list" with "presets": what a device lists is not settled; no answer.
}

void DeviceStateService::HandleSetIP(MessageSignalData& data)
{
    LogInfo(*this, "QN5800I SetIP request received");
    SETIP_SETTINGS settings = ReadSetIPSettings(*data.Command());
    LogInfo(*this, "QN5800I SetIP mac " + settings.mac + " ip " + settings.ip);

    // A broadcast reaches the device once per interface; only the first copy
    // of a change is acted on.
    if (!UpdateLastSettings(settings))
        return;
    if (data.IsReliableTransport()) {
        const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
        if (!connection)
            return;
        if (_engine && _engine->IsOwnEndpoint(connection->RemoteAddress(), connection->RemotePort()))
            return;
    }
    Socket* source = static_cast<Socket*>(data.Source());
    if (_engine && _engine->IsHostMacAddress(settings.mac)) {
        LogInfo(*this, "QN5803I SetIP invoking storage model");
        bool applied = false;
        try {
            applied = _deviceState && _deviceState->SetIP(settings.ip, settings.subnetmask, settings.gateway,
                                                          settings.mac, settings.dhcp);
        } catch (const std::exception& e) {
            LogError(*this, "QN5805E SetIP failed in the program", e.what());
        } catch (...) {
            LogError(*this, "QN5805E SetIP failed in the program", "unknown exception");
        }
        settings.success = applied;
        LogInfo(*this, "QN5804I SetIP return from storage model:", applied ? "success" : "fail");
        SendSetIPReply(source, settings);
    } else if (data.IsReliableTransport()) {
        settings.error = "Unknown MAC address";
        settings.success = false;
        SendSetIPReply(source, settings);
    }
    // A broadcast for another host's MAC is not ours to answer.
}

bool DeviceStateService::UpdateLastSettings(const SETIP_SETTINGS& received)
{
    return CopySettingsIfChanged(received, _lastSettings);
}

bool DeviceStateService::CopySettingsIfChanged(const SETIP_SETTINGS& source, SETIP_SETTINGS& target)
{
    if (SameSettings(source, target))
        return false;
    target.mac = source.mac;
    target.ip = source.ip;
    target.subnetmask = source.subnetmask;
    target.gateway = source.gateway;
    target.dhcp = source.dhcp;
    target.success = source.success;
    return true;
}

std::string DeviceStateService::StateText()
{
    if (!_deviceState)
        return {};
    try {
        return _deviceState->GetStateText();
    } catch (const std::exception& e) {
        LogError(*this, "QN5806E Device state text failed in the program", e.what());
    } catch (...) {
        LogError(*this, "QN5806E Device state text failed in the program", "unknown exception");
    }
    return {};
}

std::string DeviceStateService::PresetPath()
{
    if (!_deviceState)
        return {};
    try {
        return _deviceState->GetPresetPath();
    } catch (const std::exception& e) {
        LogError(*this, "QN5807E Preset path failed in the program", e.what());
    } catch (...) {
        LogError(*this, "QN5807E Preset path failed in the program", "unknown exception");
    }
    return {};
}

void DeviceStateService::SendGetDeviceState(Socket* socket)
{
    GetDeviceState request;
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void DeviceStateService::SendDeviceState(Socket* socket)
{
    GetDeviceState reply;
    reply.SetParameter("devicestate", StateText().c_str());
    if (_engine)
        _engine->SendMessage(socket, &reply, false);
}

void DeviceStateService::SendGetPresetInfo(Socket* socket)
{
    GetPreset request;
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void DeviceStateService::SendPresetReply(Socket* socket, const char* isDirty)
{
    GetPreset reply;
    reply.SetParameter("path", PresetPath().c_str());
    reply.SetParameter("isdirty", isDirty);
    if (_engine)
        _engine->SendMessage(socket, &reply, false);
}

void DeviceStateService::AnswerPresetInfo(Socket* socket)
{
    SendPresetReply(socket, "False");
}

void DeviceStateService::SendPresetInfo(Socket* socket, const std::string&, const std::string&, bool isDirty)
{
    SendPresetReply(socket, isDirty ? "true" : "false");
}

void DeviceStateService::SendListPresets(Socket* socket)
{
    ListPresets request;
    request.SetParameter("command", "presets");
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void DeviceStateService::SendListPresetsReply(Socket* socket)
{
    ListPresets reply;
    if (_engine)
        _engine->SendMessage(socket, &reply, false);
}

void DeviceStateService::SendSetIPToAll(const SETIP_SETTINGS& settings)
{
    SendSetIP(nullptr, settings);
}

void DeviceStateService::SendSetIP(Socket* socket, const SETIP_SETTINGS& settings)
{
    SetIP request;
    WriteSetIPSettings(settings, request, false);
    if (_engine)
        _engine->SendMessage(socket, &request, true);
}

void DeviceStateService::SendSetIPReply(Socket* socket, const SETIP_SETTINGS& settings)
{
    SetIP reply;
    WriteSetIPSettings(settings, reply, true);
    if (_engine)
        _engine->SendMessageToSource(socket, &reply, false);
}

} // namespace Quintrel
