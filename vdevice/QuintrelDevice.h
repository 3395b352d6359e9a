#pragma once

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
class IDevice;
class IDiscoveryService;
class IFileTransferService;
class IQuintrelDriver;
class ObjectParamContainer;
class IStorage;
class Timer;
enum class DeviceNetState : int;
} // namespace Quintrel

namespace Json {
class Value;
}

class FirmwarePackage;

// The virtual device: one emulated device served through the engine, and a
// console controller of the devices it discovers. The console thread runs
// start-up, the commands and shutdown; one engine thread runs the engine's
// loop and every callback registered here. What both threads touch is kept
// under _stateMutex, and store access from the console is posted to the
// engine's thread.
class QuintrelDevice : public Quintrel::IDeviceState, public QuintrelLoggable {
public:
    using Words = std::vector<std::string>;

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
    // A port's digits alone, 1 to 65535; 0 (the refusal logged) for any
    // other text.
    uint16_t ParsePort(const std::string& text);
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
    bool HandleSettingLine(const std::string& first, const Words& words);
    // False for a key that is not shown.
    bool GetSetting(int id, std::vector<std::string>& values);

    // IDeviceState.
    std::string GetStateText() override;
    std::string GetPresetPath() override;
    bool SetIP(const std::string& ip, const std::string& subnetmask, const std::string& gateway,
               const std::string& mac, const bool& dhcp) override;
    bool EnterFirmwareUpdateMode(std::string& error, std::string arguments) override;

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

    // Firmware.
    void StartFirmwareUpdate(const FirmwarePackage& package);
    void SendNextFirmwareFile(const std::shared_ptr<Quintrel::IDevice>& device);

    static const std::vector<std::string>& HelpLines();

    // Printing of protocol events (ConsoleEvents.cpp). A per-device reply
    // line: the code (ending in a blank), the device's name at the moment of
    // printing, the word in brackets with a blank on each side, the text.
    void PrintDeviceReply(const std::string& code, const std::weak_ptr<Quintrel::IDevice>& device,
                          const std::string& word, const std::string& text);
    // The same for a reply of values: a line for each object and container,
    // broken where the console breaks it (only the values are escaped).
    void PrintDeviceReply(const std::string& code, const std::weak_ptr<Quintrel::IDevice>& device,
                          const std::string& word, const Quintrel::ObjectParamContainer& values);
    static std::string DeviceName(const std::weak_ptr<Quintrel::IDevice>& device);
    // The values of a poll reply: strings as text, numbers in the default
    // double format, other kinds empty; separated by ",".
    static std::string PollValuesText(const Json::Value& values);
    static std::string DeviceTableHeader();
    // One row of "list devices" / "list connections": starts with a carriage
    // return, ends with a line break.
    static std::string DeviceTableRow(uint64_t number, Quintrel::IDevice& device);
    static std::string ConnectionTableRow(uint64_t number, Quintrel::IDevice& device);
    // Test access.
    uint64_t MeterTimeout() const { return _meterTimeout; }
    std::vector<std::string> ListenAddresses();
    Quintrel::IStorage* Storage() const { return _storage; }
    const std::string& Mode() const { return _mode; }
    bool DiscoSend() const { return _discoSend; }
    uint64_t BlockSize() const { return _blockSize; }
    const std::string& StorageRootPath() const { return _storageRootPath; }

private:
    using Handler = void (QuintrelDevice::*)(const Words&);
    // The console's commands (ConsoleCommandTable.cpp): a word no row has
    // finds the row of the settings.
    struct ConsoleCommand;
    static const std::vector<ConsoleCommand>& ConsoleCommandTable();
    static const ConsoleCommand& FindConsoleCommand(const std::string& word);
    void PrintUsage(const ConsoleCommand& command);
    void CmdSetting(const Words& w);
    // The "qntldev.conf" keys (DeviceSettings.cpp).
    struct SettingKey;
    struct SettingRange;
    struct SettingValue;
    static const std::vector<SettingKey>& SettingTable();
    // Null without an engine, or before the engine made them.
    Quintrel::IDiscoveryService* Discovery() const;
    Quintrel::IFileTransferService* FileTransfer() const;
    void RefreshListenAddresses();
    // True when one of the listen addresses is the listener's.
    bool ListensOn(const std::string& text);
    // Why a listener opened no socket, in words.
    std::string ListenerNotOpenReason(const std::string& text, bool added);
    void StopEngine();
    // Runs the job on the engine's thread and waits, or at once when no
    // engine thread runs.
    void RunOnEngine(const std::function<void()>& job);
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
    std::shared_ptr<Quintrel::IDevice> FindDevice(const std::string& name);
    bool SendLineToDevice(const std::string& name, const std::string& line);
    std::string MeterFilePath(const std::string& file) const;

    // Console commands.
    void CmdAdd(const Words& w);
    void CmdRemove(const Words& w);
    void CmdHelp(const Words& w);
    void CmdVersion(const Words& w);
    void CmdHexfloat(const Words& w);
    void CmdSha256(const Words& w);
    void CmdList(const Words& w);
    void CmdRestart(const Words& w);
    void CmdReset(const Words& w);
    void CmdSendRaw(const Words& w);
    void CmdGet(const Words& w);
    void CmdSet(const Words& w);
    void CmdSubscribe(const Words& w);
    void CmdUnsubscribe(const Words& w);
    void CmdExec(const Words& w);
    void CmdStoreLogEvent(const Words& w);
    void CmdUpdate(const Words& w);

    // Remote console commands (ConsoleRemoteCommands.cpp) and the printers
    // they and start-up install (ConsoleEvents.cpp).
    enum class ContainerReply { Get, Set, Subscribe, Unsubscribe };
    void RegisterEventPrinters();
    void OnDeviceState(const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::DeviceNetState state);
    void InstallConnectedPrinters(const std::shared_ptr<Quintrel::IDevice>& device);
    void InstallContainerPrinter(const std::shared_ptr<Quintrel::IDevice>& device, ContainerReply reply);
    void InstallEventPrinters(const std::shared_ptr<Quintrel::IDevice>& device);
    void InstallUnsubscribeEventPrinter(const std::shared_ptr<Quintrel::IDevice>& device);
    void InstallPollPrinters(const std::shared_ptr<Quintrel::IDevice>& device, bool subscribe);
    void InstallUnsubscribePollPrinter(const std::shared_ptr<Quintrel::IDevice>& device);
    void InstallLogPrinters(const std::shared_ptr<Quintrel::IDevice>& device, bool subscribe);
    void InstallExecPrinter(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& form);
    // The one repeat of remote get, set and poll: a later command replaces
    // the running task and its count.
    void StartRepeat(const char* timerName, uint64_t interval, uint64_t count, std::function<void()> task);
    void RepeatCountStep(uint64_t generation);
    // The local halves of get and set: one store access on the engine's
    // thread, its result printed; the remote halves: the reply printer, then
    // the request, repeated at the rate and count words when given.
    void SendSubscription(const Words& w, bool subscribe);
    void RunLocalValue(const char* operation, const std::string& path, std::string& value,
                       const std::function<int(Quintrel::IStorage&, std::string&)>& access);
    void StartRemoteValue(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& deviceWord,
                          ContainerReply reply, const char* timerName, const std::string* rateWord,
                          const std::string* countWord, std::function<void()> task);
    void CmdSendDisco(const Words& w);
    void CmdIdentify(const Words& w);
    void CmdLocate(const Words& w);
    void CmdReboot(const Words& w);
    void CmdSetIP(const Words& w);
    void CmdAuthenticate(const Words& w);
    void CmdSetVerificationCode(const Words& w);
    void CmdStartTLS(const Words& w);
    void CmdGetDeviceState(const Words& w);
    // The named device, or none after saying that no device has that name.
    std::shared_ptr<Quintrel::IDevice> DeviceOrSay(const std::string& name);
    // A request to the named device, then the console's word that it went.
    void SendToDevice(const std::string& name, const std::string& word,
                      const std::function<void(const std::shared_ptr<Quintrel::IDevice>&)>& send);
    void CmdSubscribeEvent(const Words& w);
    void CmdUnsubscribeEvent(const Words& w);
    void CmdSubscribePoll(const Words& w);
    void CmdUnsubscribePoll(const Words& w);
    void CmdPoll(const Words& w);
    void CmdSubLog(const Words& w);
    void CmdUnsubLog(const Words& w);
    void CmdSendLogHistory(const Words& w);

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
    uint64_t _repeatCount = 0;
    uint64_t _repeatInterval = 1000;
    uint64_t _eventSeqNo = 0;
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
    std::map<std::string, std::map<std::string, std::string>> _firmwareQueue;
    std::map<std::string, std::vector<std::string>> _meters;
    std::unique_ptr<FirmwarePackage> _firmwarePackage;
    std::string _firmwareVersion;
    Quintrel::IQuintrelDriver* _engine = nullptr;
    Quintrel::IStorage* _storage = nullptr;
    Quintrel::Timer* _meterTimer = nullptr;
    // The repeat of remote get, set and poll: the console starts it, the
    // engine's thread counts it down.
    std::mutex _repeatMutex;
    Quintrel::Timer* _repeatTimer = nullptr;
    uint64_t _repeatGeneration = 0;
    std::string _configPath = "qntldev.conf";
    // "<file>:<line>" while a line of a configuration file is applied.
    std::string _settingPlace;
    std::mutex _stateMutex;
    int32_t _appError = 0;
    void SetAppError(int32_t e) { _appError = e; }

    // Files, folders and firmware upload (ConsoleFileCommands.cpp).
private:
    void CmdCd(const Words& w);
    void CmdLs(const Words& w);
    void CmdRls(const Words& w);
    void CmdMkdir(const Words& w);
    void CmdRmdir(const Words& w);
    void CmdDeleteFile(const Words& w);
    void CmdListFiles(const Words& w);
    void CmdFreeSpace(const Words& w);
    void CmdGetFile(const Words& w);
    void CmdPutFile(const Words& w);
    void CmdCancelPutFile(const Words& w);
    void CmdReceiveFiles(const Words& w);
    void CmdSendFiles(const Words& w);
    void CmdSendFwUpdate(const Words& w);
    void ListFolder(const Words& w, bool recursive);
    // The device of a one-path request; logged when none.
    std::shared_ptr<Quintrel::IDevice> FileRequestDevice(const Words& w);
    void TransferFiles(const Words& w, bool upload);
    // The printers of the file transfer service that start-up installs.
    void RegisterFileTransferPrinters();
    // The local tree: a console path against the engine's current folder.
    std::string ResolveTreePath(const std::string& path);
    // Ends a device's firmware sequence after a failed upload: without every
    // file in place the device must not be told to update.
    void StopFirmwareSequence(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& file,
                              const std::string& error);
    bool PutFirmwareFile(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& local,
                         const std::string& remote, bool first);
    uint64_t _firmwareBlockSize = 65536;
};
