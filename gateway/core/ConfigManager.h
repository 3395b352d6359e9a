#pragma once

#include "core/ConfigRecords.h"
#include "core/GatewayExport.h"

#include "messages/SettingText.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quintrel {
class IStorage;
}

// Every gateway setting is a text at a path of the host's device model
// (under "/gateway/" and "/configuration/device/"); this is the one object
// through which the library and its host read and write them. Each access
// goes to the store at the time of the call, always with the format
// "variant"; only the registration flag is kept.
//
// Readings: every setting is a JSON text in the model, read whole (the
// readers of messages/SettingText.h): a flag is "true" or "false", a number
// its decimal digits alone within its range. A value of another JSON kind (a
// number where a text is kept), or a text the setting does not take, is
// refused in one form, "Setting <path> '<text as written>' is refused: <what
// it takes>; <what serves>", at WARNING where a default serves and at
// CRITICAL where the setting's part does not start. Every getter and setter
// reports failure by its result and the log, never by an exception
// (GetTempLocation aside).
//
// The values of credentials (settings whose last word is "password",
// "sasprimarykey" or "sastoken", and "/gateway/crypto/publickey") never
// reach the log.
//
// Thread contract: no lock of its own; any thread may call it, and
// concurrent accesses rely on the store's guarding. The store is set with
// Init at start-up, before other threads use it.
class QCVGTWY_API ConfigManager {
public:
    // The one instance, made on first call (thread-safe).
    static ConfigManager* GetInstance();

    // Takes the store (not owned) and reads the registration status; the
    // result is that reading's.
    bool Init(Quintrel::IStorage* storage);
    // Forgets the store; later accesses fail.
    void DeInit();
    Quintrel::IStorage* getStorage() const { return _storage.load(); }

    // The two primitives, for the paths of other parts and of the host.
    bool GetValueFromStorage(const std::string& path, std::string& value);
    bool SetValueToStorage(const std::string& path, const std::string& value, bool accessCheck);
    // A connection setting (see SetSystemID), made when missing.
    bool SetConnectionSetting(const std::string& path, const std::string& value, std::string* failed = nullptr);

    bool GetSystemID(std::string& value);
    bool GetTenantID(std::string& value);
    bool GetProviderName(std::string& value);
    bool GetRegistrationHost(std::string& value);
    bool GetWebServerPort(std::string& value);
    // The connection settings that registration writes and unregistration
    // clears. An entry the model lacks is made (a text setting) through the
    // store's own add operation, so that a model written before the
    // settings existed still registers. `failed`, when given and still
    // empty, receives the path of the first write that did not go through.
    bool SetSystemID(const std::string& value, std::string* failed = nullptr);
    bool SetTenantID(const std::string& value, std::string* failed = nullptr);
    bool SetProviderName(const std::string& value, std::string* failed = nullptr);
    // Empty when absent.
    std::string GetGatewayGuid();
    std::string GetGatewayVersion();

    // What the model holds at a path: nothing, a JSON text (in `text`), or
    // a value of another kind where every gateway setting is a text (its
    // JSON in `text`).
    enum class Held { Absent, Text, Other };
    Held ReadSettingText(const std::string& path, std::string& text);

    // The setting's decimal number (digits only) when it lies in its range:
    // true. Absent or empty: true, with the fallback. Refused: false, with
    // the fallback and the refusal's text in `refusal`, whose last part is
    // `serves` ("<fallback> serves" when empty).
    bool ReadNumberSetting(const NumberSetting& setting, std::uint64_t& value, std::string& refusal,
                           const std::string& serves = {});
    // The same, a refusal logged at WARNING.
    std::uint64_t GetNumberSetting(const NumberSetting& setting);
    // "true" or "false"; absent or empty: the fallback. Refused as the
    // numbers are.
    bool ReadFlagSetting(const std::string& path, bool fallback, bool& value, std::string& refusal,
                         const std::string& serves = {});
    // The text of a refusal, in its one form.
    static std::string RefusedSettingText(const std::string& path, const std::string& text, const std::string& takes,
                                          const std::string& serves);
    // What a number setting takes, with the note of a value that is no JSON
    // text.
    static std::string SettingTakes(const NumberSetting& setting, Held held);
    // The words "/gateway/log/loglevel" takes.
    static const Quintrel::WordRule& LogLevelWords();
    static constexpr const char* DefaultLogLevel = "info";

    // The bytes of a block of a device file transfer; 0 (the engine's)
    // when absent or empty, or refused (logged).
    uint64_t GetBlockSize();
    static inline const NumberSetting BlockSize{"/gateway/filedownload/blocksize", 0, 512, 268435456,
                                                Quintrel::SettingUnit::Bytes};
    // The lockstep time-out towards the devices, in milliseconds: false
    // when absent, empty or refused (logged), and `timeout` is then kept.
    bool GetDeviceTimeout(uint64_t& timeout);
    static inline const NumberSetting DeviceTimeout{"/gateway/quintrel/devicetimeout", 5000, 5000, 60000,
                                                    Quintrel::SettingUnit::Milliseconds};

    bool IsDumpTraffic();
    bool IsCloudTrafficDump();
    bool IsAzureWebsocketEnabled();
    // Stores "1" or "0".
    bool SetCloudTrafficDump(bool enabled);

    // Every field is tried even after one failed; true when all succeeded.
    bool GetAzureServiceBusInfo(AzureServiceBusInfo& info);
    bool GetAzureEventHubInfo(AzureEventHubInfo& info);
    bool GetRMQReceiverInfo(RMQReceiverInfo& info);
    bool GetRMQSenderInfo(RMQSenderInfo& info);
    bool SetAzureServiceBusInfo(const AzureServiceBusInfo& info, std::string* failed = nullptr);
    bool SetAzureEventHubInfo(const AzureEventHubInfo& info, std::string* failed = nullptr);
    bool SetRMQReceiverInfo(const RMQReceiverInfo& info, std::string* failed = nullptr);
    bool SetRMQSenderInfo(const RMQSenderInfo& info, std::string* failed = nullptr);

    // The public key first; when the algorithm fails the key is emptied.
    bool GetSignatureInfo(SignatureInfo& info);
    bool SetSignatureInfo(SignatureInfo& info, std::string* failed = nullptr);

    // The following stop at the first failure (a setting absent, or a
    // number refused at CRITICAL); the fields read before it stay filled.
    // The log's file limits, its level and syslog switch are the exception:
    // a refused one is replaced by its default, the refusal kept in
    // `refusals`.
    // `refusals` receives the refusals of the values replaced by their
    // defaults, for the log once it is open; without it they are logged at
    // once.
    bool GetLogConfig(LogConfig& config, std::vector<std::string>* refusals = nullptr);
    bool GetEventLogConfig(EventLogConfig& config);
    bool GetFileDownloadConfig(FileDownloadConfig& config);
    bool GetPollConfig(PollConfig& config);
    bool GetNetworkInterfaceInfo(NetworkInterfaceInfo& info);

    // Bounds on packages: the bytes of one download, the bytes one package
    // unpacks to, and those bytes per byte of its zip file.
    static inline const std::string MaxDownloadSizePath = "/gateway/package/maxdownloadsize";
    static inline const std::string MaxExtractSizePath = "/gateway/package/maxextractsize";
    static inline const std::string MaxExtractRatioPath = "/gateway/package/maxextractratio";
    static constexpr std::uint64_t DefaultMaxDownloadSize = 512ull << 20;
    static constexpr std::uint64_t DefaultMaxExtractSize = 1ull << 30;
    static constexpr std::uint64_t DefaultMaxExtractRatio = 1000;
    static inline const NumberSetting MaxDownloadSize{MaxDownloadSizePath, DefaultMaxDownloadSize, 1, 1ull << 40,
                                                          Quintrel::SettingUnit::Bytes};
    static inline const NumberSetting MaxExtractSize{MaxExtractSizePath, DefaultMaxExtractSize, 1, 1ull << 40,
                                                         Quintrel::SettingUnit::Bytes};
    static inline const NumberSetting MaxExtractRatio{MaxExtractRatioPath, DefaultMaxExtractRatio, 1, 1000000};

    // The gateway log's and the service's event logs' files: fewer than one
    // file, or files smaller than a kilobyte, would start a new file for
    // (nearly) every line. A refused number is replaced by its default, and
    // the WARNING text of each one refused is added to `refusals`.
    static constexpr int32_t DefaultMaxLogFiles = 5;
    static constexpr int32_t DefaultMaxLogFileSize = 1048576;
    static constexpr int32_t MinLogFileSize = 1024;
    static inline const NumberSetting MaxLogFiles{"/gateway/log/maxlogfiles", DefaultMaxLogFiles, 1, 2147483647};
    static inline const NumberSetting MaxLogFileSize{"/gateway/log/maxlogfilesize", DefaultMaxLogFileSize,
                                                     MinLogFileSize, 2147483647, Quintrel::SettingUnit::Bytes};
    // The two texts read against those two settings.
    static void ReadLogFileLimits(const std::string& filesText, const std::string& sizeText, int32_t& files,
                                  int32_t& size, std::vector<std::string>& refusals);

    bool IsGatewayRegistered() const { return _registered.load(); }
    // The flag in memory only; nothing is written.
    void SetGatewayRegistered(bool registered) { _registered.store(registered); }

    // "/gateway/datapath"; empty when absent.
    std::filesystem::path GetProgramDataLocation();
    // The system's temporary folder; raises std::filesystem::filesystem_error
    // when it is missing or no folder.
    std::filesystem::path GetTempLocation();

    static std::string GetAppName() { return "qcvgtwy"; }
    // Paths in the model of a remote device.
    static std::string GetDeviceDescriptorPath() { return "/configuration/device/descriptorlocation"; }
    static std::string GetDeviceExclusionsPath() { return "/configuration/device/exclusions"; }

    // True for the paths whose values are credentials.
    static bool IsSecretPath(const std::string& path);

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

private:
    ConfigManager() = default;
    ~ConfigManager() = default;

    bool UpdateRegistrationStatus();
    // The boolean settings: false, with a CRITICAL line, when unreadable,
    // and with a WARNING when refused.
    bool ReadFlag(const std::string& path);
    // Reads a setting; on failure logs the primitive's line and then
    // `missing` at CRITICAL.
    bool ReadSetting(const std::string& path, std::string& value, const char* missing);

    // Settings read on every request or send (the gateway id, the number
    // settings): the last good read is kept with the store and its change
    // count it was made at, and read again once the store has taken any
    // change. A store that counts no changes is read every time.
    struct Kept {
        const Quintrel::IStorage* storage = nullptr;
        std::uint64_t changes = 0;
        std::string text;
        std::uint64_t number = 0;
        // The number's rule: its fallback and its range.
        std::uint64_t fallback = 0;
        std::uint64_t min = 0;
        std::uint64_t max = 0;
        Quintrel::SettingUnit unit = Quintrel::SettingUnit::None;
    };
    // The store's count before a read, or none when nothing may be kept.
    static std::optional<std::uint64_t> ChangesOf(Quintrel::IStorage* storage);
    bool FindKept(std::map<std::string, Kept, std::less<>>& kept, const std::string& path, Kept& found);
    void Keep(std::map<std::string, Kept, std::less<>>& kept, const std::string& path, Kept entry);
    void ForgetKept();

    std::atomic<bool> _registered{false};
    std::atomic<Quintrel::IStorage*> _storage{nullptr};
    std::mutex _keptLock;
    std::map<std::string, Kept, std::less<>> _keptTexts;
    std::map<std::string, Kept, std::less<>> _keptNumbers;
};
