/*
 * Starts the dot program on an existing .dot file and returns the name of the SVG without waiting
 * for the image. A render checks its name, reserves one of the process-wide slots, blocking while
 * all are busy, starts dot and stores the child in the slot, which ends the reservation. The exit
 * code arrives later through the caller's callback, after which waiting renders are woken.
 */
#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Core/ProcessRunner.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace XModel::GraphUtilities {

namespace {

// Collects what the runner logs for one render, from any thread.
class TextLogWriter : public Log::Writer {
public:
    void write(const Log::Message& message) override
    {
        std::lock_guard lock(mutex_);
        text_ += message.body();
        text_ += '\n';
    }
    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The renders of the process: at most eight dot programs at once. Held by
// shared ownership, so that an exit handler running late still finds it.
struct Pool {
    static constexpr std::size_t kSlots = 8;
    std::mutex mutex;
    std::condition_variable freed;
    std::array<ChildHandle, kSlots> slots;
    // True from reserve() to fill(): the slot has no handle for the new program yet, so without
    // the flag two threads could take it.
    std::array<bool, kSlots> reserved{};
    std::size_t waiting = 0;

    static const std::shared_ptr<Pool>& instance()
    {
        static const std::shared_ptr<Pool> pool = std::make_shared<Pool>();
        return pool;
    }

    // Takes the first slot that is empty or whose program has ended.
    std::size_t reserve()
    {
        std::unique_lock lock(mutex);
        while (true) {
            for (std::size_t i = 0; i < kSlots; ++i) {
                if (reserved[i])
                    continue;
                std::error_code error;
                const bool busy = slots[i] && slots[i]->running(error);
                // Thrown before a slot is marked, so the caller has nothing to give back.
                if (error)
                    throw std::system_error(error, "running error");
                if (!busy) {
                    reserved[i] = true;
                    return i;
                }
            }
            ++waiting;
            // Woken when a render ends; the time-out is a second look only.
            freed.wait_for(lock, std::chrono::milliseconds(100));
            // The lock is held again here and through the next scan, so renderWaiters() does not
            // see a render that keeps waiting drop out between two looks.
            --waiting;
        }
    }

    void fill(std::size_t slot, ChildHandle child)
    {
        {
            std::lock_guard lock(mutex);
            slots[slot] = std::move(child);
            reserved[slot] = false;
        }
        freed.notify_all();
    }
};

constexpr std::chrono::milliseconds kRenderTimeout{120000};

bool nameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '/';
}

} // namespace

std::size_t renderWaiters()
{
    const auto& pool = Pool::instance();
    std::lock_guard lock(pool->mutex);
    return pool->waiting;
}

std::string writeDotAndRender(const std::string& base, const std::function<void(int)>& done)
{
    return writeDotAndRender(base, done, kRenderTimeout);
}

std::string writeDotAndRender(const std::string& base, const std::function<void(int)>& done,
                              std::chrono::milliseconds timeout)
{
    // An empty name needs its own test: all_of is true for it, and front() below needs a
    // character.
    if (base.empty() || !std::all_of(base.begin(), base.end(), nameCharacter))
        throw std::invalid_argument("Graph image name '" + base +
                                    "' may hold only letters, digits and the characters _ . - /");
    // A name that begins with '-' would be read by dot as an option.
    const std::string path = base.front() == '-' ? "./" + base : base;
    // One run writes both outputs, each -T option with its own -o: for "g", g.map and g.svg from
    // g.dot.
    const std::vector<std::string> arguments = {"dot", "-Timap", "-o", path + ".map", "-Tsvg",
                                                "-o",  path + ".svg", path + ".dot"};
    auto sink = std::make_shared<TextLogWriter>();
    const std::shared_ptr<Pool> pool = Pool::instance();
    const std::size_t slot = pool->reserve();
    ChildHandle child;
    try {
        child = runProcess(
            arguments, sink,
            [pool, done](int code, std::error_code) {
                if (done)
                    done(code);
                // No lock is taken, so this can fall between a waiter's scan and its wait; the
                // timed wait in reserve() covers that.
                pool->freed.notify_all();
            },
            timeout);
    } catch (...) {
        // A reservation not given back would take the slot out of use for the life of the process.
        pool->fill(slot, nullptr);
        throw;
    }
    const bool started = child != nullptr;
    pool->fill(slot, std::move(child));
    if (!started) {
        XModelException e("Failed to invoke dot: " + sink->text());
        e.appendLocation("Compiler/Core/GraphUtilities", __LINE__);
        throw e;
    }
    // Built from base, not path: "-g" gives "-g.svg", although dot was told "./-g.svg".
    return base + ".svg";
}

} // namespace XModel::GraphUtilities
