#pragma once

#include "Link/ICMessage.h"
#include "Link/LinkAdapters.h"
#include "Types/Export.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace XModel {

// Records by command word to their handlers.
template <class Record, class Connection>
class XModelDispatcher {
public:
    using Handler = void (*)(class XModelDeviceQueue& queue, const std::shared_ptr<Record>& record,
                             Connection connection);
    virtual ~XModelDispatcher() = default;

protected:
    std::unordered_map<std::string, Handler> handlers;
};

// The wall clock the worker's tick deadlines are kept on; tests put a clock
// of their own in its place.
class LinkClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~LinkClock() = default;
    virtual TimePoint now() const = 0;
    // Waits on `condition` until `ready` holds (true) or the deadline has
    // come (false); a deadline at or before now returns at once.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                           const std::function<bool()>& ready) = 0;
    static LinkClock& system();
};

// The one way link records reach a device: host threads post records (and
// host events made into records); one worker thread per activated device
// takes them out in arrival order and runs each under the device's mutex,
// and calls the device's tick once per period in which no record came.
//
// Thread contract: any thread posts, enqueues and stops; `mutex` is held
// only to add or take one entry and never together with the device's
// mutex. The worker holds the device's mutex for one record or one tick.
// A queue must not be destroyed from its own worker thread.
class XMODEL_API XModelDeviceQueue : public XModelDispatcher<ICMessage, std::int32_t> {
public:
    // A negative period is refused (std::invalid_argument); 0 means no tick,
    // and the worker then waits for records without a deadline.
    XModelDeviceQueue(ILinkDevice* device, std::int64_t tickMs, LinkClock& clock = LinkClock::system());
    ~XModelDeviceQueue() override;
    XModelDeviceQueue(const XModelDeviceQueue&) = delete;
    XModelDeviceQueue& operator=(const XModelDeviceQueue&) = delete;

    // Starts the worker unless it runs; the former state (0 or 1). A worker
    // that has ended is joined before the new one starts. Returns once the
    // new thread runs.
    int startWorker();
    void enqueue(ICMessagePtr record, std::int32_t connection);
    // Host events as records; the last three go with connection id 0.
    void postOnAccept(std::int32_t connection, const std::string& source);
    void postOnClose(std::int32_t connection);
    void postOnCloseAll();
    void postOnConnection(std::int32_t connection, const std::string& destination);
    void postOnConnectionError(std::int32_t error, const std::string& destination);
    void postOnDeviceDiscovery(const std::string& device, bool added);
    // Decodes one record in the connection's encoding on the caller's thread
    // and queues it. Bytes that name no record kind are dropped: false.
    // Bytes that cannot be decoded throw the decoder's exception, and a
    // host event record (isHostEventRecord) throws XModelException; neither
    // queues anything.
    bool postRouteMessage(std::int32_t connection, const void* bytes, std::size_t size);
    void stop();
    // Waits up to `limit` for the worker to be stopped, by stop() or by an
    // "onCloseAll" record; true when it was (or never ran).
    bool waitForStop(std::chrono::milliseconds limit);
    // Whether startWorker was ever called.
    bool workerEverStarted() const { return generation.load() != 0; }
    // True from startWorker until the worker is stopped.
    bool workerRunning() const { return running.load(); }
    std::size_t queued() const;

    ILinkDevice* linkDevice() const { return device; }
    const std::string& deviceName() const { return name; }

private:
    void run(std::promise<void>* started, unsigned ownGeneration);
    void dispatch(const ICMessagePtr& record, std::int32_t connection);
    void tick();

    struct Entry {
        std::int32_t connection;
        ICMessagePtr record;
    };

    std::deque<Entry> messages;
    mutable std::mutex mutex;
    std::condition_variable condition;
    // Signalled with `condition` on a stop, for waitForStop only, so that a
    // waiter never takes a wake-up meant for the worker.
    std::condition_variable stopped;
    std::thread worker;
    std::atomic<bool> running{false};
    // Each start makes a new generation; a worker of an older one ends.
    std::atomic<unsigned> generation{0};
    ILinkDevice* device;
    std::int64_t tickMs;
    std::string name;
    LinkClock& clock;
    LinkClock::TimePoint deadline;
};

} // namespace XModel
