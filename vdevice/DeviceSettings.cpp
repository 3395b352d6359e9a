// The "qntldev.conf" keys: one row a key, and the one walk that reads a
// value, checks its range and takes it. The configuration file and the
// console ("<key> <value>" sets it, "<key>" alone shows it) both go through
// the rows.

#include "QuintrelDevice.h"

#include "ConsoleWords.h"

#include "discovery/GuidText.h"
#include "discovery/IStorage.h"
#include "discovery/IDiscoveryService.h"
#include "messages/SettingText.h"
#include "services/IFileTransferService.h"
#include "transport/ConnectionBounds.h"
#include "engine/IQuintrelDriver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace Quintrel;

namespace {

const char* const kLevelNames[] = {"silent", "error", "warning", "info", "summary", "detail", "trace", "debug"};

// The yes/no words of "qntldev.conf", in any case: the first three say yes.
const WordRule& FlagWords()
{
    static const WordRule rule{{"yes", "true", "on", "no", "false", "off"}, true};
    return rule;
}

const WordRule& LevelWords()
{
    static const WordRule rule{{std::begin(kLevelNames), std::end(kLevelNames)}, true};
    return rule;
}

std::string FlagText(bool flag)
{
    return flag ? "true" : "false";
}

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

bool Shown(std::vector<std::string>& values, std::string value)
{
    values = {std::move(value)};
    return true;
}

constexpr uint64_t Day = 86400000;

NumberRule Whole(uint64_t min, uint64_t max)
{
    return {min, max, SettingUnit::None};
}

NumberRule Bytes(uint64_t min, uint64_t max)
{
    return {min, max, SettingUnit::Bytes};
}

NumberRule Duration(uint64_t min, uint64_t max)
{
    return {min, max, SettingUnit::Milliseconds};
}

} // namespace

// A key's value as its reader left it: the text as written, and what the
// text reads as for the number and flag readers.
struct QuintrelDevice::SettingValue {
    std::string text;
    uint64_t number = 0;
    bool flag = false;
};

// One key. The reader takes the text whole or says what the key takes,
// and the walk words the refusal; apply returns 0 when the value was
// taken, 1 when refused (its own report); show fills what "<key>" alone
// prints, false (or none) for a key that is not shown.
struct QuintrelDevice::SettingKey {
    using Values = std::vector<std::string>;
    using Reader = bool (*)(QuintrelDevice& device, const SettingKey& row, const std::string& text,
                            SettingValue& value, std::string& takes);
    const char* key;
    Reader read;
    // The number a number key takes; "0 or" a range when zero is taken too
    // (it switches the bound off).
    NumberRule number;
    int (*apply)(QuintrelDevice& device, const SettingKey& row, const SettingValue& value);
    bool (*show)(QuintrelDevice& device, const SettingKey& row, Values& values);
    // The device attributes' place in the store.
    const char* storePath = nullptr;
    bool zeroTaken = false;
    // The code of a refused value's error line (and the catalogue's text
    // of a code that has one of its own).
    const char* refusalCode = "QND031E";
};

IDiscoveryService* QuintrelDevice::Discovery() const
{
    return _engine ? _engine->GetDiscoveryService() : nullptr;
}

IFileTransferService* QuintrelDevice::FileTransfer() const
{
    return _engine ? _engine->GetFileTransferService() : nullptr;
}

const std::vector<QuintrelDevice::SettingKey>& QuintrelDevice::SettingTable()
{
    using Device = QuintrelDevice;
    using Row = SettingKey;
    using Value = SettingValue;
    using Values = SettingKey::Values;

    // ---- readers
    static constexpr auto text = [](Device&, const Row&, const std::string& written, Value& v, std::string&) {
        v.text = written;
        return true;
    };
    // The whole text as a number in the key's range (a duration may carry
    // its unit).
    static constexpr auto number = [](Device&, const Row& r, const std::string& written, Value& v,
                                      std::string& takes) {
        v.text = written;
        if ((r.zeroTaken && written == "0") || r.number.Read(written, v.number)) {
            if (written == "0")
                v.number = 0;
            return true;
        }
        takes = (r.zeroTaken ? "0 (none), or " : "") + r.number.Takes();
        return false;
    };
    static constexpr auto flag = [](Device&, const Row&, const std::string& written, Value& v, std::string& takes) {
        v.text = written;
        std::size_t word = 0;
        if (FlagWords().Read(written, word)) {
            v.flag = word < 3;
            return true;
        }
        takes = FlagWords().Takes();
        return false;
    };
    // An address (or "ALL") and a port, as the listener is opened at
    // start-up: a bad one is refused here, where its line can be named.
    static constexpr auto listenerText = [](Device&, const Row&, const std::string& written, Value& v,
                                            std::string& takes) {
        v.text = written;
        ListenerParts parts;
        return QuintrelDevice::ReadListenerText(written, parts, takes);
    };
    // A GUID that does not read as one would make the device the nil GUID.
    static constexpr auto guidText = [](Device&, const Row&, const std::string& written, Value& v,
                                        std::string& takes) {
        v.text = written;
        DeviceRecord::Guid guid{};
        if (ParseGuidText(written, guid))
            return true;
        takes = "32 hexadecimal digits, bare or dashed 8-4-4-4-12, braces allowed";
        return false;
    };
    static constexpr auto modeWord = [](Device&, const Row&, const std::string& written, Value& v,
                                        std::string& takes) {
        static const WordRule modes{{"device", "controller"}};
        v.text = written;
        std::size_t word = 0;
        if (modes.Read(written, word))
            return true;
        takes = modes.Takes();
        return false;
    };
    static constexpr auto levelName = [](Device&, const Row&, const std::string& written, Value& v,
                                         std::string& takes) {
        v.text = written;
        std::size_t level = 0;
        if (LevelWords().Read(written, level)) {
            v.number = level;
            return true;
        }
        takes = LevelWords().Takes();
        return false;
    };

    // ---- appliers and shows shared by several keys
    static constexpr auto takeFlag = [](Device& d, const Row& r, const Value& v, bool& field, bool logged) {
        field = v.flag;
        if (logged)
            LogInfo(d, std::string("QND030I ") + r.key + " set to", FlagText(field));
        else
            std::cout << r.key << " set to " << FlagText(field) << std::endl;
    };
    static constexpr auto takeText = [](Device& d, const Row& r, const Value& v, std::string& field) {
        field = v.text;
        LogInfo(d, std::string("QND030I ") + r.key + " set to", v.text);
        return 0;
    };
    // A switch of the discovery service, kept here for its start.
    static constexpr auto discoFlag = [](Device& d, const Row& r, const Value& v, bool& field, bool logged,
                                         void (IDiscoveryService::*push)(bool)) {
        takeFlag(d, r, v, field, logged);
        if (auto* disco = d.Discovery())
            (disco->*push)(v.flag);
        return 0;
    };
    // A time-out or limit of the discovery service, kept here for its start.
    static constexpr auto discoNumber = [](Device& d, const Row& r, const Value& v, uint64_t& field, auto push) {
        field = v.number;
        if (auto* disco = d.Discovery())
            (disco->*push)(field);
        LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(field));
        return 0;
    };
    // A bound of the engine's routing, kept here for its start.
    static constexpr auto engineNumber = [](Device& d, const Row& r, const Value& v, uint64_t& field) {
        field = v.number;
        if (d._engine)
            d._engine->SetReturnRouteLimits(d._maxReturnRoutes, d._returnRouteTimeout);
        LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(field));
        return 0;
    };
    // A number of the file transfer service, kept here for its start.
    static constexpr auto filesNumber = [](Device& d, const Value& v, uint64_t& field, auto push) {
        field = v.number;
        if (auto* files = d.FileTransfer())
            (files->*push)(field);
    };
    // The kept number, and the service's own when the service exists.
    static constexpr auto keptAndLive = [](Values& out, uint64_t kept, auto* service, auto get) {
        out = {Number(kept)};
        if (service)
            out.push_back(Number((service->*get)()));
        return true;
    };
    // The store is made after the file is read: a device attribute waits
    // for it.
    static constexpr auto quiet = [](Device& d, const Row& r, const Value& v) {
        if (!d._storage) {
            d._pendingStoreSettings.emplace_back(LookupSettingKey(r.key), v.text);
            return 0;
        }
        d.RunOnEngine([&] { d._storage->SetValueForPath(r.storePath, "variant", v.text.c_str(), false); });
        return 0;
    };
    static constexpr auto reported = [](Device& d, const Row& r, const Value& v) {
        const bool stored = d._storage != nullptr;
        quiet(d, r, v);
        if (stored)
            LogInfo(d, std::string("QND030I ") + r.key + " set to", v.text);
        return 0;
    };
    static constexpr auto store = [](Device& d, const Row& r, Values& out) {
        if (!d._storage)
            return false;
        std::string value;
        d.RunOnEngine([&] { d._storage->GetValueForPath(r.storePath, "variant", value); });
        return Shown(out, value);
    };
    // A certificate, key or DH parameter file named for the TLS context,
    // read when the engine starts: it must exist now.
    static constexpr auto tlsFileName = [](Device& d, const Value& v, std::string& field, const char* missing,
                                           const char* report) {
        if (v.text.empty())
            return 0;
        std::error_code ec;
        if (!std::filesystem::exists(v.text, ec)) {
            LogError(d, missing);
            return 1;
        }
        field = v.text;
        LogInfo(d, report, v.text);
        return 0;
    };
    // A certificate, key or DH parameter file read at once; a file that is
    // not there leaves the text as it was.
    static constexpr auto tlsFileText = [](Device& d, const Value& v, std::string& field, const char* unreadable,
                                           const char* report) {
        std::error_code ec;
        if (v.text.empty() || !std::filesystem::exists(v.text, ec))
            return 0;
        std::ifstream in(v.text, std::ios::binary);
        if (!in) {
            LogError(d, unreadable, v.text);
            return 1;
        }
        std::stringstream read;
        read << in.rdbuf();
        field = read.str();
        if (report)
            LogInfo(d, report, v.text);
        return 0;
    };

    // A limit of the per-peer count of failed proofs, kept here for the
    // discovery service's start.
    static constexpr auto peerProofLimit = [](Device& d, const Row& r, const Value& v, auto member, auto number) {
        d._peerProofLimits.*member = number(v.number);
        if (auto* disco = d.Discovery())
            disco->SetPeerProofLimits(d._peerProofLimits);
        LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
        return 0;
    };
    using Limits = PeerProofFailures::Limits;

    static const std::vector<Row> table = {
        // Failed proofs of the verification code, counted per peer address
        // across its connections.
        {"auth-failed-proofs-per-second", number, Whole(0, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             return peerProofLimit(d, r, v, &Limits::failuresPerSecond,
                                   [](uint64_t n) { return static_cast<uint32_t>(n); });
         },
         [](Device& d, const Row&, Values& out) {
             return Shown(out, Number(uint64_t{d._peerProofLimits.failuresPerSecond}));
         }},
        {"auth-peer-free-failures", number, Whole(0, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             return peerProofLimit(d, r, v, &Limits::freeFailures, [](uint64_t n) { return static_cast<uint32_t>(n); });
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(uint64_t{d._peerProofLimits.freeFailures})); }},
        {"auth-peer-forgive-interval", number, Duration(1, Day),
         [](Device& d, const Row& r, const Value& v) {
             return peerProofLimit(d, r, v, &Limits::forgiveInterval,
                                   [](uint64_t n) { return std::chrono::milliseconds(n); });
         },
         [](Device& d, const Row&, Values& out) {
             return Shown(out, Number(static_cast<uint64_t>(d._peerProofLimits.forgiveInterval.count())));
         }},
        {"auth-peers", number, Whole(1, 10000000),
         [](Device& d, const Row& r, const Value& v) {
             return peerProofLimit(d, r, v, &Limits::peers, [](uint64_t n) { return static_cast<std::size_t>(n); });
         },
         [](Device& d, const Row&, Values& out) {
             return Shown(out, Number(static_cast<uint64_t>(d._peerProofLimits.peers)));
         }},
        {"broadcast", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._broadcast, false, &IDiscoveryService::SetBroadcast);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._broadcast)); }},
        {"broadcast-udp", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._broadcastUdp, false, &IDiscoveryService::SetBroadcastUdp);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._broadcastUdp)); }},
        {"block-size", number, Bytes(512, 268435456),
         [](Device& d, const Row&, const Value& v) {
             filesNumber(d, v, d._blockSize, &IFileTransferService::SetBlockSize);
             std::cout << "block-size set to " << d._blockSize << std::endl;
             return 0;
         },
         [](Device& d, const Row&, Values& out) {
             return keptAndLive(out, d._blockSize, d.FileTransfer(), &IFileTransferService::GetBlockSize);
         }},
        {"common-config-path", text, {},
         [](Device& d, const Row& r, const Value& v) { return takeText(d, r, v, d._commonConfigPath); },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._commonConfigPath); }},
        {"descriptor-file", text, {},
         [](Device& d, const Row& r, const Value& v) { return takeText(d, r, v, d._descriptorFile); },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._descriptorFile); }},
        {"descriptor-version", text, {}, quiet, store, "/version"},
        {"device-class", text, {}, reported, store, "/configuration/device/classname"},
        {"device-container", text, {}, reported, store, "/configuration/device/container"},
        {"device-descriptorlocation", text, {}, reported, store,
         "/configuration/device/descriptorlocation"},
        {"device-exclusions", text, {}, reported, store, "/configuration/device/exclusions"},
        {"device-family", text, {}, reported, store, "/configuration/device/family"},
        {"device-fingerprint", text, {}, reported, store, "/configuration/device/fingerprint"},
        {"device-guid", guidText, {}, reported, store, "/configuration/device/guid"},
        {"device-label", text, {}, reported, store, "/configuration/device/label"},
        {"device-locating", text, {}, reported, store, "/configuration/device/locating"},
        {"device-location", text, {}, reported, store, "/configuration/device/location"},
        {"device-manufacturer", text, {}, reported, store, "/configuration/device/manufacturer"},
        {"device-model", text, {}, reported, store, "/configuration/device/model"},
        {"device-name", text, {}, reported, store, "/configuration/device/name"},
        {"device-protocolversion", text, {}, reported, store, "/configuration/device/protocolversion"},
        {"device-root", text, {},
         [](Device& d, const Row& r, const Value& v) { return takeText(d, r, v, d._deviceRoot); },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._deviceRoot); }},
        {"device-serialnumber", text, {}, quiet, store, "/configuration/device/serialnumber"},
        // Shown is the state this program reports, not the stored one.
        {"device-state", text, {}, reported,
         [](Device& d, const Row&, Values& out) { return Shown(out, d._deviceState); },
         "/configuration/device/devicestate"},
        {"device-version", text, {}, reported, store, "/configuration/device/version"},
        {"disco-interval", number, Duration(2000, 60000),
         [](Device& d, const Row& r, const Value& v) {
             d._discoInterval = v.number;
             if (auto* disco = d.Discovery())
                 disco->SetDiscoInterval(d._discoInterval);
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._discoInterval)); }},
        {"disco-reply", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._discoReply, true, &IDiscoveryService::SetDiscoReply);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._discoReply)); }},
        {"disco-reply-port", number, Whole(1, 65535),
         [](Device& d, const Row& r, const Value& v) {
             d._discoReplyPort = Number(v.number);
             if (auto* disco = d.Discovery())
                 disco->SetReplyPort(d._discoReplyPort);
             LogInfo(d, std::string("QND030I ") + r.key + " set to", d._discoReplyPort);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._discoReplyPort); }},
        {"disco-send", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._discoSend, true, &IDiscoveryService::SetDiscoSend);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._discoSend)); }},
        // Accepted for older files; nothing uses it.
        {"fader-interval", text, {}, [](Device&, const Row&, const Value&) { return 0; }, nullptr},
        {"transfer-count", number, Whole(1, 100),
         [](Device& d, const Row&, const Value& v) {
             filesNumber(d, v, d._transferCount, &IFileTransferService::SetTransferCount);
             LogInfo(d, "QND030I File transfer count set to", Number(d._transferCount));
             return 0;
         },
         [](Device& d, const Row&, Values& out) {
             return keptAndLive(out, d._transferCount, d.FileTransfer(), &IFileTransferService::GetTransferCount);
         }},
        {"firmware-file", text, {},
         [](Device& d, const Row& r, const Value& v) { return takeText(d, r, v, d._firmwareFile); },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._firmwareFile); }},
        {"firmware-path", text, {},
         [](Device& d, const Row& r, const Value& v) { return takeText(d, r, v, d._firmwarePath); },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._firmwarePath); }},
        {"ipv6", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             takeFlag(d, r, v, d._ipv6, true);
             if (d._engine)
                 d._engine->SetUseIPv6(v.flag);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._ipv6)); }},
        {"keepalive-disco-interval", number, Duration(1000, 60000),
         [](Device& d, const Row& r, const Value& v) {
             d._keepaliveDiscoInterval = v.number;
             if (auto* disco = d.Discovery())
                 disco->SetKeepaliveDiscoInterval(d._keepaliveDiscoInterval);
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._keepaliveDiscoInterval)); }},
        // Started with the engine; shown are the addresses it listens on.
        {"listener", listenerText, {},
         [](Device& d, const Row&, const Value& v) {
             std::lock_guard lock(d._stateMutex);
             d._configuredListeners.push_back(v.text);
             return 0;
         },
         [](Device& d, const Row&, Values& out) {
             out = d.ListenAddresses();
             return true;
         }},
        {"lockstep-timeout", number, Duration(5000, 60000),
         [](Device& d, const Row& r, const Value& v) {
             return discoNumber(d, r, v, d._lockstepTimeout, &IDiscoveryService::SetLockstepTimeout);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._lockstepTimeout)); }, nullptr, true},
        {"localhost-broadcast", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._localhostBroadcast, true, &IDiscoveryService::SetLocalhostBroadcast);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._localhostBroadcast)); }},
        {"log-level", levelName, {},
         [](Device& d, const Row&, const Value& v) {
             QuintrelLog::Instance().SetLevel(v.number);
             LogAtLevel(d, 0, std::string("QND030I log-level set to (") + kLevelNames[v.number] + ")",
                        d.LogModuleName());
             return 0;
         },
         [](Device& d, const Row&, Values& out) {
             const uint64_t level = d.LogLevel();
             out = {level < 8 ? kLevelNames[level] : std::to_string(level)};
             return true;
         }},
        {"log-path", text, {},
         [](Device& d, const Row& r, const Value& v) {
             QuintrelLog::Instance().SetPath(v.text);
             return takeText(d, r, v, d._logPath);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._logPath); }},
        {"log-prefix", text, {},
         [](Device& d, const Row& r, const Value& v) {
             QuintrelLog::Instance().SetPrefix(v.text);
             return takeText(d, r, v, d._logPrefix);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._logPrefix); }},
        {"log-suffix", text, {},
         [](Device& d, const Row& r, const Value& v) {
             QuintrelLog::Instance().SetSuffix(v.text);
             return takeText(d, r, v, d._logSuffix);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._logSuffix); }},
        // How many lines of one kind the log writes per interval.
        {"log-repeat-lines", number, Whole(0, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             auto& log = QuintrelLog::Instance();
             log.SetRepeatLimit(v.number, log.RepeatIntervalMs());
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(log.RepeatLines()));
             return 0;
         },
         [](Device&, const Row&, Values& out) { return Shown(out, Number(QuintrelLog::Instance().RepeatLines())); }},
        {"log-repeat-interval", number, Duration(1, Day),
         [](Device& d, const Row& r, const Value& v) {
             auto& log = QuintrelLog::Instance();
             log.SetRepeatLimit(log.RepeatLines(), v.number);
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(log.RepeatIntervalMs()));
             return 0;
         },
         [](Device&, const Row&, Values& out) {
             return Shown(out, Number(QuintrelLog::Instance().RepeatIntervalMs()));
         }},
        {"max-queue-depth", number, Whole(0, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             return discoNumber(d, r, v, d._maxQueueDepth, &IDiscoveryService::SetMaxQueueDepth);
         },
         [](Device& d, const Row&, Values& out) {
             return keptAndLive(out, d._maxQueueDepth, d.Discovery(), &IDiscoveryService::GetMaxQueueDepth);
         }},
        // The process's bounds across all accepted connections.
        {"max-buffered-line-bytes", number, Bytes(65536, uint64_t{1} << 40),
         [](Device& d, const Row& r, const Value& v) {
             ConnectionBounds::Process()->SetMaxBufferedBytes(static_cast<std::size_t>(v.number));
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device&, const Row&, Values& out) {
             return Shown(out, Number(ConnectionBounds::Process()->MaxBufferedBytes()));
         }},
        {"max-connections", number, Whole(1, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             ConnectionBounds::Process()->SetMaxConnections(static_cast<std::size_t>(v.number));
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device&, const Row&, Values& out) {
             return Shown(out, Number(ConnectionBounds::Process()->MaxConnections()));
         }},
        {"max-connections-per-peer", number, Whole(1, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             ConnectionBounds::Process()->SetMaxConnectionsPerPeer(static_cast<std::size_t>(v.number));
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device&, const Row&, Values& out) {
             return Shown(out, Number(ConnectionBounds::Process()->MaxConnectionsPerPeer()));
         }},
        {"idle-connection-timeout", number, Duration(0, Day),
         [](Device& d, const Row& r, const Value& v) {
             ConnectionBounds::Process()->SetIdleTimeout(std::chrono::milliseconds(static_cast<int64_t>(v.number)));
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device&, const Row&, Values& out) {
             return Shown(out, Number(static_cast<uint64_t>(ConnectionBounds::Process()->IdleTimeout().count())));
         }},
        {"max-return-routes", number, Whole(0, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             return engineNumber(d, r, v, d._maxReturnRoutes);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._maxReturnRoutes)); }},
        {"return-route-timeout", number, Duration(0, Day),
         [](Device& d, const Row& r, const Value& v) {
             return engineNumber(d, r, v, d._returnRouteTimeout);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._returnRouteTimeout)); }},
        {"max-replies-per-datagram", number, Whole(0, 1000000),
         [](Device& d, const Row& r, const Value& v) {
             return discoNumber(d, r, v, d._maxRepliesPerDatagram, &IDiscoveryService::SetMaxRepliesPerDatagram);
         },
         [](Device& d, const Row&, Values& out) {
             return keptAndLive(out, d._maxRepliesPerDatagram, d.Discovery(),
                                &IDiscoveryService::GetMaxRepliesPerDatagram);
         }},
        {"udp-reply-bytes-per-second", number, Bytes(0, uint64_t{1} << 30),
         [](Device& d, const Row& r, const Value& v) {
             return discoNumber(d, r, v, d._udpReplyBytesPerSecond, &IDiscoveryService::SetUdpReplyBytesPerSecond);
         },
         [](Device& d, const Row&, Values& out) {
             return keptAndLive(out, d._udpReplyBytesPerSecond, d.Discovery(),
                                &IDiscoveryService::GetUdpReplyBytesPerSecond);
         }},
        {"udp-reply-burst-bytes", number, Bytes(1, uint64_t{1} << 30),
         [](Device& d, const Row& r, const Value& v) {
             return discoNumber(d, r, v, d._udpReplyBurstBytes, &IDiscoveryService::SetUdpReplyBurstBytes);
         },
         [](Device& d, const Row&, Values& out) {
             return keptAndLive(out, d._udpReplyBurstBytes, d.Discovery(), &IDiscoveryService::GetUdpReplyBurstBytes);
         }},
        {"meters", text, {}, [](Device& d, const Row&, const Value& v) { return d.LoadMeters(v.text); },
         nullptr},
        {"meterstimeout", number, Duration(100, 5000),
         [](Device& d, const Row&, const Value& v) {
             d.SetMeterTimeout(Number(v.number));
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._meterTimeout)); }},
        // A controller asks for "disco"; either mode answers it.
        {"mode", modeWord, {},
         [](Device& d, const Row&, const Value& v) {
             d._mode = v.text;
             LogInfo(d, "QND030I mode set to", v.text);
             d._discoSend = v.text == "controller";
             d._discoReply = true;
             if (auto* disco = d.Discovery()) {
                 disco->SetDiscoReply(d._discoReply);
                 disco->SetDiscoSend(d._discoSend);
             }
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._mode); }},
        {"reply-timeout", number, Duration(1000, 60000),
         [](Device& d, const Row& r, const Value& v) {
             return discoNumber(d, r, v, d._replyTimeout, &IDiscoveryService::SetReplyTimeout);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._replyTimeout)); }, nullptr, true},
        {"senddisco-address", text, {},
         [](Device& d, const Row&, const Value& v) {
             d._sendDiscoAddress = v.text;
             if (auto* disco = d.Discovery())
                 disco->SetSendDiscoAddress(v.text);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._sendDiscoAddress); }},
        // Kept as the number read; the service gets it at its start.
        {"senddisco-attempts", number, Whole(0, 1000000),
         [](Device& d, const Row&, const Value& v) {
             d._sendDiscoAttempts = Number(v.number);
             if (auto* disco = d.Discovery())
                 disco->SetSendDiscoAttempts(v.number);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._sendDiscoAttempts); }},
        {"senddisco-interval", number, Duration(1, Day),
         [](Device& d, const Row&, const Value& v) {
             d._sendDiscoInterval = Number(v.number);
             if (auto* disco = d.Discovery())
                 disco->SetSendDiscoInterval(v.number);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._sendDiscoInterval); }},
        // Kept even before the file transfer service exists, and handed to
        // it once it does. A root that does not exist is refused here.
        {"storage-root-path", text, {},
         [](Device& d, const Row&, const Value& v) {
             std::error_code ec;
             if (v.text != "null" && !std::filesystem::is_directory(v.text, ec)) {
                 LogError(d, "QND031E Unable to set storage-root-path", "Does Not Exist");
                 return 1;
             }
             d._storageRootPath = v.text == "null" ? std::string() : std::filesystem::absolute(v.text, ec).string();
             d._storageRootPathSet = true;
             LogInfo(d, "QND030I storage-root-path set to", v.text);
             d.ApplyStorageRootPath();
             return 0;
         },
         [](Device& d, const Row&, Values& out) {
             if (!d._storageRootPathSet)
                 return false;
             out = {d._storageRootPath};
             return true;
         }},
        {"subnet-broadcast", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._subnetBroadcast, true, &IDiscoveryService::SetSubnetBroadcast);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._subnetBroadcast)); }},
        {"subnet-udp", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             return discoFlag(d, r, v, d._subnetUdp, true, &IDiscoveryService::SetSubnetUdp);
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._subnetUdp)); }},
        {"dump-traffic", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             takeFlag(d, r, v, d._dumpTraffic, true);
             if (d._engine)
                 d._engine->SetDumpTraffic(v.flag);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._dumpTraffic)); }},
        // The log never goes to a system log here: the word is read, and
        // the answer is always no.
        {"syslogsupport", flag, {},
         [](Device& d, const Row&, const Value&) {
             QuintrelLog::Instance().SetSyslogSupported(false);
             LogInfo(d, "QND700I Syslog is not supported on Windows");
             return 0;
         },
         nullptr},
        {"tls-cert-file", text, {},
         [](Device& d, const Row&, const Value& v) {
             return tlsFileName(d, v, d._tlsCertFile, "QND981E Certificate file not found",
                                      "QND030I tls-cert-file set to");
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._tlsCertFile); }},
        {"tls-dh-file", text, {},
         [](Device& d, const Row&, const Value& v) {
             return tlsFileName(d, v, d._tlsDhFile, "QND981E Diffie-Hellman Params file not found",
                                      "QND030I tls-dhparams-file set to");
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._tlsDhFile); }},
        {"tls-key-file", text, {},
         [](Device& d, const Row&, const Value& v) {
             return tlsFileName(d, v, d._tlsKeyFile, "QND981E Key file not found", "QND030I tls-key-file set to");
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, d._tlsKeyFile); }},
        {"tls-cert", text, {},
         [](Device& d, const Row&, const Value& v) {
             return tlsFileText(d, v, d._certPem, "QND980E Unable to open cert file",
                                      "QND030I tls-cert set from file");
         },
         nullptr},
        // The key's file name is not reported.
        {"tls-key", text, {},
         [](Device& d, const Row&, const Value& v) {
             return tlsFileText(d, v, d._keyPem, "QND980E Unable to open key file", nullptr);
         },
         nullptr},
        {"tls-dhparams", text, {},
         [](Device& d, const Row&, const Value& v) {
             return tlsFileText(d, v, d._dhPem, "QND980E Unable to open DH params file",
                                      "QND030I tls-dhparams set from file");
         },
         nullptr},
        {"tls-pin-peers", flag, {},
         [](Device& d, const Row& r, const Value& v) {
             takeFlag(d, r, v, d._tlsPinPeers, true);
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, FlagText(d._tlsPinPeers)); }},
        {"tls-level", number, Whole(0, 3),
         [](Device& d, const Row& r, const Value& v) {
             d._tlsLevel = v.number;
             LogInfo(d, std::string("QND030I ") + r.key + " set to", Number(v.number));
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._tlsLevel)); }, nullptr, false,
         "QND035E Invalid TLS level:"},
        {"transfer-interval", number, Duration(50, 1000),
         [](Device& d, const Row&, const Value& v) {
             filesNumber(d, v, d._transferInterval, &IFileTransferService::SetTransferInterval);
             LogInfo(d, "QND030I File transfer interval set to", Number(d._transferInterval));
             return 0;
         },
         [](Device& d, const Row&, Values& out) { return Shown(out, Number(d._transferInterval)); }},
        // Never shown. New devices get the code on the engine's thread.
        {"verification-code", text, {},
         [](Device& d, const Row&, const Value& v) {
             {
                 std::lock_guard lock(d._stateMutex);
                 d._verificationCode = v.text;
             }
             if (auto* disco = d.Discovery()) {
                 disco->SetVerificationCode(v.text);
                 LogInfo(d, "QND030I verification-code set to");
             }
             return 0;
         },
         nullptr},
    };
    return table;
}

// ---------------------------------------------------------------- the walk

int QuintrelDevice::LookupSettingKey(const std::string& key)
{
    const auto& table = SettingTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (key == table[i].key)
            return static_cast<int>(i + 1);
    return 0;
}

std::vector<std::string> QuintrelDevice::SettingKeyNames()
{
    std::vector<std::string> names;
    for (const auto& row : SettingTable())
        names.emplace_back(row.key);
    return names;
}

int QuintrelDevice::ApplySetting(int id, const std::string& text)
{
    const auto& table = SettingTable();
    if (id < 1 || static_cast<std::size_t>(id) > table.size())
        return 0;
    const SettingKey& row = table[static_cast<std::size_t>(id - 1)];
    SettingValue value;
    std::string takes;
    if (!row.read(*this, row, text, value, takes)) {
        RefuseSetting(id, text, takes);
        return 1;
    }
    return row.apply(*this, row, value);
}

std::string QuintrelDevice::SettingTakes(int id)
{
    const auto& table = SettingTable();
    if (id < 1 || static_cast<std::size_t>(id) > table.size())
        return {};
    const SettingKey& row = table[static_cast<std::size_t>(id - 1)];
    // No key takes a control character: what the refusal of one says is
    // what the key takes.
    QuintrelDevice device;
    SettingValue value;
    std::string takes;
    if (row.read(device, row, "\x01", value, takes))
        return "a text";
    return takes;
}

void QuintrelDevice::RefuseSetting(int id, const std::string& text, const std::string& takes)
{
    const SettingKey& row = SettingTable()[static_cast<std::size_t>(id - 1)];
    std::vector<std::string> values;
    std::string serves = "nothing changes";
    if (std::string(row.key) == "listener")
        serves = "no listener is added";
    else if (GetSetting(id, values) && !values.empty())
        serves = "'" + values.front() + "' serves";
    const std::string line = std::string(row.refusalCode) + " " + SettingRefusalText(row.key, text, takes, serves);
    if (_settingPlace.empty())
        LogError(*this, line);
    else
        LogError(*this, line, _settingPlace);
}

bool QuintrelDevice::GetSetting(int id, std::vector<std::string>& values)
{
    const auto& table = SettingTable();
    if (id < 1 || static_cast<std::size_t>(id) > table.size())
        return false;
    const SettingKey& row = table[static_cast<std::size_t>(id - 1)];
    return row.show && row.show(*this, row, values);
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

bool QuintrelDevice::ReadConfigFile()
{
    return ReadConfigFile(_configPath);
}

bool QuintrelDevice::ReadConfigFile(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return true; // no configuration file: the defaults hold
    // A file that is there but cannot be read would leave its settings
    // (the verification code among them) silently at their defaults.
    std::ifstream in;
    if (!std::filesystem::is_directory(status))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        LogError(*this, "QND980E Unable to open file", path);
        return false;
    }
    ReadConfig(in, path);
    if (in.bad()) {
        LogError(*this, "QND980E Unable to open file", path);
        return false;
    }
    return true;
}

namespace {

// What is wrong with a line that is not "<key> = <value>", in words; the
// line as SplitConfigWords split it.
std::string MalformedLineReason(const std::vector<std::string>& words, const std::string& line)
{
    const auto equals = std::find(words.begin(), words.end(), "=");
    if (equals == words.end())
        return line.find('=') == std::string::npos ? "no '=' after the key"
                                                   : "'=' stands without a blank on each side";
    if (equals == words.begin())
        return "no key before '='";
    if (equals != words.begin() + 1)
        return "the key holds a blank";
    if (words.size() == 2)
        return "no value after '='";
    return "the value holds a blank, ';', '#' or an apostrophe; a value is one word";
}

} // namespace

bool QuintrelDevice::ReadConfig(std::istream& in, const std::string& path)
{
    std::string line;
    int number = 0;
    bool taken = true;
    // A line that is not taken is named and skipped; the lines after it
    // still count.
    auto skip = [&](const std::string& what) {
        LogWarning(*this, what, path + ":" + std::to_string(number));
        taken = false;
    };
    while (std::getline(in, line)) {
        ++number;
        // A byte order mark, which some editors write, is no part of the
        // first key.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = WithoutConfigComment(line);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t");
        const std::string kept = line.substr(first, last - first + 1);
        const auto words = SplitConfigWords(kept);
        if (words.size() != 3 || words[1] != "=") {
            skip("QND032W Malformed configuration line skipped, expected <key> = <value>: " +
                 MalformedLineReason(words, kept) + " ('" + kept + "')");
            continue;
        }
        const int id = LookupSettingKey(words[0]);
        if (id == 0) {
            skip("QND033W Unknown configuration key " + words[0] + " skipped");
            continue;
        }
        _settingPlace = path + ":" + std::to_string(number);
        const int refused = ApplySetting(id, words[2]);
        _settingPlace.clear();
        if (refused != 0)
            skip("QND034W Configuration value refused for " + words[0] + ", line skipped");
    }
    return taken;
}
