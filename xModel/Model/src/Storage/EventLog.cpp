#include "Storage/EventLog.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <json/json.h>
#include <limits>
#include <memory>
#include <sstream>

namespace XModel {

namespace {

constexpr std::uint32_t kMaxSeqNo = std::numeric_limits<std::uint32_t>::max();

std::string compactJson(const Json::Value& value, bool lineFeed)
{
    // Each event posted on the worker is written here: building the writer
    // cost a third of writing a record, so each thread keeps one.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    std::string text = std::move(out).str();
    if (lineFeed)
        text += '\n';
    return text;
}

// Records are flat objects; a deeper text is no record.
bool parseRecord(const std::string& text, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 8;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
    } catch (const Json::Exception&) {
        // The reader throws when the text nests deeper than its limit.
        return false;
    }
}

Json::Value timeValue(int mode)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (mode == EventLog::kTimeSeconds)
        return Json::Value(static_cast<Json::Int64>(now.tv_sec));
    if (mode == EventLog::kTimeTicks) {
        const std::int64_t ticks = static_cast<std::int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
        return Json::Value(static_cast<double>(ticks) / 10000000.0);
    }
    return Json::Value(0);
}

} // namespace

IEventLog::~IEventLog() = default;

EventLog::EventLog(std::unique_ptr<ILogStorage> storage, int slotCount, int slotSize)
    : queue_(static_cast<std::uint32_t>(slotCount), static_cast<std::uint32_t>(slotSize)),
      storage_(std::move(storage)), slotCount_(slotCount), slotSize_(slotSize)
{
    std::string last;
    if (storage_->isKeyed() && storage_->get(lastKey_, last))
        lastSeqNo_ = parseSeqNo(last);
    worker_ = std::thread([this] { run(); });
}

EventLog::~EventLog()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

std::optional<std::uint32_t> EventLog::recordPriority(const std::string& text)
{
    Json::Value record;
    if (!parseRecord(text, record))
        return std::nullopt;
    const Json::Value& priority = record["priority"];
    if (!priority.isUInt())
        return std::nullopt;
    return priority.asUInt();
}

std::uint32_t EventLog::parseSeqNo(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > kMaxSeqNo)
        return 0;
    return static_cast<std::uint32_t>(value);
}

void EventLog::wakeWorker()
{
    // Taking the mutex orders this wake after the worker's last look at the
    // queue, so the wake cannot fall between its look and its wait.
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wake_.notify_one();
}

bool EventLog::queueText(const std::string& text)
{
    if (text.size() + 1 > static_cast<std::size_t>(slotSize_))
        return false;
    // The stores before this record answer this call. The flag is taken
    // before the record goes in: once it is in, the worker may store it (and
    // fail) at once, and that failure belongs to the next call.
    const bool earlierStoresOk = storeOk_.exchange(true);
    if (!queue_.push(text.c_str(), static_cast<std::uint32_t>(text.size() + 1)))
        return false;
    wakeWorker();
    return earlierStoresOk;
}

bool EventLog::log(int priority, const std::string& category, const std::string& event)
{
    const std::string text = buildRecord(priority, category, event);
    if (!enabled_)
        return true;
    return queueText(text);
}

bool EventLog::logRaw(const std::string& text)
{
    if (!enabled_)
        return true;
    return queueText(text);
}

bool EventLog::logParts(const std::string_view* parts, std::size_t count)
{
    if (!enabled_)
        return true;
    std::uint64_t total = 1;
    for (std::size_t i = 0; i < count; ++i)
        total += parts[i].size();
    if (total > static_cast<std::uint64_t>(slotSize_))
        return false;
    EventRecordQueue::Slot* slot = queue_.claim(static_cast<std::uint32_t>(total));
    if (!slot)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        queue_.append(*slot, parts[i].data(), static_cast<std::uint32_t>(parts[i].size()));
    queue_.commit(*slot);
    wakeWorker();
    return true;
}

std::string EventLog::buildRecord(int priority, const std::string& category, const std::string& event)
{
    Json::Value record(Json::objectValue);
    record["category"] = category;
    record["event"] = event;
    record["priority"] = priority;
    record["seqno"] = 1u;
    record["time"] = timeValue(timeMode_);
    return compactJson(record, false);
}

void EventLog::run()
{
    std::vector<char> buffer(static_cast<std::size_t>(slotSize_));
    for (;;) {
        if (queue_.pop(buffer.data())) {
            const std::string text(buffer.data(), strnlen(buffer.data(), buffer.size()));
            std::string stored;
            bool ok = false;
            try {
                ok = storeRecord(text, stored);
            } catch (...) {
                storeOk_ = false;
            }
            if (ok)
                deliver(stored);
            continue;
        }
        std::unique_lock<std::mutex> lock(wakeMutex_);
        if (stop_)
            return;
        wake_.wait(lock, [this] { return stop_ || queue_.headReady(); });
    }
}

bool EventLog::storeRecord(const std::string& text, std::string& stored)
{
    std::uint32_t number;
    if (format_ == kFormatJson) {
        Json::Value record;
        if (!parseRecord(text, record) || !record["priority"].isUInt()) {
            storeOk_ = false;
            return false;
        }
        std::lock_guard<std::mutex> lock(recordLock_);
        if (record["priority"].asUInt() < minPriority_)
            return false;
        number = lastSeqNo_ == kMaxSeqNo ? 1 : lastSeqNo_ + 1;
        record["seqno"] = number;
        stored = compactJson(record, storage_->wantsLineFeed());
        return storeNumbered(number, stored);
    }
    std::lock_guard<std::mutex> lock(recordLock_);
    stored = text;
    return storeNumbered(lastSeqNo_, stored);
}

bool EventLog::storeNumbered(std::uint32_t number, const std::string& stored)
{
    // The record and its number are kept together or not at all.
    const std::uint32_t previous = lastSeqNo_;
    const bool ok = storage_->atomically([&] {
        lastSeqNo_ = number;
        if (!storage_->put(recordPrefix_ + std::to_string(number), stored))
            return false;
        if (storage_->isKeyed() && !storage_->put(lastKey_, std::to_string(number)))
            return false;
        purgeRecords();
        return true;
    });
    if (!ok) {
        lastSeqNo_ = previous;
        storeOk_ = false;
    }
    return ok;
}

void EventLog::purgeRecords()
{
    if (maxRecords_ == 0 || !storage_->isKeyed())
        return;
    std::uint32_t n = lastSeqNo_ - static_cast<std::uint32_t>(maxRecords_);
    for (;;) {
        const std::uint32_t k = n == 0 ? kMaxSeqNo : n;
        if (k == lastSeqNo_ || !storage_->remove(recordPrefix_ + std::to_string(k)))
            return;
        n = k - 1;
    }
}

void EventLog::deliver(const std::string& stored)
{
    std::lock_guard<std::mutex> delivering(deliveryLock_);
    std::vector<Subscriber> snapshot;
    {
        std::lock_guard<std::mutex> lock(subscriberLock_);
        snapshot = subscribers_;
    }
    for (const auto& s : snapshot) {
        if (!s.callback)
            continue;
        try {
            s.callback(stored);
        } catch (...) {
            // A subscriber's failure stays with that subscriber.
        }
    }
}

bool EventLog::readRecords(std::int64_t from, std::uint32_t minPriority, std::vector<std::string>& out)
{
    const std::int64_t limit = kMaxSeqNo;
    if (!storage_->isKeyed() || format_ != kFormatJson || from < -limit || from > limit)
        return false;
    out.clear();
    if (from == 0)
        return true;
    std::lock_guard<std::mutex> lock(recordLock_);
    if (lastSeqNo_ == 0)
        return true;
    std::uint32_t first = static_cast<std::uint32_t>(from);
    if (from < 0)
        first = lastSeqNo_ + static_cast<std::uint32_t>(from) + 1;
    std::uint32_t k = lastSeqNo_;
    for (std::uint64_t steps = 0; steps <= kMaxSeqNo; ++steps) {
        std::string text;
        if (!storage_->get(recordPrefix_ + std::to_string(k), text))
            break;
        const auto priority = recordPriority(text);
        if (!priority) {
            std::reverse(out.begin(), out.end());
            return false;
        }
        if (*priority >= minPriority)
            out.push_back(std::move(text));
        if (k == first)
            break;
        k = k == 1 ? kMaxSeqNo : k - 1;
    }
    std::reverse(out.begin(), out.end());
    return true;
}

bool EventLog::resetSeqNo()
{
    std::lock_guard<std::mutex> lock(recordLock_);
    lastSeqNo_ = 0;
    return storage_->clear();
}

std::uint32_t EventLog::lastSeqNo()
{
    std::lock_guard<std::mutex> lock(recordLock_);
    return lastSeqNo_;
}

bool EventLog::setMaxRecords(int n)
{
    std::lock_guard<std::mutex> lock(recordLock_);
    maxRecords_ = std::max(n, 0);
    storage_->atomically([this] {
        purgeRecords();
        return true;
    });
    return true;
}

void EventLog::setMinPriority(std::uint32_t p)
{
    std::lock_guard<std::mutex> lock(recordLock_);
    if (p <= 4)
        minPriority_ = p;
}

void EventLog::subscribe(const std::string& name, std::function<void(const std::string&)> callback)
{
    std::lock_guard<std::mutex> lock(subscriberLock_);
    for (auto& s : subscribers_)
        if (s.name == name) {
            s.callback = std::move(callback);
            return;
        }
    subscribers_.push_back({name, std::move(callback)});
}

void EventLog::unsubscribe(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(subscriberLock_);
        auto it = std::find_if(subscribers_.begin(), subscribers_.end(),
                               [&](const Subscriber& s) { return s.name == name; });
        if (it != subscribers_.end())
            subscribers_.erase(it);
    }
    // A delivery may still be calling the removed callback from its copy of
    // the list; once it has ended the caller may free what the callback
    // uses. The worker itself (a callback unsubscribing) need not wait.
    if (std::this_thread::get_id() != worker_.get_id())
        std::lock_guard<std::mutex> wait(deliveryLock_);
}

SqlEventLog::SqlEventLog(int slotCount, int slotSize, const std::string& folder, const std::string& name)
    : EventLog(std::make_unique<SqlLogStorage>(folder, name), slotCount, slotSize)
{
}

TextEventLog::TextEventLog(int slotCount, int slotSize, const std::string& folder, const std::string& fileName,
                           std::uint64_t maxFileBytes)
    : EventLog(std::make_unique<TextLogStorage>(folder, fileName, maxFileBytes), slotCount, slotSize)
{
    setTimeMode(kTimeTicks);
    setMinPriority(0);
}

} // namespace XModel
