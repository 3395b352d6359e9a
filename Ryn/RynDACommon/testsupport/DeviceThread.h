#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace ryntest {

// The one thread on which a device's abstractions and their XTP handlers
// run, as a host keeps it: work is queued and run in order.
class DeviceThread {
public:
    DeviceThread() : thread_([this] { loop(); }) {}
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    // Runs what is queued, then stops.
    ~DeviceThread()
    {
        post({});
        thread_.join();
    }

    // An empty function stops the thread once it is reached.
    void post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_one();
    }
    // Runs the work there and waits for it; its exception comes back.
    template <class F>
    auto run(F f) -> decltype(f())
    {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto done = task.get_future();
        post([&task] { task(); });
        return done.get();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!work)
                return;
            work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

} // namespace ryntest
