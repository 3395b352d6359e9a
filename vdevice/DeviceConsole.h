#pragma once

#include "IConsoleDevice.h"

#include "messages/QuintrelLoggable.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quintrel {
class IDevice;
class IDiscoveryService;
class IQuintrelDriver;
class IFileTransferService;
class ObjectParamContainer;
class IStorage;
class Timer;
enum class DeviceNetState : int;
} // namespace Quintrel

namespace Json {
class Value;
}

class FirmwarePackage;

// The console of the virtual device: its commands, one table of words
// (ConsoleCommandTable.cpp), and the printers of the protocol events and
// replies they ask for. It reaches the device only through IConsoleDevice.
// The commands run on the console's thread; the printers run on the
// engine's thread. What both touch (the repeat, the firmware sequences) is
// kept under the console's own locks.
class DeviceConsole : public QuintrelLoggable {
public:
    using Words = IConsoleDevice::Words;

    explicit DeviceConsole(IConsoleDevice& device);
    ~DeviceConsole();
    DeviceConsole(const DeviceConsole&) = delete;
    DeviceConsole& operator=(const DeviceConsole&) = delete;

    // Reads lines until the input ends or a line ends the console.
    void Run(std::istream& in);
    // False: the words end the console.
    bool Dispatch(const Words& words);

    // The printers start-up installs: the device list's callbacks and the
    // file transfer service's.
    void RegisterEventPrinters();
    void RegisterFileTransferPrinters();
    // The engine is gone and its timers with it: nothing may use them.
    void ForgetTimers();

    static const std::vector<std::string>& HelpLines();
    static std::string DeviceName(const std::weak_ptr<Quintrel::IDevice>& device);
    // The values of a poll reply: strings as text, numbers in the default
    // double format, other kinds empty; separated by ",".
    static std::string PollValuesText(const Json::Value& values);
    static std::string DeviceTableHeader();
    // One row of "list devices" / "list connections": starts with a carriage
    // return, ends with a line break.
    static std::string DeviceTableRow(uint64_t number, Quintrel::IDevice& device);
    static std::string ConnectionTableRow(uint64_t number, Quintrel::IDevice& device);

private:
    using Handler = void (DeviceConsole::*)(const Words&);
    // A word no row has finds the row of the settings.
    struct ConsoleCommand;
    static const std::vector<ConsoleCommand>& ConsoleCommandTable();
    static const ConsoleCommand& FindConsoleCommand(const std::string& word);
    void PrintUsage(const ConsoleCommand& command);

    // Null without an engine, or before the engine made them.
    Quintrel::IQuintrelDriver* Engine() const { return _device.Engine(); }
    Quintrel::IStorage* Storage() const { return _device.Storage(); }
    Quintrel::IDiscoveryService* Discovery() const;
    Quintrel::IFileTransferService* FileTransfer() const;
    std::shared_ptr<Quintrel::IDevice> FindDevice(const std::string& name);

    // Printing of protocol events (ConsoleEvents.cpp). A per-device reply
    // line: the code (ending in a blank), the device's name at the moment of
    // printing, the word in brackets with a blank on each side, the text.
    void PrintDeviceReply(const std::string& code, const std::weak_ptr<Quintrel::IDevice>& device,
                          const std::string& word, const std::string& text);
    // The same for a reply of values: a line for each object and container,
    // broken where the console breaks it (only the values are escaped).
    void PrintDeviceReply(const std::string& code, const std::weak_ptr<Quintrel::IDevice>& device,
                          const std::string& word, const Quintrel::ObjectParamContainer& values);

    // Local console commands (ConsoleCommands.cpp).
    void CmdSetting(const Words& w);
    void CmdAdd(const Words& w);
    void CmdRemove(const Words& w);
    void CmdHelp(const Words& w);
    void CmdVersion(const Words& w);
    void CmdHexfloat(const Words& w);
    void CmdSha256(const Words& w);
    void CmdList(const Words& w);
    void CmdRestart(const Words& w);
    void CmdReset(const Words& w);
    void CmdStoreLogEvent(const Words& w);

    // Remote console commands (ConsoleRemoteCommands.cpp) and the printers
    // they and start-up install (ConsoleEvents.cpp).
    enum class ContainerReply { Get, Set, Subscribe, Unsubscribe };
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
    void CmdSendRaw(const Words& w);
    void CmdGet(const Words& w);
    void CmdSet(const Words& w);
    void CmdSubscribe(const Words& w);
    void CmdUnsubscribe(const Words& w);
    void CmdExec(const Words& w);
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

    // Files, folders and firmware upload (ConsoleFileCommands.cpp).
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
    void CmdUpdate(const Words& w);
    void ListFolder(const Words& w, bool recursive);
    // The device of a one-path request; logged when none.
    std::shared_ptr<Quintrel::IDevice> FileRequestDevice(const Words& w);
    void TransferFiles(const Words& w, bool upload);
    // The local tree: a console path against the engine's current folder.
    std::string ResolveTreePath(const std::string& path);
    void StartFirmwareUpdate(const FirmwarePackage& package);
    void SendNextFirmwareFile(const std::shared_ptr<Quintrel::IDevice>& device);
    // Ends a device's firmware sequence after a failed upload: without every
    // file in place the device must not be told to update.
    void StopFirmwareSequence(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& file,
                              const std::string& error);
    bool PutFirmwareFile(const std::shared_ptr<Quintrel::IDevice>& device, const std::string& local,
                         const std::string& remote, bool first);

    IConsoleDevice& _device;
    uint64_t _eventSeqNo = 0;
    // The repeat of remote get, set and poll: the console starts it, the
    // engine's thread counts it down.
    std::mutex _repeatMutex;
    Quintrel::Timer* _repeatTimer = nullptr;
    uint64_t _repeatGeneration = 0;
    uint64_t _repeatCount = 0;
    uint64_t _repeatInterval = 1000;
    // The firmware sequences: the console starts them, the completions of
    // their uploads move them on, on the engine's thread.
    std::mutex _firmwareMutex;
    std::map<std::string, std::map<std::string, std::string>> _firmwareQueue;
    std::unique_ptr<FirmwarePackage> _firmwarePackage;
    std::string _firmwareVersion;
    uint64_t _firmwareBlockSize = 65536;
};
