// Feeds arbitrary texts to the gateway settings that are parsed: the poll
// list, the interface names, the numbers, the flags and the log level. The input's
// lines are the values, in the order of the table below; each getter must
// give a result and never crash or throw.

#include "core/ConfigManager.h"
#include "core/WriteToAbsLog.h"

#include "device/JsonModel.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

const char* const Paths[] = {
    "/gateway/quintrel/poll",
    "/gateway/networkinterface/names",
    "/gateway/log/maxlogfiles",
    "/gateway/log/maxlogfilesize",
    "/gateway/eventlog/logflushtimeout",
    "/gateway/eventlog/maxlogs",
    "/gateway/filedownload/retrytimeout",
    "/gateway/filedownload/maxretry",
    "/gateway/filedownload/blocksize",
    "/gateway/quintrel/devicetimeout",
    "/gateway/debug/dumptraffic",
    "/gateway/log/enablesyslog",
    "/gateway/log/loglevel",
    "/gateway/package/maxextractratio",
};

// One string parameter at each path, plus the fixed log settings.
std::string Document()
{
    Json::Value root(Json::objectValue);
    auto put = [&root](std::string_view path, const char* value) {
        Json::Value* node = &root;
        size_t start = 1;
        for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
            node = &(*node)[std::string(path.substr(start, slash - start))];
            (*node)[".kind"] = "obj";
        }
        Json::Value& leaf = (*node)[std::string(path.substr(start))];
        leaf[".kind"] = "param";
        leaf[".type"] = "string";
        leaf[".value"] = value;
    };
    for (const char* path : Paths)
        put(path, "");
    return Json::writeString(Json::StreamWriterBuilder(), root);
}

std::unique_ptr<Quintrel::JsonModel> g_store;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_store = std::make_unique<Quintrel::JsonModel>(Document());
    ConfigManager::GetInstance()->Init(g_store.get());
    // Every record is formatted and then dropped.
    WriteToAbsLog::GetInstance()->SetLevel(5);
    WriteToAbsLog::GetInstance()->ExchangeObserver([](uint64_t, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const char* path : Paths) {
        const size_t end = input.find('\n');
        const std::string value(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        ConfigManager::GetInstance()->SetValueToStorage(path, value, false);
    }
    ConfigManager& config = *ConfigManager::GetInstance();
    PollConfig poll;
    NetworkInterfaceInfo names;
    LogConfig log;
    EventLogConfig events;
    FileDownloadConfig download;
    uint64_t timeout = 0;
    (void)config.GetPollConfig(poll);
    (void)config.GetNetworkInterfaceInfo(names);
    (void)config.GetLogConfig(log);
    (void)config.GetEventLogConfig(events);
    (void)config.GetFileDownloadConfig(download);
    (void)config.GetBlockSize();
    (void)config.GetDeviceTimeout(timeout);
    (void)config.IsDumpTraffic();
    (void)config.GetNumberSetting(ConfigManager::MaxExtractRatio);
    return 0;
}
