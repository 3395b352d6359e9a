#include "core/ConfigManager.h"

#include "core/ABSLoggable.h"

#include "device/StorePath.h"
#include "discovery/IStorage.h"
#include "messages/MaskSecretMembers.h"
#include "messages/NumberText.h"

#include <json/json.h>

#include <cctype>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace {

constexpr const char* Format = "variant";
constexpr const char* NoStorage = "Storage instance is not initialized";

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";
const std::string ProviderNamePath = "/gateway/connectioninfo/gatewaycommandstream/providername";
const std::string PublicKeyPath = "/gateway/crypto/publickey";
const std::string AlgorithmPath = "/gateway/crypto/algorithm";

// The pieces between commas, the empty ones included ("a,,b," has four).
std::vector<std::string_view> SplitAtCommas(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return pieces;
        start = comma + 1;
    }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One field of a settings record: the last word of its path and the member.
template <typename Record>
struct Field {
    const char* word;
    std::string Record::*member;
};

// The connection records, each in the order its fields are accessed (the
// order of their log lines).
const Field<RMQReceiverInfo> ReceiverFields[] = {
    {"hostname", &RMQReceiverInfo::hostname},
    {"password", &RMQReceiverInfo::password},
    {"username", &RMQReceiverInfo::username},
    {"virtualhostname", &RMQReceiverInfo::virtualhostname},
    {"queuename", &RMQReceiverInfo::queuename},
};
const Field<RMQSenderInfo> SenderFields[] = {
    {"hostname", &RMQSenderInfo::hostname},
    {"password", &RMQSenderInfo::password},
    {"username", &RMQSenderInfo::username},
    {"virtualhostname", &RMQSenderInfo::virtualhostname},
    {"eventroutingkey", &RMQSenderInfo::eventroutingkey},
    {"exchangename", &RMQSenderInfo::exchangename},
    {"exchangetype", &RMQSenderInfo::exchangetype},
};
const Field<AzureServiceBusInfo> ServiceBusFields[] = {
    {"servicebusnamespace", &AzureServiceBusInfo::servicebusnamespace},
    {"servicebusqueuename", &AzureServiceBusInfo::servicebusqueuename},
    {"sasprimarykey", &AzureServiceBusInfo::sasprimarykey},
    {"sasrulename", &AzureServiceBusInfo::sasrulename},
};
const Field<AzureEventHubInfo> EventHubFields[] = {
    {"eventhubname", &AzureEventHubInfo::eventhubname},
    {"eventhubnamespace", &AzureEventHubInfo::eventhubnamespace},
    {"publishername", &AzureEventHubInfo::publishername},
    {"sastoken", &AzureEventHubInfo::sastoken},
};

template <typename Record, size_t N>
bool ReadFields(ConfigManager& config, const std::string& prefix, const Field<Record> (&fields)[N], Record& record)
{
    bool all = true;
    for (const Field<Record>& field : fields)
        all = config.GetValueFromStorage(prefix + field.word, record.*field.member) && all;
    return all;
}

template <typename Record, size_t N>
bool WriteFields(ConfigManager& config, const std::string& prefix, const Field<Record> (&fields)[N],
                 const Record& record, std::string* failed)
{
    bool all = true;
    for (const Field<Record>& field : fields)
        all = config.SetConnectionSetting(prefix + field.word, record.*field.member, failed) && all;
    return all;
}

// Makes the entries of `path` that the store lacks: objects down to the
// last one, and the last a text setting.
void AddMissingEntries(Quintrel::IStorage& storage, const std::string& path)
{
    std::string parent = "/";
    size_t start = 1;
    while (start < path.size()) {
        const size_t slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = path.substr(start, last ? std::string::npos : slash - start);
        const std::string here = (parent == "/" ? "" : parent) + "/" + name;
        Json::Value existing;
        if (name.empty()) {
            // A doubled slash names no entry.
        } else if (!storage.GetAttributesForPath(here.c_str(), existing)) {
            storage.AddObjectToPath(parent.c_str(), name.c_str(),
                                    last ? R"({".kind":"param",".type":"string",".access":"rw",".value":""})"
                                         : R"({".kind":"obj"})");
        } else if (!last && existing[".kind"].asString() != "obj") {
            // Nothing is made inside a setting: the write then fails.
            return;
        }
        if (last)
            return;
        parent = here;
        start = slash + 1;
    }
}

void LogCritical(const std::string& text)
{
    ABSLoggable::GetInstance(ABS_CRITICAL) << text << "endabsl";
}

// A number of a group of settings that are read together; one refused
// stops the group (CRITICAL), and `serves` says what follows.
struct GroupNumber {
    NumberSetting setting;
    const char* missing; // logged when the setting cannot be read
    int32_t* out;
};

bool ReadGroupNumbers(ConfigManager& config, std::initializer_list<GroupNumber> numbers, const char* serves)
{
    for (const GroupNumber& number : numbers) {
        std::string text;
        if (config.ReadSettingText(number.setting.path, text) == ConfigManager::Held::Absent) {
            LogCritical(number.missing);
            return false;
        }
        std::uint64_t value = 0;
        std::string refusal;
        // An empty one is refused too: these have no default.
        NumberSetting setting = number.setting;
        setting.fallback = 0;
        if (!config.ReadNumberSetting(setting, value, refusal, serves) || text.empty()) {
            LogCritical(refusal.empty() ? ConfigManager::RefusedSettingText(setting.path, text,
                                                                            ConfigManager::SettingTakes(
                                                                                setting, ConfigManager::Held::Text),
                                                                            serves)
                                        : refusal);
            return false;
        }
        *number.out = static_cast<int32_t>(value);
    }
    return true;
}

} // namespace

ConfigManager* ConfigManager::GetInstance()
{
    static ConfigManager instance;
    return &instance;
}

void ConfigManager::ForgetKept()
{
    // Another store may take the place (and the address) of the last one.
    std::lock_guard<std::mutex> lock(_keptLock);
    _keptTexts.clear();
    _keptNumbers.clear();
}

bool ConfigManager::Init(Quintrel::IStorage* storage)
{
    _storage.store(storage);
    ForgetKept();
    if (storage == nullptr) {
        LogCritical(NoStorage);
        return false;
    }
    return UpdateRegistrationStatus();
}

void ConfigManager::DeInit()
{
    _storage.store(nullptr);
    ForgetKept();
}

bool ConfigManager::IsSecretPath(const std::string& path)
{
    const Quintrel::StorePath::Components words = Quintrel::StorePath::Split(path);
    if (words.empty())
        return false;
    std::string_view last = words.back();
    // "a/password/" ends in the component "." and still names "password".
    if (last == "." && words.size() > 1)
        last = words[words.size() - 2];
    for (const char* secret : {"password", "sasprimarykey", "sastoken"})
        if (EqualsIgnoringCase(last, secret))
            return true;
    const Quintrel::StorePath::Components key = Quintrel::StorePath::Split(PublicKeyPath);
    if (words.size() < key.size() || words.size() > key.size() + 1)
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (!EqualsIgnoringCase(words[i], key[i]))
            return false;
    return words.size() == key.size() || words.back() == ".";
}

bool ConfigManager::GetValueFromStorage(const std::string& path, std::string& value)
{
    Quintrel::IStorage* storage = _storage.load();
    if (storage == nullptr) {
        LogCritical(NoStorage);
        return false;
    }
    if (storage->GetValueForPath(path.c_str(), Format, value) == Quintrel::IStorage::PATH_OK)
        return true;
    ABSLoggable::GetInstance(ABS_DEBUG) << "Get Value failed for path : " << path << "endabsl";
    return false;
}

bool ConfigManager::SetValueToStorage(const std::string& path, const std::string& value, bool accessCheck)
{
    Quintrel::IStorage* storage = _storage.load();
    if (storage == nullptr) {
        LogCritical(NoStorage);
        return false;
    }
    if (storage->SetValueForPath(path.c_str(), Format, value.c_str(), accessCheck) == Quintrel::IStorage::PATH_OK)
        return true;
    auto record = ABSLoggable::GetInstance(ABS_DEBUG);
    record << "Set Value failed for path : " << path;
    if (!IsSecretPath(path) && !Quintrel::IsSecretParameterPath(path))
        record << " Value: " << value;
    record << "endabsl";
    return false;
}

bool ConfigManager::ReadSetting(const std::string& path, std::string& value, const char* missing)
{
    if (GetValueFromStorage(path, value))
        return true;
    LogCritical(missing);
    return false;
}

bool ConfigManager::ReadFlag(const std::string& path)
{
    std::string text;
    if (ReadSettingText(path, text) == Held::Absent) {
        LogCritical("config '" + path + "'not found");
        return false;
    }
    bool value = false;
    std::string refusal;
    if (!ReadFlagSetting(path, false, value, refusal))
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
    return value;
}

bool ConfigManager::GetSystemID(std::string& value)
{
    return GetValueFromStorage("/gateway/connectioninfo/systemid", value);
}

bool ConfigManager::GetTenantID(std::string& value)
{
    return GetValueFromStorage("/gateway/connectioninfo/tenantid", value);
}

bool ConfigManager::GetProviderName(std::string& value)
{
    return GetValueFromStorage(ProviderNamePath, value);
}

bool ConfigManager::GetRegistrationHost(std::string& value)
{
    return GetValueFromStorage("/gateway/registration/host", value);
}

bool ConfigManager::GetWebServerPort(std::string& value)
{
    return GetValueFromStorage("/gateway/connectioninfo/webendpointport", value);
}

bool ConfigManager::SetConnectionSetting(const std::string& path, const std::string& value, std::string* failed)
{
    Quintrel::IStorage* storage = _storage.load();
    if (storage != nullptr &&
        storage->VerifyPath(path.c_str(), Format) == Quintrel::IStorage::INVALID_PATH) {
        ABSLoggable::GetInstance(ABS_INFO) << "Adding the missing setting " << path << "endabsl";
        AddMissingEntries(*storage, path);
    }
    if (SetValueToStorage(path, value, false))
        return true;
    if (failed != nullptr && failed->empty())
        *failed = path;
    return false;
}

bool ConfigManager::SetSystemID(const std::string& value, std::string* failed)
{
    return SetConnectionSetting("/gateway/connectioninfo/systemid", value, failed);
}

bool ConfigManager::SetTenantID(const std::string& value, std::string* failed)
{
    return SetConnectionSetting("/gateway/connectioninfo/tenantid", value, failed);
}

bool ConfigManager::SetProviderName(const std::string& value, std::string* failed)
{
    return SetConnectionSetting(ProviderNamePath, value, failed);
}

std::optional<std::uint64_t> ConfigManager::ChangesOf(Quintrel::IStorage* storage)
{
    return storage != nullptr ? storage->ChangeCount() : std::nullopt;
}

bool ConfigManager::FindKept(std::map<std::string, Kept, std::less<>>& kept, const std::string& path, Kept& found)
{
    Quintrel::IStorage* storage = _storage.load();
    const std::optional<std::uint64_t> changes = ChangesOf(storage);
    if (!changes)
        return false;
    std::lock_guard<std::mutex> lock(_keptLock);
    const auto entry = kept.find(path);
    if (entry == kept.end() || entry->second.storage != storage || entry->second.changes != *changes)
        return false;
    found = entry->second;
    return true;
}

void ConfigManager::Keep(std::map<std::string, Kept, std::less<>>& kept, const std::string& path, Kept entry)
{
    std::lock_guard<std::mutex> lock(_keptLock);
    kept[path] = std::move(entry);
}

std::string ConfigManager::GetGatewayGuid()
{
    static const std::string path = "/configuration/device/guid";
    Kept found;
    if (FindKept(_keptTexts, path, found))
        return std::move(found.text);
    // The count is taken before the read: a change meanwhile leaves the
    // read kept under the older count, so the next call reads again.
    Quintrel::IStorage* storage = _storage.load();
    const std::optional<std::uint64_t> changes = ChangesOf(storage);
    std::string value;
    if (!GetValueFromStorage(path, value))
        return {};
    if (changes)
        Keep(_keptTexts, path, Kept{storage, *changes, value});
    return value;
}

std::string ConfigManager::GetGatewayVersion()
{
    std::string value;
    if (!GetValueFromStorage("/configuration/device/version", value))
        value.clear();
    return value;
}

ConfigManager::Held ConfigManager::ReadSettingText(const std::string& path, std::string& text)
{
    Quintrel::IStorage* storage = _storage.load();
    if (storage == nullptr) {
        LogCritical(NoStorage);
        return Held::Absent;
    }
    Json::Value value;
    if (storage->GetValueForPath(path.c_str(), Format, value) != Quintrel::IStorage::PATH_OK) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "Get Value failed for path : " << path << "endabsl";
        return Held::Absent;
    }
    if (value.isString()) {
        text = value.asString();
        return Held::Text;
    }
    // A node the model types as a number or a flag is read in its text
    // form; a value of another kind in a node of texts is no setting.
    Json::Value attributes;
    const bool typed = storage->GetAttributesForPath(path.c_str(), attributes) && attributes.isObject() &&
                       attributes[".type"].isString() && attributes[".type"].asString() != "string";
    if (typed && storage->GetValueForPath(path.c_str(), Format, text) == Quintrel::IStorage::PATH_OK)
        return Held::Text;
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    text = Json::writeString(compact, value);
    return Held::Other;
}

std::string ConfigManager::RefusedSettingText(const std::string& path, const std::string& text,
                                              const std::string& takes, const std::string& serves)
{
    return Quintrel::SettingRefusalText(path, text, takes, serves);
}

std::string ConfigManager::SettingTakes(const NumberSetting& setting, Held held)
{
    const std::string takes = Quintrel::NumberRule{setting.min, setting.max, setting.unit}.Takes();
    return held == Held::Other ? takes + ", written as a JSON text" : takes;
}

bool ConfigManager::ReadNumberSetting(const NumberSetting& setting, std::uint64_t& value, std::string& refusal,
                                      const std::string& serves)
{
    value = setting.fallback;
    std::string text;
    const Held held = ReadSettingText(setting.path, text);
    if (held == Held::Absent || (held == Held::Text && text.empty()))
        return true;
    std::uint64_t number = 0;
    if (held == Held::Text && Quintrel::NumberRule{setting.min, setting.max, setting.unit}.Read(text, number)) {
        value = number;
        return true;
    }
    refusal = RefusedSettingText(setting.path, text, SettingTakes(setting, held),
                                 serves.empty() ? std::to_string(setting.fallback) + " serves" : serves);
    return false;
}

std::uint64_t ConfigManager::GetNumberSetting(const NumberSetting& setting)
{
    Kept found;
    if (FindKept(_keptNumbers, setting.path, found) && found.fallback == setting.fallback &&
        found.min == setting.min && found.max == setting.max && found.unit == setting.unit)
        return found.number;
    Quintrel::IStorage* storage = _storage.load();
    const std::optional<std::uint64_t> changes = ChangesOf(storage);
    std::uint64_t value = 0;
    std::string refusal;
    if (!ReadNumberSetting(setting, value, refusal)) {
        // Refused: warned of at every read, as long as it stays refused.
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
        return value;
    }
    if (changes)
        Keep(_keptNumbers, setting.path, Kept{storage, *changes, {}, value, setting.fallback, setting.min, setting.max, setting.unit});
    return value;
}

bool ConfigManager::ReadFlagSetting(const std::string& path, bool fallback, bool& value, std::string& refusal,
                                    const std::string& serves)
{
    value = fallback;
    std::string text;
    const Held held = ReadSettingText(path, text);
    if (held == Held::Absent || (held == Held::Text && text.empty()))
        return true;
    if (held == Held::Text && Quintrel::ReadTrueFalse(text, value))
        return true;
    value = fallback;
    refusal = RefusedSettingText(path, text,
                                 std::string(Quintrel::TrueFalseTakes()) +
                                     (held == Held::Other ? ", written as a JSON text" : ""),
                                 serves.empty() ? std::string(fallback ? "true" : "false") + " serves" : serves);
    return false;
}

const Quintrel::WordRule& ConfigManager::LogLevelWords()
{
    static const Quintrel::WordRule words{{"error", "warning", "critical", "info", "default", "debug", "all"}};
    return words;
}

void ConfigManager::ReadLogFileLimits(const std::string& filesText, const std::string& sizeText, int32_t& files,
                                      int32_t& size, std::vector<std::string>& refusals)
{
    const auto read = [&refusals](const NumberSetting& setting, const std::string& text) {
        std::uint64_t value = 0;
        if (!text.empty() && Quintrel::NumberRule{setting.min, setting.max, setting.unit}.Read(text, value))
            return static_cast<int32_t>(value);
        refusals.push_back(RefusedSettingText(setting.path, text, SettingTakes(setting, Held::Text),
                                              std::to_string(setting.fallback) + " serves"));
        return static_cast<int32_t>(setting.fallback);
    };
    files = read(MaxLogFiles, filesText);
    size = read(MaxLogFileSize, sizeText);
}

uint64_t ConfigManager::GetBlockSize()
{
    std::string text;
    if (ReadSettingText(BlockSize.path, text) == Held::Absent) {
        ABSLoggable::GetInstance(ABS_ERROR) << "config '" << BlockSize.path << "'not found" << "endabsl";
        return 0;
    }
    std::uint64_t size = 0;
    std::string refusal;
    if (!ReadNumberSetting(BlockSize, size, refusal, "the engine's block size serves"))
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
    return size;
}

bool ConfigManager::GetDeviceTimeout(uint64_t& timeout)
{
    std::string text;
    if (ReadSettingText(DeviceTimeout.path, text) == Held::Absent) {
        LogCritical("devicetimeout config not found");
        return false;
    }
    std::uint64_t value = 0;
    std::string refusal;
    if (!ReadNumberSetting(DeviceTimeout, value, refusal)) {
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
        return false;
    }
    if (text.empty())
        return false;
    timeout = value;
    return true;
}

bool ConfigManager::IsDumpTraffic()
{
    return ReadFlag("/gateway/debug/dumptraffic");
}

bool ConfigManager::IsCloudTrafficDump()
{
    return ReadFlag("/gateway/debug/cloudtrafficdump");
}

bool ConfigManager::IsAzureWebsocketEnabled()
{
    return ReadFlag("/gateway/connectioninfo/enableazurewebsocket");
}

bool ConfigManager::SetCloudTrafficDump(bool enabled)
{
    // Written in the one form the reader takes, so the switch outlives a restart whatever
    // the node's type in the host's model.
    return SetValueToStorage("/gateway/debug/cloudtrafficdump", enabled ? "true" : "false", false);
}

bool ConfigManager::GetAzureServiceBusInfo(AzureServiceBusInfo& info)
{
    return ReadFields(*this, CommandStream, ServiceBusFields, info);
}

bool ConfigManager::GetAzureEventHubInfo(AzureEventHubInfo& info)
{
    return ReadFields(*this, EventStream, EventHubFields, info);
}

bool ConfigManager::GetRMQReceiverInfo(RMQReceiverInfo& info)
{
    return ReadFields(*this, CommandStream, ReceiverFields, info);
}

bool ConfigManager::GetRMQSenderInfo(RMQSenderInfo& info)
{
    return ReadFields(*this, EventStream, SenderFields, info);
}

bool ConfigManager::SetAzureServiceBusInfo(const AzureServiceBusInfo& info, std::string* failed)
{
    return WriteFields(*this, CommandStream, ServiceBusFields, info, failed);
}

bool ConfigManager::SetAzureEventHubInfo(const AzureEventHubInfo& info, std::string* failed)
{
    return WriteFields(*this, EventStream, EventHubFields, info, failed);
}

bool ConfigManager::SetRMQReceiverInfo(const RMQReceiverInfo& info, std::string* failed)
{
    return WriteFields(*this, CommandStream, ReceiverFields, info, failed);
}

bool ConfigManager::SetRMQSenderInfo(const RMQSenderInfo& info, std::string* failed)
{
    return WriteFields(*this, EventStream, SenderFields, info, failed);
}

bool ConfigManager::GetSignatureInfo(SignatureInfo& info)
{
    if (!GetValueFromStorage(PublicKeyPath, info.publickey)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Data Validation Info is not found" << "endabsl";
        return false;
    }
    if (!GetValueFromStorage(AlgorithmPath, info.algorithm)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Data digest algorithm Info is not found" << "endabsl";
        info.publickey.clear();
        return false;
    }
    return true;
}

bool ConfigManager::SetSignatureInfo(SignatureInfo& info, std::string* failed)
{
    if (!SetConnectionSetting(PublicKeyPath, info.publickey, failed)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Data Validation Info is not found" << "endabsl";
        return false;
    }
    if (!SetConnectionSetting(AlgorithmPath, info.algorithm, failed)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Data digest algorithm Info is not found" << "endabsl";
        info.publickey.clear();
        return false;
    }
    return true;
}

bool ConfigManager::GetLogConfig(LogConfig& config, std::vector<std::string>* refusals)
{
    std::vector<std::string> own;
    std::vector<std::string>& refused = refusals != nullptr ? *refusals : own;
    struct LogNow {
        std::vector<std::string>& refused;
        bool now;
        ~LogNow()
        {
            if (now)
                for (const std::string& refusal : refused)
                    ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
        }
    } logNow{refused, refusals == nullptr};
    const std::string syslogPath = "/gateway/log/enablesyslog";
    const std::string levelPath = "/gateway/log/loglevel";
    std::string text;
    if (!ReadSetting(syslogPath, text, "Syslog config not found"))
        return false;
    bool syslog = false;
    std::string refusal;
    if (!ReadFlagSetting(syslogPath, false, syslog, refusal))
        refused.push_back(refusal);
    if (!ReadSetting(levelPath, config.loglevel, "Log loglevel config not found"))
        return false;
    std::size_t word = 0;
    if (ReadSettingText(levelPath, text) != Held::Text || !LogLevelWords().Read(text, word)) {
        refused.push_back(RefusedSettingText(levelPath, text, LogLevelWords().Takes(),
                                                     std::string(DefaultLogLevel) + " serves"));
        config.loglevel = DefaultLogLevel;
    }
    if (syslog) {
        config.enablesyslog = true;
        return true;
    }
    config.enablesyslog = false;

    std::string files;
    std::string size;
    if (!ReadSetting(MaxLogFiles.path, files, "Log Max log files config not found") ||
        !ReadSetting(MaxLogFileSize.path, size, "Log Max file size config not found"))
        return false;
    ReadLogFileLimits(files, size, config.maxlogfiles, config.maxlogfilesize, refused);
    return true;
}

bool ConfigManager::GetEventLogConfig(EventLogConfig& config)
{
    int32_t flush = 0;
    int32_t maxLogs = 0;
    if (!ReadGroupNumbers(*this,
                          {{{"/gateway/eventlog/logflushtimeout", 0, 1, 86400000, Quintrel::SettingUnit::Milliseconds},
                            "eventlog/logflushtimeout config not found",
                            &flush},
                           {{"/gateway/eventlog/maxlogs", 0, 0, 2147483647},
                            "eventlog/maxlogs config not found",
                            &maxLogs}},
                          "the device event logs are not kept"))
        return false;
    config.logflushtimeout = flush;
    config.maxlogs = maxLogs;
    config.present = true;
    return true;
}

bool ConfigManager::GetFileDownloadConfig(FileDownloadConfig& config)
{
    config.retryenable = ReadFlag("/gateway/filedownload/retryenable");
    return ReadGroupNumbers(*this,
                            {{{"/gateway/filedownload/retrytimeout", 0, 0, 86400000,
                               Quintrel::SettingUnit::Milliseconds},
                              "File download retry timeout config not found",
                              &config.retrytimeout},
                             {{"/gateway/filedownload/maxretry", 0, 0, 1000},
                              "File download max retry config not found",
                              &config.maxretry}},
                            "downloads are not retried");
}

bool ConfigManager::GetPollConfig(PollConfig& config)
{
    std::string text;
    if (!ReadSetting("/gateway/quintrel/poll", text, "poll config not found"))
        return false;
    // Each interval of the list, as a number setting is read.
    const Quintrel::NumberRule interval{1, 2147483647, Quintrel::SettingUnit::Milliseconds};
    for (std::string_view piece : SplitAtCommas(text)) {
        std::uint64_t value = 0;
        if (!interval.Read(piece, value)) {
            LogCritical(RefusedSettingText("/gateway/quintrel/poll", text,
                                           "intervals joined by commas, each " + interval.Takes(),
                                           "no poll interval is taken"));
            config.intervals.clear();
            return false;
        }
        config.intervals.push_back(static_cast<int32_t>(value));
    }
    return true;
}

bool ConfigManager::GetNetworkInterfaceInfo(NetworkInterfaceInfo& info)
{
    std::string text;
    if (!ReadSetting("/gateway/networkinterface/names", text, "Network interface info not found"))
        return false;
    for (std::string_view piece : SplitAtCommas(text))
        if (!piece.empty())
            info.names.emplace_back(piece);
    ABSLoggable::GetInstance(ABS_INFO) << "Network interface info read successfully" << "endabsl";
    return true;
}

bool ConfigManager::UpdateRegistrationStatus()
{
    // Straight from the store: a gateway that is not registered yet is no
    // failure worth a DEBUG line.
    Quintrel::IStorage* storage = _storage.load();
    std::string provider;
    if (storage == nullptr ||
        storage->GetValueForPath(ProviderNamePath.c_str(), Format, provider) != Quintrel::IStorage::PATH_OK ||
        provider.empty()) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Connection info not found" << "endabsl";
        return false;
    }
    _registered.store(true);
    ABSLoggable::GetInstance(ABS_INFO) << "RegistrationDB: read successful" << "endabsl";
    return true;
}

std::filesystem::path ConfigManager::GetProgramDataLocation()
{
    std::string text;
    if (!GetValueFromStorage("/gateway/datapath", text))
        return {};
    return std::filesystem::path(text);
}

std::filesystem::path ConfigManager::GetTempLocation()
{
    return std::filesystem::temp_directory_path();
}
