#pragma once

#include "messages/SettingText.h"

#include <cstdint>
#include <string>
#include <vector>

// The groups of gateway settings that ConfigManager reads and writes as a
// whole. Each field is named after the last word of its settings path.

struct AzureServiceBusInfo {
    std::string sasprimarykey;
    std::string sasrulename;
    std::string servicebusnamespace;
    std::string servicebusqueuename;
};

struct AzureEventHubInfo {
    std::string eventhubname;
    std::string eventhubnamespace;
    std::string sastoken;
    std::string publishername;
};

struct RMQReceiverInfo {
    std::string hostname;
    std::string username;
    std::string password;
    std::string virtualhostname;
    std::string queuename;
};

struct RMQSenderInfo {
    std::string hostname;
    std::string username;
    std::string password;
    std::string virtualhostname;
    std::string exchangename;
    std::string exchangetype;
    std::string eventroutingkey;
};

// A whole-number setting that bounds what clients, peers, packages or files
// may make the gateway do: where it lives, the value that serves when it is
// absent, empty or refused, and the range a value must lie in.
struct NumberSetting {
    std::string path;
    std::uint64_t fallback;
    std::uint64_t min;
    std::uint64_t max;
    Quintrel::SettingUnit unit = Quintrel::SettingUnit::None;
};

struct SignatureInfo {
    std::string algorithm;
    std::string publickey;
};

struct LogConfig {
    int32_t maxlogfiles = 0;
    // Bytes.
    int32_t maxlogfilesize = 0;
    std::string loglevel;
    bool enablesyslog = false;
};

struct EventLogConfig {
    int64_t logflushtimeout = 0;
    int64_t maxlogs = 0;
    // True once both numbers were read.
    bool present = false;
};

struct FileDownloadConfig {
    bool retryenable = false;
    int32_t maxretry = 0;
    int32_t retrytimeout = 0;
};

// Poll intervals in setting order.
struct PollConfig {
    std::vector<int32_t> intervals;
};

// Interface names in setting order.
struct NetworkInterfaceInfo {
    std::vector<std::string> names;
};
