#include "DeviceModel.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include "messages/AtomicFile.h"
#include "discovery/GuidText.h"
#include "engine/IQuintrelDriver.h"
#include "messages/ObjectParamContainer.h"
#include "messages/SecureRandom.h"
#include "services/ISubscriptionService.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <json/reader.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t DataPathLimit = 260;

// An RFC 4122 version 4 GUID in its 36-character lower-case form.
std::string NewGuid()
{
    const std::string bytes = Quintrel::SecureRandomBytes(16);
    Quintrel::DeviceRecord::Guid guid{};
    for (size_t i = 0; i < guid.size(); ++i)
        guid[i] = static_cast<uint8_t>(bytes[i]);
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
    return Quintrel::GuidToText(guid);
}

// True when the text is one JSON document as the store reads it (the same
// reader and nesting limit); otherwise `reason` holds the parser's errors
// on one line.
bool IsJsonDocument(const std::string& text, std::string& reason)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (parsed)
        return true;
    // "* Line 1, Column 1\n  Syntax error: ...\n" on one line, each run of
    // line breaks and blanks one blank.
    reason.clear();
    for (const char c : errors) {
        const bool blank = c == '\n' || c == ' ' || c == '\t' || c == '\r';
        if (!blank)
            reason.push_back(c);
        else if (!reason.empty() && reason.back() != ' ')
            reason.push_back(' ');
    }
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    if (reason.empty())
        reason = "not a JSON document";
    return false;
}

} // namespace

DeviceModel::~DeviceModel() = default;

std::filesystem::path DeviceModel::GetDataPath()
{
    if (const char* env = std::getenv("QCVGW_DATA_PATH")) {
        const size_t length = std::char_traits<char>::length(env);
        if (length > 0 && length < DataPathLimit)
            return env;
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : self.parent_path();
}

bool DeviceModel::InitJSONModel(Quintrel::IQuintrelDriver* engine, const std::filesystem::path& folder)
{
    return InitJSONModel([engine](std::istream& in) { return engine->CreateStorage(in); }, folder);
}

bool DeviceModel::InitJSONModel(const StoreFactory& makeStore, const std::filesystem::path& folder)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _folder = folder;
    const std::string file = DescriptorPath().string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Failed to open: " << file << "endabsl";
        return false;
    }
    // The descriptor holds the cloud credentials: owner only, and every save
    // writes it so from its first byte on.
    if (::chmod(file.c_str(), PrivateMode) != 0)
        ABSLoggable::GetInstance(ABS_WARNING) << "Could not make " << file << " private" << "endabsl";
    RemoveUnfinishedSaves();
    ABSLoggable::GetInstance(ABS_INFO) << "defPath: " << file << "endabsl";
    // The store takes any text and keeps an empty model for one that is no
    // JSON; the reason goes only to the protocol's log. So it is read here
    // first, and a descriptor that is empty, cut short or nested too deep
    // stops the start with the file and the parser's reason.
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::string reason;
    if (!IsJsonDocument(text, reason)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Failed to read " << file << ": " << reason << "endabsl";
        return false;
    }
    std::istringstream document(text);
    _store = makeStore(document);
    if (_store == nullptr) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "InitJSONModel() failed" << "endabsl";
        return false;
    }
    if (!EnsureGuid()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "GUID setting failed" << "endabsl";
        return false;
    }
    if (!ReadEventLogLimits()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Failed to Initialize Event Log client configuration!"
                                               << "endabsl";
        return false;
    }
    SetValueForPath("/gateway/datapath", "variant", _folder.string().c_str(), false);
    SetValueForPath("/configuration/device/version", "variant", Version, false);
    return true;
}

bool DeviceModel::EnsureGuid()
{
    std::string guid;
    if (GetSetting("/configuration/device/guid", guid) && !guid.empty())
        return true;
    if (SetValueForPath("/configuration/device/guid", "variant", NewGuid().c_str(), false) != PATH_OK) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Failed to save GUID to Gateway" << "endabsl";
        return false;
    }
    return true;
}

bool DeviceModel::GetSetting(const std::string& path, std::string& value)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::string text;
    if (_store == nullptr || _store->GetValueForPath(path.c_str(), "variant", text) != PATH_OK)
        return false;
    value = std::move(text);
    return true;
}

bool DeviceModel::ReadListenerConfig(ListenerConfig& config)
{
    const std::string base = "/gateway/quintrel/listener/";
    std::string address, port, subnet, gateway, dhcp, mac;
    for (auto [name, value] : {std::pair{"ip", &address}, {"port", &port}, {"subnet", &subnet},
                               {"gateway", &gateway}, {"dhcp", &dhcp}, {"mac", &mac}}) {
        if (!GetSetting(base + name, *value)) {
            ABSLoggable::GetInstance(ABS_WARNING) << "Listener config not found" << "endabsl";
            return false;
        }
    }
    // The listener's settings are read whole: a port or a switch that does
    // not read opens no listener (port 0), named here.
    constexpr const char* NoListener = "the gateway opens no listener";
    // Without a port the listener is not configured: every adapter serves.
    if (port.empty())
        return false;
    std::uint64_t number = 0;
    config.port = 0;
    if (Quintrel::NumberRule{1, 65535}.Read(port, number))
        config.port = static_cast<int32_t>(number);
    else
        ABSLoggable::GetInstance(ABS_CRITICAL)
            << ConfigManager::RefusedSettingText(base + "port", port, Quintrel::NumberRule{1, 65535}.Takes(),
                                                 NoListener)
            << "endabsl";
    config.dhcp = false;
    if (!dhcp.empty() && !Quintrel::ReadTrueFalse(dhcp, config.dhcp)) {
        ABSLoggable::GetInstance(ABS_CRITICAL)
            << ConfigManager::RefusedSettingText(base + "dhcp", dhcp, Quintrel::TrueFalseTakes(), NoListener)
            << "endabsl";
        config.port = 0;
    }
    config.address = address;
    config.subnet = subnet;
    config.gateway = gateway;
    config.mac = mac;
    return true;
}

bool DeviceModel::ReadEventLogLimits()
{
    std::string files, size;
    if (!GetSetting("/gateway/log/maxlogfiles", files)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Log Max log files config not found" << "endabsl";
        return false;
    }
    if (!GetSetting("/gateway/log/maxlogfilesize", size)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Log Max file size config not found" << "endabsl";
        return false;
    }
    // Read as the gateway log reads them: a refused one is named, and its
    // default serves.
    std::vector<std::string> refusals;
    ConfigManager::ReadLogFileLimits(files, size, _maxFiles, _maxFileSize, refusals);
    for (const std::string& refusal : refusals)
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << " (event logs)" << "endabsl";
    return true;
}

void DeviceModel::RemoveUnfinishedSaves()
{
    // A save that a kill cut short leaves its temporary copy, credentials and
    // all; nothing of this process writes one before this point.
    for (const auto& leftover : Quintrel::AtomicFile::RemoveLeftovers(DescriptorPath().string())) {
        if (leftover.error.empty())
            ABSLoggable::GetInstance(ABS_INFO) << "Removed unfinished save " << leftover.path << "endabsl";
        else
            ABSLoggable::GetInstance(ABS_WARNING) << "Could not remove unfinished save " << leftover.path << ": "
                                                  << leftover.error << "endabsl";
    }
}

bool DeviceModel::Save(const std::string& changedPath)
{
    std::ostringstream text;
    _store->Stream(text);
    std::string error;
    if (!Quintrel::AtomicFile::Write(DescriptorPath().string(), text.str(), error, PrivateMode, *_steps)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Not able to save data to the model, path : " << changedPath
                                               << " (" << error << ")" << "endabsl";
        return false;
    }
    return true;
}

EventLogFiles& DeviceModel::EventLog()
{
    if (!_eventLog)
        _eventLog.emplace(_folder, _maxFiles, _maxFileSize);
    return *_eventLog;
}

void DeviceModel::SetStorageEventHandler(Quintrel::ISubscriptionService* handler)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _handler = handler;
    _store->SetStorageEventHandler(handler);
}

DeviceModel::STATUS DeviceModel::SetValueForPath(const char* path, const char* format, const char* value,
                                                 bool fromClient)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const STATUS status = _store->SetValueForPath(path, format, value, fromClient);
    if (status == PATH_OK)
        Save(path);
    return status;
}

void DeviceModel::SetObjectsParameters(Quintrel::ObjectParamContainer& container)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _store->SetObjectsParameters(container);
    // Peers set values this way; what took must survive a restart as a
    // single-value set does.
    for (const std::string& objectPath : container.GetContainerNames())
        for (const Quintrel::ContainerFormatValue& entry : *container.GetContainers(objectPath))
            for (const std::string& name : entry.GetContainerNames())
                for (const Quintrel::FormatValuePair& pair : *entry.GetContainer(name))
                    if (pair.error.empty()) {
                        Save(objectPath + (objectPath.empty() || objectPath.back() == '/' ? "" : "/") + name);
                        return;
                    }
}

bool DeviceModel::StoreEvent(const std::string& event)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!EventLog().Store(event))
        return false;
    if (_handler != nullptr)
        _handler->BroadcastLogRowJson(event);
    return true;
}

bool DeviceModel::RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    ABSLoggable::GetInstance(ABS_DEBUG) << "Request Mark: " << mark << " priority " << priority << "endabsl";
    return EventLog().Retrieve(mark, rows);
}
