#include "core/ConfigManager.h"

#include "core/ABSLoggable.h"

#include "device/StorePath.h"
#include "discovery/IStorage.h"
#include "messages/MaskSecretMembers.h"
#include "messages/NumberText.h"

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

// stoi's reading without its exceptions: white space, a sign, digits; the
// rest of the text is ignored.
bool StrictInt32(std::string_view text, int32_t& out, std::string& error)
{
    const Quintrel::LeadingDecimal number = Quintrel::ReadLeadingDecimal(text);
    if (!number.found) {
        error = "invalid stoi argument";
        return false;
    }
    if (!number.FitsInt64() || number.Int64OrZero() < std::numeric_limits<int32_t>::min() ||
        number.Int64OrZero() > std::numeric_limits<int32_t>::max()) {
        error = "stoi argument out of range";
        return false;
    }
    out = static_cast<int32_t>(number.Int64OrZero());
    return true;
}

// atoi's reading: 0 without digits; a number beyond 32 bits is clamped
// rather than left undefined.
int32_t LenientInt32(std::string_view text)
{
    const int64_t value = Quintrel::ReadLeadingDecimal(text).SaturatedInt64();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

uint64_t WidenWithSign(int32_t value)
{
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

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

struct StrictNumber {
    const char* path;
    const char* missing; // logged when the setting cannot be read
    int32_t* out;
};

// Reads and converts the numbers in turn, each stored as soon as it
// converts, up to the first failure: a setting that cannot be read logs its
// own text, one that does not convert `malformed` and the reason.
bool ReadStrictNumbers(ConfigManager& config, std::initializer_list<StrictNumber> numbers, const char* malformed)
{
    for (const StrictNumber& number : numbers) {
        std::string text;
        if (!config.GetValueFromStorage(number.path, text)) {
            LogCritical(number.missing);
            return false;
        }
        std::string error;
        if (!StrictInt32(text, *number.out, error)) {
            LogCritical(malformed + error);
            return false;
        }
    }
    return true;
}

} // namespace

ConfigManager* ConfigManager::GetInstance()
{
    static ConfigManager instance;
    return &instance;
}

bool ConfigManager::Init(Quintrel::IStorage* storage)
{
    _storage.store(storage);
    if (storage == nullptr) {
        LogCritical(NoStorage);
        return false;
    }
    return UpdateRegistrationStatus();
}

void ConfigManager::DeInit()
{
    _storage.store(nullptr);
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
    if (!GetValueFromStorage(path, text)) {
        LogCritical("config '" + path + "'not found");
        return false;
    }
    return text == "true";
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

std::string ConfigManager::GetGatewayGuid()
{
    std::string value;
    if (!GetValueFromStorage("/configuration/device/guid", value))
        value.clear();
    return value;
}

std::string ConfigManager::GetGatewayVersion()
{
    std::string value;
    if (!GetValueFromStorage("/configuration/device/version", value))
        value.clear();
    return value;
}

std::string ConfigManager::RefusedSettingText(const std::string& path, const std::string& text, std::uint64_t min,
                                              std::uint64_t max, std::uint64_t fallback)
{
    return "Setting " + path + " '" + text + "' is refused: not a whole number from " + std::to_string(min) +
           " to " + std::to_string(max) + "; " + std::to_string(fallback) + " serves";
}

std::uint64_t ConfigManager::GetNumberSetting(const NumberSetting& setting)
{
    std::string text;
    if (!GetValueFromStorage(setting.path, text) || text.empty())
        return setting.fallback;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < setting.min || value > setting.max) {
        ABSLoggable::GetInstance(ABS_WARNING)
            << RefusedSettingText(setting.path, text, setting.min, setting.max, setting.fallback) << "endabsl";
        return setting.fallback;
    }
    return value;
}

void ConfigManager::CheckLogFileLimits(int32_t& files, int32_t& size, std::vector<std::string>& refusals)
{
    constexpr std::uint64_t Most = std::numeric_limits<int32_t>::max();
    if (files < 1) {
        refusals.push_back(RefusedSettingText("/gateway/log/maxlogfiles", std::to_string(files), 1, Most,
                                              DefaultMaxLogFiles));
        files = DefaultMaxLogFiles;
    }
    if (size < MinLogFileSize) {
        refusals.push_back(RefusedSettingText("/gateway/log/maxlogfilesize", std::to_string(size), MinLogFileSize,
                                              Most, DefaultMaxLogFileSize));
        size = DefaultMaxLogFileSize;
    }
}

uint64_t ConfigManager::GetBlockSize()
{
    const std::string path = "/gateway/filedownload/blocksize";
    std::string text;
    if (!GetValueFromStorage(path, text)) {
        ABSLoggable::GetInstance(ABS_ERROR) << "config '" << path << "'not found" << "endabsl";
        return 0;
    }
    return WidenWithSign(LenientInt32(text));
}

bool ConfigManager::GetDeviceTimeout(uint64_t& timeout)
{
    std::string text;
    if (!ReadSetting("/gateway/quintrel/devicetimeout", text, "devicetimeout config not found"))
        return false;
    timeout = WidenWithSign(LenientInt32(text));
    return timeout != 0;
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

bool ConfigManager::GetLogConfig(LogConfig& config)
{
    std::string text;
    if (!ReadSetting("/gateway/log/enablesyslog", text, "Syslog config not found"))
        return false;
    const bool syslog = text == "true";
    if (!ReadSetting("/gateway/log/loglevel", config.loglevel, "Log loglevel config not found"))
        return false;
    if (syslog) {
        config.enablesyslog = true;
        return true;
    }
    config.enablesyslog = false;

    int32_t files = 0;
    int32_t size = 0;
    if (!ReadStrictNumbers(*this,
                           {{"/gateway/log/maxlogfiles", "Log Max log files config not found", &files},
                            {"/gateway/log/maxlogfilesize", "Log Max file size config not found", &size}},
                           "GW: Exception in parsing log config: "))
        return false;
    config.maxlogfiles = files;
    config.maxlogfilesize = size;
    return true;
}

bool ConfigManager::GetEventLogConfig(EventLogConfig& config)
{
    int32_t flush = 0;
    int32_t maxLogs = 0;
    if (!ReadStrictNumbers(*this,
                           {{"/gateway/eventlog/logflushtimeout", "eventlog/logflushtimeout config not found", &flush},
                            {"/gateway/eventlog/maxlogs", "eventlog/maxlogs config not found", &maxLogs}},
                           "GW: Exception in parsing event log config: "))
        return false;
    config.logflushtimeout = flush;
    config.maxlogs = maxLogs;
    config.present = true;
    return true;
}

bool ConfigManager::GetFileDownloadConfig(FileDownloadConfig& config)
{
    config.retryenable = ReadFlag("/gateway/filedownload/retryenable");
    return ReadStrictNumbers(
        *this,
        {{"/gateway/filedownload/retrytimeout", "File download retry timeout config not found", &config.retrytimeout},
         {"/gateway/filedownload/maxretry", "File download max retry config not found", &config.maxretry}},
        "GW: Exception in parsing Download file config: ");
}

bool ConfigManager::GetPollConfig(PollConfig& config)
{
    std::string text;
    if (!ReadSetting("/gateway/quintrel/poll", text, "poll config not found"))
        return false;
    for (std::string_view piece : SplitAtCommas(text)) {
        int32_t interval = 0;
        std::string error;
        if (!StrictInt32(piece, interval, error)) {
            LogCritical("GW: Exception in parsing poll config: " + error);
            return false;
        }
        config.intervals.push_back(interval);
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
