#pragma once

#include "Log/Log.h"
#include "Ryn/RynDACommon/XtpProtocol.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ryn {

// The host's carrier of frames to one device. The response to a frame must
// come back to the transport's deliver with the same handle.
class XtpDeviceLink {
public:
    virtual ~XtpDeviceLink() = default;
    virtual bool isOpen() const { return true; }
    // Hands one frame to the device; may throw when it cannot.
    virtual void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) = 0;
};

// Files one response handler per XTP request under a fresh handle and hands
// the request frame to the link of the addressed device; the host's receive
// side hands each response back through deliver.
//
// A pending request has a deadline, is failed when its device's link goes
// (linkLost) or its send throws, and a device holds at most a fixed number
// of them: a request beyond that is failed at once. Deadlines are kept by
// the transport itself: on the steady clock a timer thread of its own fails
// each request when its deadline passes, with no further traffic needed (a
// request to a device that never answers ends on time, not at the next
// send); each request sent also first fails those whose deadline has
// passed, and expire does the same at a time of the caller's choosing. With
// a clock of the caller's (Limits::now) there is no timer: time is the
// caller's to move, and sends and expire alone fail what is due.
// Handlers run where the host's dispatcher puts them (by default on the
// thread that delivers, or on the timer thread for a request that timed
// out): a host whose device abstractions live on a device thread makes the
// dispatcher post there, so that completions and the abstractions' own work
// never run at the same time. A handler may destroy the transport, on the
// timer thread too: the timer then ends without being waited for, and the
// requests it had taken out are failed where it runs, without the
// dispatcher.
//
// Thread contract: writeWords, readWords, deliver, expire, linkLost and
// setDispatcher may be called from any thread; the mutex guards the pending
// map and the dispatcher and is never held while a frame is sent or a
// handler runs.
class XtpTransport {
public:
    using Clock = std::chrono::steady_clock;
    using ReadCompletion = std::function<void(const std::vector<float>&, std::exception_ptr)>;
    // Told how a write ended: null when the device acknowledged it, else the
    // failure its future holds. It must not throw.
    using WriteCompletion = std::function<void(std::exception_ptr)>;
    using Dispatcher = std::function<void(std::uint8_t device, std::function<void()> work)>;

    struct Limits {
        std::chrono::milliseconds deadline{2000};
        std::size_t pendingPerDevice = 256;
        // The clock deadlines are read on; empty is Clock::now.
        std::function<Clock::time_point()> now;
    };

    explicit XtpTransport(std::shared_ptr<XModel::Log::Writer> log);
    XtpTransport(std::shared_ptr<XModel::Log::Writer> log, Limits limits);
    XtpTransport(const XtpTransport&) = delete;
    XtpTransport& operator=(const XtpTransport&) = delete;
    // Stops the timer, then fails every request still pending.
    ~XtpTransport();

    // Files the link (not owned) under the device id; null empties the slot
    // and fails the device's pending requests.
    void setLink(std::uint8_t device, XtpDeviceLink* link);
    // Takes effect for the handlers run from then on, those of requests
    // already pending included.
    void setDispatcher(Dispatcher dispatcher);
    // Called by the timer thread, under the lock, each time it finds
    // nothing pending and goes to sleep: a test knows then that a request
    // filed next enters an empty map with the timer asleep.
    void setTimerIdleHook(std::function<void()> hook);

    // One write request; the future yields the acknowledged word count or
    // the request's failure. Never waits for the response. The completion,
    // when given, runs once as the future is made ready, where the answer
    // arrives: where the dispatcher puts it, as a read's completion; a
    // request that fails before it leaves is told so the same way.
    std::future<std::uint64_t> writeWords(XtpMessageId id, const XtpAddress& address, const float* words,
                                          std::size_t count, WriteCompletion completion = {});
    // One read request of count words (at most 63); the completion runs
    // once, with the words or with the failure.
    void readWords(XtpMessageId id, const XtpAddress& address, std::uint8_t count, ReadCompletion completion);

    // The receive side: the handler filed under the handle is taken out and
    // run on the frame. A failing write handler is logged and counted, never
    // thrown to the caller. An unknown handle (late, purged or never sent)
    // is counted and dropped.
    void deliver(std::uint64_t handle, const std::uint8_t* frame, std::size_t length);
    // Fails the requests whose deadline has passed; the answer is how many.
    std::size_t expire(Clock::time_point now);
    // Fails every pending request of the device.
    std::size_t linkLost(std::uint8_t device);

    std::size_t pendingCount() const;
    std::uint64_t failedHandlerCount() const { return counters_->failedHandlers; }
    std::uint64_t unknownResponseCount() const { return counters_->unknownResponses; }

private:
    struct Handler {
        std::function<void(XtpMessageReader&)> onResponse;
        std::function<void(std::exception_ptr)> onFailure;
        std::uint8_t device = 0;
        Clock::time_point deadline;
    };

    void send(const XtpAddress& address, const XModel::MemoryStream& frame, std::unique_ptr<Handler> handler);
    void run(std::uint8_t device, std::function<void()> work);
    void failLater(std::unique_ptr<Handler> handler, std::exception_ptr error);
    std::size_t purge(const std::function<bool(const Handler&)>& which, const std::string& why);
    // Takes out, under the lock, the pending requests due at now.
    void takeDue(Clock::time_point now, std::vector<std::unique_ptr<Handler>>& taken);
    // Answers false when a handler destroyed the transport: the rest were
    // failed in place, and nothing of the transport may be touched.
    bool failTimedOut(std::vector<std::unique_ptr<Handler>> taken);
    // The timer thread: sleeps until the first deadline (or a request
    // arrives to an empty map) and fails what is due.
    void runTimer();
    Clock::time_point now() const { return limits_.now ? limits_.now() : Clock::now(); }
    void logError(const std::string& text) const;

    std::shared_ptr<XModel::Log::Writer> log_;
    Limits limits_;
    std::shared_ptr<const Dispatcher> dispatcher_;
    std::function<void()> timerIdleHook_;
    std::array<XtpDeviceLink*, 256> links_{};
    mutable std::mutex mutex_;
    // In handle order, which is deadline order: a deadline is set under the
    // lock that hands out the handle.
    std::map<std::uint64_t, std::unique_ptr<Handler>> pending_;
    std::array<std::size_t, 256> pendingPerDevice_{};
    std::uint64_t nextHandle_ = 1;
    // Woken when a request is filed into an empty map, and to stop.
    std::condition_variable timerWake_;
    bool stopping_ = false;
    struct Counters {
        std::atomic<std::uint64_t> failedHandlers{0};
        std::atomic<std::uint64_t> unknownResponses{0};
    };
    // Shared with handlers that a dispatcher runs later.
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
    // False once the transport is being destroyed, for the loops that run
    // handlers one after another and must stop touching it.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    // Last: started once everything it reads is made.
    std::thread timer_;
};

} // namespace ryn
