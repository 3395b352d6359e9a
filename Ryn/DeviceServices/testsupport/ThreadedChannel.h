/*
 * Runs one worker thread that takes queued answers in posting order and calls the matching handler
 * for each, while other threads record requests and post answers. One mutex guards the queue, the
 * sent log, the handlers and the counter, and it is released during a handler call. Destruction
 * waits until the queue is drained.
 */
#pragma once

#include "Ryn/RynDACommon/RynHost.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace sditest {

// A service channel that keeps what it is sent and answers from a thread of
// its own, as a host's channel does: queued responses and errors are handed
// to the installed handlers in order on that thread.
class ThreadedChannel : public ryn::ServiceChannel {
public:
    ThreadedChannel() : thread_([this] { run(); }) {}
    ~ThreadedChannel() override
    {
        {
            // Set under the mutex so the change cannot fall between the worker's test of the flag
            // and its going to sleep, which would lose the wake-up and hang the join.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void setErrorHandler(Handler handler) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::move(handler);
    }
    void setResponseHandler(Handler handler) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        response_ = std::move(handler);
    }
    void send(const std::string& command, std::int32_t context, const std::string& payload) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept as one text, so "Play" with context 7 and payload "{}" is stored as "Play/7/{}".
        sent_.push_back(command + "/" + std::to_string(context) + "/" + payload);
    }

    void respond(const std::string& name, std::int32_t context, const std::string& payload)
    {
        post(false, name, context, payload);
    }
    void reportError(const std::string& message, std::int32_t context, const std::string& payload)
    {
        post(true, message, context, payload);
    }
    std::vector<std::string> sent() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // Deliveries the thread has finished.
    std::size_t delivered() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

private:
    void post(bool error, const std::string& name, std::int32_t context, const std::string& payload)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back(error, name, context, payload);
        }
        wake_.notify_all();
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tested instead of stopping_, so answers still queued at destruction are delivered
            // first: with three waiting, all three are handed on before the thread ends.
            if (queue_.empty())
                return;
            // A copy, since the element is popped before the handler uses it.
            auto [error, name, context, payload] = queue_.front();
            queue_.pop_front();
            // Chosen at delivery, not at posting, so a handler installed in between receives the
            // answer. The lock is dropped for the call so that the handler can use send, respond
            // or the setters.
            Handler handler = error ? error_ : response_;
            lock.unlock();
            if (handler)
                handler(name, context, payload);
            lock.lock();
            // Raised once the handler has returned, so a test that sees the count also sees the
            // handler's effects.
            ++delivered_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::tuple<bool, std::string, std::int32_t, std::string>> queue_;
    std::vector<std::string> sent_;
    Handler error_;
    Handler response_;
    std::size_t delivered_ = 0;
    bool stopping_ = false;
    // Declared last: members are built in order, and run uses all the others as soon as this one
    // starts.
    std::thread thread_;
};

} // namespace sditest
