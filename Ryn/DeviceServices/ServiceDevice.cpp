#include "Ryn/DeviceServices/ServiceDevice.h"

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cctype>
#include <map>
#include <thread>
#include <utility>

namespace sdi {

namespace {

struct ChannelEntry {
    std::int32_t useCount = 0;
    std::unique_ptr<ServiceChannel> channel;
};

// The channels shared by service name; they live while a binding of their
// name is connected.
struct ChannelTable {
    std::mutex mutex;
    std::map<std::string, ChannelEntry> entries;
};

ChannelTable& channelTable()
{
    static ChannelTable table;
    return table;
}

} // namespace

void logAction(const std::shared_ptr<XModel::Log::Writer>& writer, const std::string& command,
               std::uint32_t context, const std::string& payload)
{
    XModel::Log::message(writer, XModel::Log::Info, "sdi").stream()
        << "action: " << command << ", context: " << context << ", payload: " << maskedPayload(payload) << "\n";
}

std::string maskedPayload(const std::string& payload)
{
    if (payload.find("password") == std::string::npos)
        return payload;
    try {
        JsonCppInput in = JsonCppInput::parse(payload);
        if (!in.value().isMember("password"))
            return payload;
        Json::Value shown = in.value();
        shown["password"] = "";
        return compactText(shown);
    } catch (const std::exception&) {
        // Not a JSON object: nothing in it is a password member.
        return payload;
    }
}

bool parseWord(const std::string& text, std::size_t& pos, std::string& out)
{
    out.clear();
    while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos])) != 0)
        out += text[pos++];
    return !out.empty();
}

bool parseNumber(const std::string& text, std::size_t& pos, std::uint32_t& out)
{
    out = 0;
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0)
        out = out * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    return pos != start;
}

std::string serviceNameFromPath(const std::string& path)
{
    std::size_t pos = 0;
    std::string word;
    if (!parseWord(path, pos, word))
        return {};
    std::uint32_t number = 0;
    if (parseNumber(path, pos, number))
        word += "/" + std::to_string(number);
    return word;
}

ReleasableLock::ReleasableLock(const LockProvider& provider, const std::atomic<bool>& released,
                               std::atomic<std::uint64_t>* busyTries)
{
    const LockProvider copy = provider;
    for (;;) {
        if (released.load())
            throw Released();
        std::recursive_mutex& m = copy();
        if (m.try_lock()) {
            mutex_ = &m;
            return;
        }
        if (busyTries != nullptr)
            ++*busyTries;
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
}

Device::~Device()
{
    disconnect();
}

ServiceChannel* Device::connect(ryn::DA_OAryn* owner, const std::string& name, Handler errorHandler,
                                Handler responseHandler, const std::function<void()>& completion)
{
    if (!deviceName_.empty() || name.empty())
        return channel_;
    ChannelTable& table = channelTable();
    std::unique_lock<std::mutex> lock(table.mutex);
    auto it = table.entries.find(name);
    if (it == table.entries.end()) {
        ServiceChannel* opened = owner != nullptr
                                     ? owner->openServiceChannel(name, std::move(errorHandler), std::move(responseHandler))
                                     : nullptr;
        if (opened == nullptr) {
            lock.unlock();
            logLine(XModel::Log::Error, "sdi", "connect: the host has no service channel for " + name);
            return nullptr;
        }
        ChannelEntry& entry = table.entries[name];
        entry.useCount = 1;
        entry.channel.reset(opened);
        it = table.entries.find(name);
    } else {
        ++it->second.useCount;
    }
    channel_ = it->second.channel.get();
    deviceName_ = name;
    released_ = false;
    lock.unlock();
    if (completion)
        completion();
    return channel_;
}

void Device::disconnect()
{
    released_ = true;
    if (deviceName_.empty())
        return;
    std::unique_ptr<ServiceChannel> last;
    {
        ChannelTable& table = channelTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.entries.find(deviceName_);
        if (it != table.entries.end() && --it->second.useCount <= 0) {
            last = std::move(it->second.channel);
            table.entries.erase(it);
        }
    }
    deviceName_.clear();
    channel_ = nullptr;
    // Destroyed outside the table's lock: a channel may wait for its own
    // thread, whose deliveries look bindings up.
    last.reset();
}

std::size_t Device::channelTableSize()
{
    ChannelTable& table = channelTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.entries.size();
}

void Device::sendText(const std::string& command, std::uint32_t context, const std::string& payload, bool log)
{
    if (channel_ != nullptr)
        channel_->send(command, static_cast<std::int32_t>(context), payload);
    if (log)
        logAction(logWriter_, command, context, payload);
}

void Device::logLine(int level, const char* channel, const std::string& text) const
{
    XModel::Log::message(logWriter_, level, channel).stream() << text;
}

void Device::deliver(const char* logChannel, bool logMissingLock, const std::string& response,
                     const std::function<void()>& handle)
{
    if (!lockProvider_) {
        if (logMissingLock)
            logLine(XModel::Log::Error, logChannel, "OnResponse: no device lock to handle: " + response);
        return;
    }
    try {
        ReleasableLock lock(lockProvider_, released_, &busyTries_);
        logLine(XModel::Log::Info, logChannel, "OnResponse: " + response);
        handle();
    } catch (const ReleasableLock::Released&) {
        logLine(XModel::Log::Info, logChannel, "OnResponse: device released: " + response);
    } catch (...) {
        logLine(XModel::Log::Error, logChannel, "OnResponse: parse error: " + response);
    }
}

} // namespace sdi
