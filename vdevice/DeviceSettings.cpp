#include "QuintrelDevice.h"

#include "ConsoleWords.h"

#include "device/IStorage.h"
#include "discovery/DiscoveryService.h"
#include "services/IFileTransferService.h"
#include "transport/IQuintrelDriver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace Quintrel;

namespace {

const std::map<std::string, int>& KeyTable()
{
    static const std::map<std::string, int> table = {
        {"broadcast", 1}, {"broadcast-udp", 2}, {"block-size", 3}, {"common-config-path", 4},
        {"descriptor-file", 5}, {"descriptor-version", 6}, {"device-class", 7}, {"device-container", 8},
        {"device-descriptorlocation", 9}, {"device-exclusions", 10}, {"device-family", 11},
        {"device-fingerprint", 12}, {"device-guid", 13}, {"device-label", 14}, {"device-locating", 15},
        {"device-location", 16}, {"device-manufacturer", 17}, {"device-model", 18}, {"device-name", 19},
        {"device-protocolversion", 20}, {"device-root", 21}, {"device-serialnumber", 22}, {"device-state", 23},
        {"device-version", 24}, {"disco-interval", 25}, {"disco-reply", 26}, {"disco-reply-port", 27},
        {"disco-send", 28}, {"fader-interval", 29}, {"transfer-count", 30}, {"firmware-file", 31},
        {"firmware-path", 32}, {"ipv6", 33}, {"keepalive-disco-interval", 34}, {"listener", 35},
        {"lockstep-timeout", 36}, {"localhost-broadcast", 37}, {"log-level", 38}, {"log-path", 39},
        {"log-prefix", 40}, {"log-suffix", 41}, {"max-queue-depth", 42}, {"meters", 43}, {"meterstimeout", 44},
        {"mode", 45}, {"reply-timeout", 46}, {"senddisco-address", 47}, {"senddisco-attempts", 48},
        {"senddisco-interval", 49}, {"storage-root-path", 50}, {"subnet-broadcast", 52}, {"subnet-udp", 53},
        {"dump-traffic", 54}, {"syslogsupport", 55}, {"tls-cert-file", 56}, {"tls-dh-file", 57},
        {"tls-key-file", 58}, {"tls-cert", 59}, {"tls-key", 60}, {"tls-dhparams", 61}, {"tls-level", 62},
        {"transfer-interval", 63}, {"verification-code", 64},
    };
    return table;
}

const char* const kLevelNames[] = {"silent", "error", "warning", "info", "summary", "detail", "trace", "debug"};

// Store attribute below "/configuration/device" of the device-* keys.
std::string AttributeOf(int id)
{
    switch (id) {
    case 7: return "classname";
    case 8: return "container";
    case 9: return "descriptorlocation";
    case 10: return "exclusions";
    case 11: return "family";
    case 12: return "fingerprint";
    case 13: return "guid";
    case 14: return "label";
    case 15: return "locating";
    case 16: return "location";
    case 17: return "manufacturer";
    case 18: return "model";
    case 19: return "name";
    case 20: return "protocolversion";
    case 22: return "serialnumber";
    case 23: return "devicestate";
    case 24: return "version";
    default: return {};
    }
}

int64_t Decimal(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool IsComment(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#' || line[first] == ';' || line[first] == '\'';
}

std::string KeyOf(int id)
{
    for (const auto& [key, value] : KeyTable())
        if (value == id)
            return key;
    return {};
}

} // namespace

int QuintrelDevice::LookupSettingKey(const std::string& key)
{
    auto it = KeyTable().find(key);
    return it == KeyTable().end() ? 0 : it->second;
}

bool QuintrelDevice::ReadConfigFile()
{
    return ReadConfigFile(_configPath);
}

bool QuintrelDevice::ReadConfigFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true; // no configuration file: the defaults hold
    std::string line;
    int number = 0;
    bool good = true;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (IsComment(line))
            continue;
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t");
        const auto words = SplitConfigWords(line.substr(first, last - first + 1));
        const std::string where = path + ":" + std::to_string(number);
        if (words.size() != 3 || words[1] != "=") {
            LogError(*this, "QND032E Malformed configuration line, expected <key> = <value>", where);
            good = false;
            continue;
        }
        const int id = LookupSettingKey(words[0]);
        if (id == 0) {
            LogError(*this, "QND033E Unknown configuration key " + words[0], where);
            good = false;
            continue;
        }
        if (ApplySetting(id, words[2]) != 0) {
            LogError(*this, "QND034E Configuration value refused for " + words[0], where);
            good = false;
        }
    }
    return good;
}

bool QuintrelDevice::ParseBoolSetting(const std::string& value, bool& field)
{
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "yes" || lower == "true" || lower == "on") {
        field = true;
        return true;
    }
    if (lower == "no" || lower == "false" || lower == "off") {
        field = false;
        return true;
    }
    return false;
}

bool QuintrelDevice::ApplyTlsLevel(const std::string& value)
{
    errno = 0;
    char* end = nullptr;
    const char* text = value.c_str();
    while (*text == ' ')
        ++text;
    if (*text == '-' || *text == '\0') {
        LogError(*this, "QND992E Exception", "stoul");
        return false;
    }
    const unsigned long long level = std::strtoull(text, &end, 0);
    if (end == text || errno == ERANGE) {
        LogError(*this, "QND992E Exception", "stoul");
        return false;
    }
    if (level > 3) {
        LogError(*this, "QND035E Invalid TLS level");
        return false;
    }
    _tlsLevel = level;
    LogInfo(*this, "QND030I tls-level set to", value);
    return true;
}

int QuintrelDevice::ApplySetting(int id, const std::string& value)
{
    auto* disco = _engine ? dynamic_cast<DiscoveryService*>(_engine->GetDiscoveryService()) : nullptr;
    IFileTransferService* files = _engine ? _engine->GetFileTransferService() : nullptr;
    auto boolSetting = [&](bool& field, const char* name, bool logged, bool logErr) -> int {
        if (!ParseBoolSetting(value, field)) {
            std::cout << "Setting value must be 'yes', 'true', 'on' or 'no', 'false', 'off'" << std::endl;
            if (logErr)
                LogError(*this, "QND031E Setting must be 'yes', 'true', 'on' or 'no', 'false', 'off'");
            return 1;
        }
        if (logged)
            LogInfo(*this, std::string("QND030I ") + name + " set to", field ? "true" : "false");
        else
            std::cout << name << " set to " << (field ? "true" : "false") << std::endl;
        return 0;
    };
    switch (id) {
    case 1: {
        int r = boolSetting(_broadcast, "broadcast", false, false);
        if (!r && disco) disco->SetBroadcast(_broadcast);
        return r;
    }
    case 2: {
        int r = boolSetting(_broadcastUdp, "broadcast-udp", false, false);
        if (!r && disco) disco->SetBroadcastUdp(_broadcastUdp);
        return r;
    }
    case 52: {
        int r = boolSetting(_subnetBroadcast, "subnet-broadcast", true, false);
        if (!r && disco) disco->SetSubnetBroadcast(_subnetBroadcast);
        return r;
    }
    case 53: {
        int r = boolSetting(_subnetUdp, "subnet-udp", true, false);
        if (!r && disco) disco->SetSubnetUdp(_subnetUdp);
        return r;
    }
    case 37: {
        int r = boolSetting(_localhostBroadcast, "localhost-broadcast", true, false);
        if (!r && disco) disco->SetLocalhostBroadcast(_localhostBroadcast);
        return r;
    }
    case 26: {
        int r = boolSetting(_discoReply, "disco-reply", true, false);
        if (!r && disco) disco->SetDiscoReply(_discoReply);
        return r;
    }
    case 28: {
        int r = boolSetting(_discoSend, "disco-send", true, true);
        if (!r && disco) disco->SetDiscoSend(_discoSend);
        return r;
    }
    case 33: {
        int r = boolSetting(_ipv6, "ipv6", true, true);
        if (!r && _engine) _engine->SetUseIPv6(_ipv6);
        return r;
    }
    case 54: {
        int r = boolSetting(_dumpTraffic, "dump-traffic", true, true);
        if (!r && _engine) _engine->SetDumpTraffic(_dumpTraffic);
        return r;
    }
    case 55: {
        bool ignored = false;
        if (!ParseBoolSetting(value, ignored))
            std::cout << "Setting value must be 'yes', 'true', 'on' or 'no', 'false', 'off'" << std::endl;
        QuintrelLog::Instance().SetSyslogSupported(false);
        LogInfo(*this, "QND700I Syslog is not supported on Windows");
        return 0;
    }
    case 25:
    case 34: {
        const int64_t low = id == 25 ? 2000 : 1000;
        const int64_t v = Decimal(value);
        const std::string name = id == 25 ? "disco-interval" : "keepalive-disco-interval";
        if (v < low || v > 60000) {
            LogError(*this, "QND031E " + name + " must be between " + std::to_string(low) + " and 60000 milliseconds");
            return 1;
        }
        if (id == 25) {
            _discoInterval = static_cast<uint64_t>(v);
            if (disco) disco->SetDiscoInterval(_discoInterval);
        } else {
            _keepaliveDiscoInterval = static_cast<uint64_t>(v);
            if (disco) disco->SetKeepaliveDiscoInterval(_keepaliveDiscoInterval);
        }
        LogInfo(*this, "QND030I " + name + " set to", value);
        return 0;
    }
    case 46:
        _replyTimeout = static_cast<uint64_t>(Decimal(value));
        if (disco) disco->SetReplyTimeout(_replyTimeout);
        LogInfo(*this, "QND030I reply-timeout set to", std::to_string(_replyTimeout));
        return 0;
    case 36:
        _lockstepTimeout = static_cast<uint64_t>(Decimal(value));
        if (disco) disco->SetLockstepTimeout(_lockstepTimeout);
        LogInfo(*this, "QND030I lockstep-timeout set to", std::to_string(_lockstepTimeout));
        return 0;
    case 42:
        _maxQueueDepth = static_cast<uint64_t>(Decimal(value));
        if (disco) disco->SetMaxQueueDepth(_maxQueueDepth);
        LogInfo(*this, "QND030I max-queue-depth set to", std::to_string(_maxQueueDepth));
        return 0;
    case 27: {
        const int64_t v = Decimal(value);
        if (v < 1 || v > 65535) {
            LogError(*this, "QND031E disco-reply-port must be between 1 and 65535");
            return 1;
        }
        _discoReplyPort = value;
        if (disco) disco->SetReplyPort(value);
        LogInfo(*this, "QND030I disco-reply-port set to", value);
        return 0;
    }
    case 47:
        _sendDiscoAddress = value;
        if (disco) disco->SetSendDiscoAddress(value);
        return 0;
    case 48:
        _sendDiscoAttempts = value;
        if (disco) disco->SetSendDiscoAttempts(static_cast<uint64_t>(Decimal(value)));
        return 0;
    case 49:
        _sendDiscoInterval = value;
        if (disco) disco->SetSendDiscoInterval(static_cast<uint64_t>(Decimal(value)));
        return 0;
    case 64: {
        // New devices get the code on the engine's thread.
        std::lock_guard lock(_stateMutex);
        _verificationCode = value;
    }
        if (disco) {
            disco->SetVerificationCode(value);
            LogInfo(*this, "QND030I verification-code set to");
        }
        return 0;
    case 45:
        if (value != "device" && value != "controller") {
            LogError(*this, "QND031E mode must be device or controller");
            return 1;
        }
        _mode = value;
        LogInfo(*this, "QND030I mode set to", value);
        _discoSend = value == "controller";
        _discoReply = true;
        if (disco) {
            disco->SetDiscoReply(_discoReply);
            disco->SetDiscoSend(_discoSend);
        }
        return 0;
    case 3: {
        const int64_t v = Decimal(value);
        if (v < 512 || v > 268435456) {
            std::cout << "block-size must be at least 512 and not greater than 268435456" << std::endl;
            return 1;
        }
        _blockSize = static_cast<uint64_t>(v);
        if (files) files->SetBlockSize(_blockSize);
        std::cout << "block-size set to " << _blockSize << std::endl;
        return 0;
    }
    case 30:
        _transferCount = static_cast<uint64_t>(Decimal(value));
        if (files) files->SetTransferCount(_transferCount);
        LogInfo(*this, "QND030I File transfer count set to", std::to_string(_transferCount));
        return 0;
    case 63:
        _transferInterval = static_cast<uint64_t>(Decimal(value));
        if (files) files->SetTransferInterval(_transferInterval);
        LogInfo(*this, "QND030I File transfer interval set to", std::to_string(_transferInterval));
        return 0;
    case 50: {
        // Kept even before the file transfer service exists, and handed to
        // it once it does. A root that does not exist is refused here.
        std::error_code ec;
        if (value != "null" && !std::filesystem::is_directory(value, ec)) {
            LogError(*this, "QND031E Unable to set storage-root-path", "Does Not Exist");
            return 1;
        }
        _storageRootPath = value == "null" ? std::string() : std::filesystem::absolute(value, ec).string();
        _storageRootPathSet = true;
        LogInfo(*this, "QND030I storage-root-path set to", value);
        ApplyStorageRootPath();
        return 0;
    }
    case 4:
        _commonConfigPath = value;
        LogInfo(*this, "QND030I common-config-path set to", value);
        return 0;
    case 5:
        _descriptorFile = value;
        LogInfo(*this, "QND030I descriptor-file set to", value);
        return 0;
    case 21:
        _deviceRoot = value;
        LogInfo(*this, "QND030I device-root set to", value);
        return 0;
    case 32:
        _firmwarePath = value;
        LogInfo(*this, "QND030I firmware-path set to", value);
        return 0;
    case 31:
        _firmwareFile = value;
        LogInfo(*this, "QND030I firmware-file set to", value);
        return 0;
    case 35: {
        std::lock_guard lock(_stateMutex);
        _configuredListeners.push_back(value);
        return 0;
    }
    case 38: {
        std::string lower = value;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (uint64_t level = 0; level < 8; ++level) {
            if (lower == kLevelNames[level]) {
                QuintrelLog::Instance().SetLevel(level);
                LogAtLevel(*this, 0, std::string("QND030I log-level set to (") + kLevelNames[level] + ")", LogModuleName());
                return 0;
            }
        }
        LogError(*this, "QND031E Invalid log-level", value);
        return 0;
    }
    case 39:
        _logPath = value;
        QuintrelLog::Instance().SetPath(value);
        LogInfo(*this, "QND030I log-path set to", value);
        return 0;
    case 40:
        _logPrefix = value;
        QuintrelLog::Instance().SetPrefix(value);
        LogInfo(*this, "QND030I log-prefix set to", value);
        return 0;
    case 41:
        _logSuffix = value;
        QuintrelLog::Instance().SetSuffix(value);
        LogInfo(*this, "QND030I log-suffix set to", value);
        return 0;
    case 56:
    case 57:
    case 58: {
        if (value.empty())
            return 0;
        std::error_code ec;
        if (!std::filesystem::exists(value, ec)) {
            LogError(*this, id == 56 ? "QND981E Certificate file not found"
                              : id == 58 ? "QND981E Key file not found" : "QND981E Diffie-Hellman Params file not found");
            return 1;
        }
        (id == 56 ? _tlsCertFile : id == 58 ? _tlsKeyFile : _tlsDhFile) = value;
        LogInfo(*this, id == 56 ? "QND030I tls-cert-file set to"
                         : id == 58 ? "QND030I tls-key-file set to" : "QND030I tls-dhparams-file set to",
                value);
        return 0;
    }
    case 59:
    case 60:
    case 61: {
        std::error_code ec;
        if (value.empty() || !std::filesystem::exists(value, ec))
            return 0;
        std::ifstream in(value, std::ios::binary);
        if (!in) {
            LogError(*this, id == 59 ? "QND980E Unable to open cert file"
                              : id == 60 ? "QND980E Unable to open key file" : "QND980E Unable to open DH params file",
                     value);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        if (id == 59) {
            _certPem = text.str();
            LogInfo(*this, "QND030I tls-cert set from file", value);
        } else if (id == 60) {
            _keyPem = text.str();
        } else {
            _dhPem = text.str();
            LogInfo(*this, "QND030I tls-dhparams set from file", value);
        }
        return 0;
    }
    case 62:
        return ApplyTlsLevel(value) ? 0 : 1;
    case 43:
        return LoadMeters(value);
    case 44:
        SetMeterTimeout(value);
        return 0;
    default:
        break;
    }
    if (id == 6 || !AttributeOf(id).empty()) {
        if (!_storage) {
            // The store is made after the file is read: write it then.
            _pendingStoreSettings.emplace_back(id, value);
            return 0;
        }
        const std::string path = id == 6 ? "/version" : "/configuration/device/" + AttributeOf(id);
        RunOnEngine([&] { _storage->SetValueForPath(path.c_str(), "variant", value.c_str(), false); });
        if (id != 6 && id != 22)
            LogInfo(*this, "QND030I " + KeyOf(id) + " set to", value);
        return 0;
    }
    return 0;
}

bool QuintrelDevice::GetSetting(int id, std::vector<std::string>& values)
{
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    auto n = [](uint64_t v) { return std::to_string(v); };
    switch (id) {
    case 1: values = {b(_broadcast)}; return true;
    case 2: values = {b(_broadcastUdp)}; return true;
    case 3:
        values = {n(_blockSize)};
        if (_engine && _engine->GetFileTransferService())
            values.push_back(n(_engine->GetFileTransferService()->GetBlockSize()));
        return true;
    case 4: values = {_commonConfigPath}; return true;
    case 5: values = {_descriptorFile}; return true;
    case 21: values = {_deviceRoot}; return true;
    case 23: values = {_deviceState}; return true;
    case 25: values = {n(_discoInterval)}; return true;
    case 26: values = {b(_discoReply)}; return true;
    case 27: values = {_discoReplyPort}; return true;
    case 28: values = {b(_discoSend)}; return true;
    case 30:
        values = {n(_transferCount)};
        if (_engine && _engine->GetFileTransferService())
            values.push_back(n(_engine->GetFileTransferService()->GetTransferCount()));
        return true;
    case 31: values = {_firmwareFile}; return true;
    case 32: values = {_firmwarePath}; return true;
    case 33: values = {b(_ipv6)}; return true;
    case 34: values = {n(_keepaliveDiscoInterval)}; return true;
    case 35: values = ListenAddresses(); return true;
    case 36: values = {n(_lockstepTimeout)}; return true;
    case 37: values = {b(_localhostBroadcast)}; return true;
    case 38: {
        const uint64_t level = LogLevel();
        values = {level < 8 ? kLevelNames[level] : std::to_string(level)};
        return true;
    }
    case 39: values = {_logPath}; return true;
    case 40: values = {_logPrefix}; return true;
    case 41: values = {_logSuffix}; return true;
    case 42: {
        values = {n(_maxQueueDepth)};
        if (auto* disco = _engine ? dynamic_cast<DiscoveryService*>(_engine->GetDiscoveryService()) : nullptr)
            values.push_back(n(disco->GetMaxQueueDepth()));
        return true;
    }
    case 45: values = {_mode}; return true;
    case 46: values = {n(_replyTimeout)}; return true;
    case 47: values = {_sendDiscoAddress}; return true;
    case 48: values = {_sendDiscoAttempts}; return true;
    case 49: values = {_sendDiscoInterval}; return true;
    case 50:
        if (!_storageRootPathSet)
            return false;
        values = {_storageRootPath};
        return true;
    case 52: values = {b(_subnetBroadcast)}; return true;
    case 53: values = {b(_subnetUdp)}; return true;
    case 54: values = {b(_dumpTraffic)}; return true;
    case 56: values = {_tlsCertFile}; return true;
    case 57: values = {_tlsDhFile}; return true;
    case 58: values = {_tlsKeyFile}; return true;
    case 62: values = {n(_tlsLevel)}; return true;
    case 63: values = {n(_transferInterval)}; return true;
    default: break;
    }
    if (id == 6 || !AttributeOf(id).empty()) {
        if (!_storage)
            return false;
        const std::string path = id == 6 ? "/version" : "/configuration/device/" + AttributeOf(id);
        std::string value;
        RunOnEngine([&] { _storage->GetValueForPath(path.c_str(), "variant", value); });
        values = {value};
        return true;
    }
    return false;
}

bool QuintrelDevice::HandleSettingLine(const std::string& first, const Words& words)
{
    const int id = LookupSettingKey(first);
    if (words.size() == 1) {
        std::vector<std::string> values;
        if (id == 0 || !GetSetting(id, values))
            return false;
        for (const auto& v : values)
            std::cout << first << ":" << v << std::endl;
        return true;
    }
    if (words.size() == 2)
        return id != 0 && ApplySetting(id, words[1]) == 0;
    return false;
}
