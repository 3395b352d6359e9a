#pragma once

#include "Log/Log.h"
#include "Ryn/DeviceServices/JsonArchive.h"
#include "Ryn/RynDACommon/RynHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace ryn {
class DA_OAryn;
} // namespace ryn

namespace sdi {

using ServiceChannel = ryn::ServiceChannel;
using LockProvider = std::function<std::recursive_mutex&()>;

// The request log line: "action: ", the command, ", context: ", the context,
// ", payload: " and the payload, at "Info" on channel "sdi".
void logAction(const std::shared_ptr<XModel::Log::Writer>& writer, const std::string& command,
               std::uint32_t context, const std::string& payload);
// The payload as a log may show it: a member "password" of a JSON object
// shows the empty text; anything else is shown as it came.
std::string maskedPayload(const std::string& payload);

// Device-name parsing: a run of letters; a run of decimal digits.
bool parseWord(const std::string& text, std::size_t& pos, std::string& out);
bool parseNumber(const std::string& text, std::size_t& pos, std::uint32_t& out);
// Letters, then "/" and the number that follows them directly; empty when
// the text does not start with a letter.
std::string serviceNameFromPath(const std::string& path);

// The wait for the device lock of a response: try, and sleep 10 ms between
// tries, so that a release of the binding (checked before every try) ends
// the wait with Released.
class ReleasableLock {
public:
    struct Released : std::exception {
        const char* what() const noexcept override { return "device released"; }
    };
    ReleasableLock(const LockProvider& provider, const std::atomic<bool>& released,
                   std::atomic<std::uint64_t>* busyTries = nullptr);
    ReleasableLock(const ReleasableLock&) = delete;
    ReleasableLock& operator=(const ReleasableLock&) = delete;
    ~ReleasableLock() { mutex_->unlock(); }

private:
    std::recursive_mutex* mutex_ = nullptr;
};

// The binding of a device abstraction to the shared channel of its service
// name.
//
// Thread contract: connect, disconnect and the requests run on the thread
// that initializes and releases the abstractions; the channel table has a
// lock of its own, so bindings of different devices may connect at once.
// Responses arrive on the channel's thread and find their binding through
// the registry of its kind (DeviceContext).
class Device {
public:
    using Handler = ServiceChannel::Handler;

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device();

    // The channel of the name, opened through the owner for the first binding
    // of the name (handlers installed then) and shared afterwards. Already
    // connected or an empty name: the current channel, nothing changes. A
    // connect clears the released mark. The host offering no channel is
    // logged and not remembered, so the next connect asks again.
    ServiceChannel* connect(ryn::DA_OAryn* owner, const std::string& name, Handler errorHandler,
                            Handler responseHandler, const std::function<void()>& completion = {});
    // Marks the binding released and gives up its share of the channel; the
    // last binding of a name destroys the channel.
    void disconnect();

    // Writes the record as compact JSON, sends it when there is a channel and
    // logs it when asked (a password shows empty).
    template <class R>
    void send(const char* command, const R& record, std::uint32_t context, bool log)
    {
        std::ostringstream text;
        {
            JsonCppOutput out(&text, false);
            out.writeRecord(record);
        }
        sendText(command, context, text.str(), log);
    }
    void sendText(const std::string& command, std::uint32_t context, const std::string& payload, bool log);

    // Parses the response text into the record and logs it once it parsed.
    template <class R>
    void parse(const char* response, std::uint32_t context, const std::string& payload, R& record, bool log)
    {
        JsonCppInput in = JsonCppInput::parse(payload);
        record.members(in);
        if (log)
            logAction(logWriter_, response, context, payload);
    }

    ServiceChannel* channel() const { return channel_; }
    const std::string& deviceName() const { return deviceName_; }
    bool isReleased() const { return released_.load(); }

    void setLogWriter(std::shared_ptr<XModel::Log::Writer> writer) { logWriter_ = XModel::Log::writerOrNull(std::move(writer)); }
    const std::shared_ptr<XModel::Log::Writer>& logWriter() const { return logWriter_; }
    void setLockProvider(LockProvider provider) { lockProvider_ = std::move(provider); }
    const LockProvider& lockProvider() const { return lockProvider_; }
    // Tries that found the device lock busy, over the binding's life.
    std::uint64_t busyLockTries() const { return busyTries_.load(); }

    // The process-wide count of open channels of the table, and whether a
    // name has one.
    static std::size_t channelTableSize();

protected:
    // Responses waiting for the device lock give up from now on.
    void markReleased() { released_ = true; }
    // Runs the delivery of one response under the device lock: the log
    // lines, the Released and failure rules. `handle` parses and acts.
    void deliver(const char* logChannel, bool logMissingLock, const std::string& response,
                 const std::function<void()>& handle);
    void logLine(int level, const char* channel, const std::string& text) const;

private:
    ServiceChannel* channel_ = nullptr;
    std::string deviceName_;
    std::atomic<bool> released_{false};
    std::shared_ptr<XModel::Log::Writer> logWriter_ = XModel::Log::writerOrNull(nullptr);
    LockProvider lockProvider_;
    std::atomic<std::uint64_t> busyTries_{0};
};

// The registry of the live bindings of one kind: 128 bucket lists by the low
// seven bits of the context id. Ids count from 1; after the largest they
// start at 1 again, never 0.
//
// Thread contract: registration, removal and lookups may run on any thread.
// A lookup holds the binding (Held) until its use ends, and removal waits
// for the holds of the binding to end, so a response never reaches a binding
// being destroyed. A kind's destructor calls unregisterAndWait() first,
// before its own members go.
template <class T, std::size_t Buckets = 128>
class DeviceContext {
public:
    class Held {
    public:
        Held() = default;
        explicit Held(T* binding) : binding_(binding) {}
        Held(Held&& other) noexcept : binding_(std::exchange(other.binding_, nullptr)) {}
        Held& operator=(Held&&) = delete;
        ~Held()
        {
            if (binding_ != nullptr) {
                std::lock_guard<std::mutex> lock(registryMutex());
                DeviceContext& self = *binding_;
                if (--self.holds_ == 0)
                    registryIdle().notify_all();
            }
        }
        T* get() const { return binding_; }
        T* operator->() const { return binding_; }
        explicit operator bool() const { return binding_ != nullptr; }

    private:
        T* binding_ = nullptr;
    };

    DeviceContext()
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        std::uint32_t id = ++counter();
        if (id == 0)
            id = counter() = 1;
        contextId_ = id;
        DeviceContext*& head = buckets()[id % Buckets];
        next_ = head;
        head = this;
    }
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    ~DeviceContext() { unregisterAndWait(); }

    // The binding of the id, held; empty when none.
    static Held find(std::uint32_t contextId)
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // Only a whole binding is in the registry: it joins when its kind's
        // constructor has run and leaves in its kind's destructor.
        for (DeviceContext* b = buckets()[contextId % Buckets]; b != nullptr; b = b->next_) {
            if (b->contextId_ == contextId) {
                ++b->holds_;
                return Held(static_cast<T*>(b));
            }
        }
        return Held();
    }

    // Out of the registry; returns once no lookup holds the binding.
    void unregisterAndWait()
    {
        std::unique_lock<std::mutex> lock(registryMutex());
        if (registered_) {
            registered_ = false;
            DeviceContext** link = &buckets()[contextId_ % Buckets];
            while (*link != nullptr && *link != this)
                link = &(*link)->next_;
            if (*link != nullptr)
                *link = next_;
            next_ = nullptr;
        }
        registryIdle().wait(lock, [this] { return holds_ == 0; });
    }

    std::uint32_t contextId() const { return contextId_; }
    static std::uint32_t bucketOf(std::uint32_t contextId) { return contextId % Buckets; }
    // The last id handed out; the next binding gets the one after it.
    static void setLastContextId(std::uint32_t id)
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        counter() = id;
    }

private:
    static std::mutex& registryMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& registryIdle()
    {
        static std::condition_variable c;
        return c;
    }
    static DeviceContext** buckets()
    {
        static DeviceContext* heads[Buckets] = {};
        return heads;
    }
    static std::uint32_t& counter()
    {
        static std::uint32_t c = 0;
        return c;
    }

    DeviceContext* next_ = nullptr;
    std::uint32_t contextId_ = 0;
    std::uint32_t holds_ = 0;
    bool registered_ = true;
};

} // namespace sdi

namespace sdi {

// What every client kind T shares: its registration, its service name from
// a device path, the connect with handlers that find the client by its
// context id (so neither holds the client), and the error log line. T names
// its log channel in kLogChannel and calls retire() first in its own
// destructor.
template <class T>
class ServiceClient : public Device, public DeviceContext<T> {
public:
    ~ServiceClient() override { retire(); }

    // Marks the binding released (a response waiting for the device lock
    // gives up), leaves the registry once no delivery holds the client, then
    // gives up the channel.
    void retire()
    {
        markReleased();
        this->unregisterAndWait();
        disconnect();
    }

    // "Path format error" when the path does not start with a letter.
    void SetPath(const std::string& path)
    {
        serviceName_ = serviceNameFromPath(path);
        if (serviceName_.empty())
            logLine(XModel::Log::Error, T::kLogChannel, "Path format error");
    }
    const std::string& serviceName() const { return serviceName_; }

    void Connect(ryn::DA_OAryn* owner)
    {
        connect(
            owner, serviceName_, [](const std::string& m, std::int32_t c, const std::string& p) { OnError(m, c, p); },
            [](const std::string& r, std::int32_t c, const std::string& p) {
                if (auto held = DeviceContext<T>::find(static_cast<std::uint32_t>(c)))
                    held->OnResponse(r, c, p);
            });
    }

    // Logged on the client of the context, the payload masked.
    static void OnError(const std::string& message, std::int32_t context, const std::string& payload)
    {
        if (auto held = DeviceContext<T>::find(static_cast<std::uint32_t>(context))) {
            ServiceClient& client = *held.get();
            client.logLine(XModel::Log::Error, T::kLogChannel,
                           "OnError: " + message + ", context: " + std::to_string(context) +
                               ", payload: " + maskedPayload(payload) + "\n");
        }
    }

private:
    std::string serviceName_;
};

} // namespace sdi
