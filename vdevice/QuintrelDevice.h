#pragma once

#include "IConsoleDevice.h"

#include "discovery/IDiscoveryService.h"
#include "engine/ReturnRoutes.h"
#include "services/IDeviceState.h"
#include "messages/QuintrelLoggable.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quintrel {
class IDiscoveryService;
class IFileTransferService;
class IQuintrelDriver;
class IStorage;
class Timer;
} // namespace Quintrel

class DeviceConsole;

// The virtual device: one emulated device served through the engine, and a
// console controller of the devices it discovers (DeviceConsole, which it
// owns and which sees it only as an IConsoleDevice). The console thread runs
// start-up, the commands and shutdown; one engine thread runs the engine's
// loop and every callback registered here. What both threads touch is kept
// under _stateMutex, and store access from the console is posted to the
// engine's thread.
class QuintrelDevice : public Quintrel::IDeviceState, public IConsoleDevice, public QuintrelLoggable {
public:
    using Words = IConsoleDevice::Words;

    QuintrelDevice();
    ~QuintrelDevice() override;

    // Start-up; the configuration file is read from the working folder
    // unless SetConfigPath named another one. False: do not run the console.
    bool Init();
    // The program's exit code: 2 when the start-up failed, else 0.
    int32_t GetAppError() const { return _appError; }
    void RunConsole(std::istream& in);
    bool DispatchCommand(const Words& words);
    void Stop();
    bool AddListenerFromText(const std::string& text);
    // A listener text in its parts: "ALL", an IPv4 address, an IPv6 one in
    // brackets, a MAC address or an adapter's name; a colon; a port from 1
    // to 65535.
    struct ListenerParts {
        enum Kind { All, Address, Mac, Name };
        Kind kind = Name;
        std::string address;
        uint16_t port = 0;
    };
    // False, with what a listener takes in `takes`, for any other text.
    static bool ReadListenerText(const std::string& text, ListenerParts& parts, std::string& takes);

    // Settings.
    void SetConfigPath(std::string path) { _configPath = std::move(path); }
    // False when the file is there but cannot be read; no file leaves the
    // defaults. A line that is not taken is skipped with a warning.
    bool ReadConfigFile();
    bool ReadConfigFile(const std::string& path);
    // The lines of a configuration as the file holds them; `path` names
    // the file in the warnings. True when every line was taken.
    bool ReadConfig(std::istream& in, const std::string& path);
    // A key's id is its place in the table of keys, from 1; 0: no key.
    static int LookupSettingKey(const std::string& key);
    // Every "qntldev.conf" key, in the order of the table.
    static std::vector<std::string> SettingKeyNames();
    // What the key's value must be, as its refusal says: "a whole number
    // from 1 to 65535", "one of device or controller"; "a text" for a key
    // whose reader takes any text.
    static std::string SettingTakes(int id);
    // 0 when the value was taken, 1 when refused (the reason reported).
    int ApplySetting(int id, const std::string& value);
    // The one form of a refused value: the key, the text as written, what
    // the key takes and what serves instead, and the file's line while a
    // file is read.
    void RefuseSetting(int id, const std::string& text, const std::string& takes);
    // False for a key that is not shown.
    bool GetSetting(int id, std::vector<std::string>& values);

    // IDeviceState.
    std::string GetStateText() override;
    std::string GetPresetPath() override;
    bool SetIP(const std::string& ip, const std::string& subnetmask, const std::string& gateway,
               const std::string& mac, const bool& dhcp) override;
    bool EnterFirmwareUpdateMode(std::string& error, std::string arguments) override;

    // IConsoleDevice.
    Quintrel::IQuintrelDriver* Engine() const override { return _engine; }
    Quintrel::IStorage* Storage() const override { return _storage; }
    void RunOnEngine(const std::function<void()>& job) override;
    bool Restart() override;
    uint16_t ParsePort(const std::string& text) override;
    void RefreshListenAddresses() override;
    bool HandleSettingLine(const std::string& first, const Words& words) override;
    uint64_t BlockSize() const override { return _blockSize; }
    std::string VerificationCode() override;
    std::string SendDiscoAddress() const override { return _sendDiscoAddress; }
    std::string FirmwarePackagePath() const override;

    // Exec handlers and the line handler.
    bool HandleExecMap(const std::string& path, const std::string& command,
                       const std::map<std::string, std::string>& args, std::string& result);
    bool HandleExecList(const std::string& path, const std::string& command, const std::vector<std::string>& args,
                        std::string& result);
    bool HandleExecText(const std::string& path, const std::string& command, const std::string& args,
                        std::string& result);
    bool HandleDisconnect(void* source, const std::string& command);
    bool AnswerUnhandledLine(std::string& line);
    bool IsResetLevelValid(const std::string& path, const std::string& level);

    // Meters.
    int LoadMeters(const std::string& value);
    void SetMeterTimeout(const std::string& value);
    void StartMeterTimer();
    void StepMeters();

    // Test access.
    uint64_t MeterTimeout() const { return _meterTimeout; }
    std::vector<std::string> ListenAddresses();
    const std::string& Mode() const { return _mode; }
    bool DiscoSend() const { return _discoSend; }
    const std::string& StorageRootPath() const { return _storageRootPath; }

private:
    // The "qntldev.conf" keys (DeviceSettings.cpp).
    struct SettingKey;
    struct SettingRange;
    struct SettingValue;
    static const std::vector<SettingKey>& SettingTable();
    // Null without an engine, or before the engine made them.
    Quintrel::IDiscoveryService* Discovery() const;
    Quintrel::IFileTransferService* FileTransfer() const;
    // True when one of the listen addresses is the listener's.
    bool ListensOn(const std::string& text);
    // Why a listener opened no socket, in words.
    std::string ListenerNotOpenReason(const std::string& text, bool added);
    void StopEngine();
    void RegisterCallbacks();
    void ApplyServiceSettings();
    void ApplyStorageRootPath();
    // The steps of Init after the configuration file.
    void ApplyCryptoSettings();
    // The model from the descriptor file, with the meters and the device
    // attributes of the configuration file; false when it cannot be made.
    bool CreateModel();
    void RemoveUnfinishedPresets();
    void ApplyFileTransferSettings();
    void RegisterExecCallbacks();
    // False when no configured listener opens a socket.
    bool OpenListeners();
    // The folder preset paths are taken relative to.
    std::string PresetBaseFolder() const { return _deviceRoot.empty() ? std::string(".") : _deviceRoot; }
    std::string MeterFilePath(const std::string& file) const;

    std::shared_ptr<std::thread> _engineThread;
    bool _dumpTraffic = false;
    bool _discoReply = true;
    bool _discoSend = false;
    bool _broadcast = true;
    bool _subnetBroadcast = false;
    bool _broadcastUdp = true;
    bool _localhostBroadcast = true;
    bool _subnetUdp = true;
    bool _ipv6 = false;
    uint64_t _meterTimeout = 1000;
    uint64_t _meterIndex = 0;
    uint64_t _discoInterval = 20000;
    uint64_t _keepaliveDiscoInterval = 10000;
    uint64_t _blockSize = 65536;
    uint64_t _replyTimeout = 0;
    uint64_t _lockstepTimeout = 0;
    uint64_t _tlsLevel = 0;
    uint64_t _maxQueueDepth = 0;
    uint64_t _maxReturnRoutes = Quintrel::ReturnRoutes::DefaultLimit;
    uint64_t _returnRouteTimeout = Quintrel::ReturnRoutes::DefaultTimeoutMs;
    uint64_t _maxRepliesPerDatagram = Quintrel::IDiscoveryService::DefaultMaxRepliesPerDatagram;
    uint64_t _udpReplyBytesPerSecond = Quintrel::IDiscoveryService::DefaultUdpReplyBytesPerSecond;
    uint64_t _udpReplyBurstBytes = Quintrel::IDiscoveryService::DefaultUdpReplyBurstBytes;
    Quintrel::PeerProofFailures::Limits _peerProofLimits;
    // Devices whose certificate is not verified get this side's proofs only
    // when they show the certificate their GUID showed on first contact.
    bool _tlsPinPeers = true;
    uint64_t _transferCount = 100;
    uint64_t _transferInterval = 250;
    std::string _commonConfigPath;
    std::string _descriptorFile = "Descriptor.json";
    std::string _deviceRoot;
    std::string _discoReplyPort = "4197";
    std::string _firmwarePath = "Firmware";
    std::string _firmwareFile = "JSON.txt";
    std::string _logPath;
    std::string _logPrefix = "qntldev";
    std::string _logSuffix = "log";
    std::string _mode = "device";
    std::string _sendDiscoAddress;
    std::string _sendDiscoAttempts = "5";
    std::string _sendDiscoInterval = "60000";
    std::string _tlsCertFile;
    std::string _tlsDhFile;
    std::string _tlsKeyFile;
    std::string _certPem;
    std::string _keyPem;
    std::string _dhPem;
    std::string _verificationCode;
    std::string _deviceState = "Running";
    std::string _presetInfo1;
    std::string _presetInfo2;
    // Kept for the file transfer service, which is handed it when it exists.
    std::string _storageRootPath;
    bool _storageRootPathSet = false;
    // Store writes asked for before the store existed (device attributes in
    // the configuration file), made once it exists.
    std::vector<std::pair<int, std::string>> _pendingStoreSettings;
    std::vector<std::string> _configuredListeners;
    std::vector<std::string> _listenAddresses;
    std::map<std::string, std::vector<std::string>> _meters;
    Quintrel::IQuintrelDriver* _engine = nullptr;
    Quintrel::IStorage* _storage = nullptr;
    Quintrel::Timer* _meterTimer = nullptr;
    std::string _configPath = "qntldev.conf";
    // "<file>:<line>" while a line of a configuration file is applied.
    std::string _settingPlace;
    std::mutex _stateMutex;
    int32_t _appError = 0;
    void SetAppError(int32_t e) { _appError = e; }

    // Made last: it reaches the device's members through its face.
    std::unique_ptr<DeviceConsole> _console;
};
