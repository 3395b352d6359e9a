#include "QuintrelDevice.h"

#include "FirmwarePackage.h"

#include "discovery/IStorage.h"
#include "discovery/IDiscoveryService.h"
#include "messages/Timer.h"
#include "engine/IQuintrelDriver.h"

#include <json/json.h>

#include <fstream>
#include <string>

using namespace Quintrel;

namespace {

const char* const kPresetListing =
    "{\"collection\":\"complete\",\"metadata\":[\"name\",\"modified time\",\"checksum\"],\"presets\":[{\"checksum\":"
    "\"wUj7oY+d3crrRKh87nNoww==\",\"modified time\":0,\"name\":\"2\",\"type\":\"Local\"},{\"checksum\":"
    "\"J76dQDYvSWDvbx1HTQXf5g==\",\"modified time\":0,\"name\":\"Current\",\"type\":\"System\"},{\"checksum\":"
    "\"J76dQDYvSWDvbx1HTQXf5g==\",\"modified time\":0,\"name\":\"Default\",\"type\":\"System\"},{\"checksum\":"
    "\"hvbU5eb3OjOOnKwT+vlHVA==\",\"modified time\":0,\"name\":\"Globals\",\"type\":\"System\"}],\"types\":[\"all\"],"
    "\"version\":\"bdb8e559-6e75-40f5-ab3d-032d475f5aee\"}";

const char* const kEmptyPath = "Wrong Path name/path name empty !! ";

} // namespace

std::string QuintrelDevice::GetStateText()
{
    std::string report = "listeners: ";
    for (const auto& address : ListenAddresses())
        report += address + " ";
    report += ":" + _deviceState + "," + _presetInfo1 + "," + _presetInfo2;
    LogDetail(*this, "QND500I Sending device state", report);
    return report;
}

std::string QuintrelDevice::GetPresetPath()
{
    return _presetInfo2;
}

bool QuintrelDevice::SetIP(const std::string& ip, const std::string& subnetmask, const std::string& gateway,
                           const std::string& mac, const bool& dhcp)
{
    auto* disco = Discovery();
    if (disco && disco->IsLocalMac(mac)) {
        LogInfo(*this, "QND502I SetIP request observed. Device MAC found", mac);
        return true;
    }
    return false;
}

bool QuintrelDevice::EnterFirmwareUpdateMode(std::string& error, std::string arguments)
{
    LogInfo(*this, "QND503I Entering firmware update mode", arguments);
    return true;
}

bool QuintrelDevice::HandleExecMap(const std::string& path, const std::string& command,
                                   const std::map<std::string, std::string>& args, std::string& result)
{
    if (path.empty()) {
        result = kEmptyPath;
        return false;
    }
    auto presetStep = [&](const char* state, auto operation) {
        if (!_storage)
            return false;
        _storage->SetValueForPath("/configuration/device/devicestate", "variant", state, false);
        bool ok = false;
        try {
            ok = operation();
        } catch (const std::exception& e) {
            result = e.what();
            ok = false;
        }
        // Whatever the preset store did, the device is running again.
        _storage->SetValueForPath("/configuration/device/devicestate", "variant", "Running", false);
        return ok;
    };
    const std::string base = PresetBaseFolder();
    if (command == "update")
        return presetStep("Storing-Preset", [&] { return _storage->StorePreset(base, args, result); });
    if (command == "recall")
        return presetStep("Recalling-Preset", [&] { return _storage->RecallPreset(base, args, result); });
    if (command == "new")
        return presetStep("Adding-Preset", [&] { return _storage->AddPreset(base, args, result); });
    if (command == "lximport")
        return true;
    if (command == "reset") {
        if (args.empty()) {
            LogInfo(*this, "QND507I Empty parameter list, executing default reset level... ");
        } else {
            auto it = args.find("level");
            if (it != args.end() && IsResetLevelValid(path + "/reset/arguments/level", it->second))
                LogInfo(*this, "QND506I Executing Restart on level: " + it->second);
            else
                LogInfo(*this, "QND508I Path invalid or parameter not found in config, executing default reset level... ");
        }
        return true;
    }
    if (command == "checksum") {
        result = "J+NgBw==";
        return true;
    }
    result = command + " not recognized";
    return false;
}

bool QuintrelDevice::IsResetLevelValid(const std::string& path, const std::string& level)
{
    if (!_storage) {
        LogWarning(*this, "QND509W _storage not defined");
        return false;
    }
    Json::Value node;
    if (!_storage->GetAttributesForPath(path.c_str(), node))
        return false;
    if (node.isObject() && node[".enums"].isArray()) {
        for (const auto& e : node[".enums"])
            if (e.isString() && e.asString() == level)
                return true;
    }
    return false;
}

bool QuintrelDevice::HandleExecList(const std::string& path, const std::string& command,
                                    const std::vector<std::string>& args, std::string& result)
{
    if (path.empty()) {
        result = kEmptyPath;
        return false;
    }
    if (command == "lximport" || command == "checksum")
        return true;
    if (command == "reset") {
        if (args.empty())
            LogInfo(*this, "QND504I Empty parameter list, executing default reset level... ");
        return true;
    }
    result = command + " not recognized";
    return false;
}

bool QuintrelDevice::HandleExecText(const std::string& path, const std::string& command, const std::string& args,
                                    std::string& result)
{
    if (path.empty()) {
        result = kEmptyPath;
        return false;
    }
    if (command == "send") {
        result = kPresetListing;
        return true;
    }
    if (command == "lximport" || command == "reboot" || command == "sendstring")
        return true;
    if (command == "reset") {
        if (args.empty())
            LogInfo(*this, "QND505I Empty parameter list, executing default reset level... ");
        return true;
    }
    result = command + " not recognized";
    return false;
}

bool QuintrelDevice::AnswerUnhandledLine(std::string& line)
{
    std::string command, body;
    if (_engine)
        _engine->SplitCommandLine(line, command, body);
    line = command + " {\"message\":\"processed\"}";
    return true;
}

std::string QuintrelDevice::MeterFilePath(const std::string& file) const
{
    return JoinFirmwarePath(JoinFirmwarePath(_deviceRoot, _commonConfigPath), file);
}

int QuintrelDevice::LoadMeters(const std::string& value)
{
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(',', start);
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto colon = item.find(':');
        if (colon == std::string::npos) {
            LogError(*this, "QND520E Meter item without a file name", item);
            return 1;
        }
        const std::string name = item.substr(0, colon);
        const auto colon2 = item.find(':', colon + 1);
        const std::string file =
            item.substr(colon + 1, colon2 == std::string::npos ? std::string::npos : colon2 - colon - 1);
        const std::string path = MeterFilePath(file);
        std::ifstream in(path);
        if (!in) {
            LogError(*this, "QND980E Unable to open meter simulation file", path);
            return 1;
        }
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        {
            std::lock_guard lock(_stateMutex);
            _meters.emplace(name, std::move(lines));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return 0;
}

void QuintrelDevice::SetMeterTimeout(const std::string& value)
{
    long long v = 0;
    try {
        v = std::stoll(value);
    } catch (const std::invalid_argument& e) {
        LogError(*this, "QND990E Invalid argument exception", e.what());
        return;
    } catch (const std::out_of_range& e) {
        LogError(*this, "QND991E Out of range exception", e.what());
        return;
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        LogError(*this, "QND991E Out of range exception", "stoi");
        return;
    }
    auto u = static_cast<uint64_t>(static_cast<int64_t>(v));
    if (u > 5000)
        u = 5000;
    if (u < 100)
        u = 100;
    _meterTimeout = u;
    LogInfo(*this, "QND030I Meter timeout set to", std::to_string(u));
    StartMeterTimer();
}

void QuintrelDevice::StartMeterTimer()
{
    if (!_engine)
        return;
    Timer* old = nullptr;
    {
        std::lock_guard lock(_stateMutex);
        old = _meterTimer;
        _meterTimer = nullptr;
    }
    if (old)
        _engine->DestroyTimer(old);
    Timer* timer = _engine->CreateTimer("METER_POLL");
    if (!timer)
        return;
    {
        std::lock_guard lock(_stateMutex);
        _meterTimer = timer;
    }
    timer->Start(_meterTimeout, [this] { StepMeters(); });
}

void QuintrelDevice::StepMeters()
{
    std::vector<std::pair<std::string, std::string>> writes;
    {
        std::lock_guard lock(_stateMutex);
        for (const auto& [name, lines] : _meters) {
            if (lines.empty())
                continue; // nothing to write for an empty file
            if (_meterIndex >= lines.size())
                _meterIndex = 0;
            writes.emplace_back("/configuration/device/" + name, lines[_meterIndex]);
        }
        ++_meterIndex;
    }
    if (!_storage)
        return;
    for (const auto& [path, value] : writes)
        _storage->SetValueForPath(path.c_str(), "number", value.c_str(), false);
}
