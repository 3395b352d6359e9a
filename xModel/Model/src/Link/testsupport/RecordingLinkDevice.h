/*
 * Provides a fake link device whose server side, client side and tick all write to one Journal, so
 * a test can check the order of calls across both sides. The thread that drives the device adds
 * lines while the test thread blocks in waitFor until enough have arrived. The lines are plain
 * text meant for exact comparison, so a change of wording or spacing here changes what tests must
 * expect. Journal locks itself; the switches on FakeDevice other than throwingTicks are plain
 * members, to be set before another thread uses the device.
 */
#pragma once

#include "Exceptions/XModelException.h"
#include "Link/LinkAdapters.h"
#include "Link/testsupport/QuietClientAdapter.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace XModel::testsupport {

// Every call either side receives, and every tick, as one line each.
class Journal {
public:
    void add(std::string line)
    {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        // Called after the lock is released, so a woken thread can take the mutex at once. All
        // waiters are woken because they may wait for different counts.
        changed_.notify_all();
    }
    // Waits (without a deadline of its own: the test's time-out ends a hang)
    // until `count` lines were written, and returns them.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping and after each wake-up, so lines written
        // earlier count and a spurious wake-up does no harm. The result holds all lines so far,
        // which may be more than asked for: waiting for 2 when 3 are there returns 3.
        changed_.wait(lock, [&] { return lines_.size() >= count; });
        return lines_;
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can read it while other threads go on adding.
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Joins the items with commas: {"a", "", "b"} becomes "a,,b".
inline std::string joinList(const MDString& list)
{
    std::string all;
    for (const auto& item : list)
        all += (all.empty() ? "" : ",") + item;
    return all;
}

class RecordingServer final : public IServerAdapter {
public:
    explicit RecordingServer(Journal& journal) : j(journal) {}
    // The comma operator writes the line first and then yields true, so a close is reported as
    // done for any connection number.
    bool close(std::int32_t c) override { return j.add("close " + std::to_string(c)), true; }
    // The journal is shared, so the word "server" tells this line from the client's "client
    // onClose".
    void onClose(std::int32_t c) override { j.add("server onClose " + std::to_string(c)); }
    void onAccept(std::int32_t c, std::string source) override { j.add("onAccept " + std::to_string(c) + " " + source); }
    void get(std::int32_t c, const std::string& p, std::int32_t f) override
    {
        // The path "/throw" makes the handler fail on demand. It throws before the line is
        // written, so the journal shows nothing of the call.
        if (p == "/throw")
            throw XModelException("handler failed");
        j.add(line("get", c, p, f));
        // Runs on the calling thread, after the request's line is in the journal, so lines caused
        // by the answer come later. Without a function set, the request stays unanswered.
        if (onGet)
            onGet(c, p, f);
    }
    // Answers a "get" after it was written down, as a real server side would.
    std::function<void(std::int32_t, const std::string&, std::int32_t)> onGet;
    void set(std::int32_t c, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        j.add(line("set", c, p, f) + " " + v.toString());
    }
    void subscribe(std::int32_t c, const std::string& p, std::int32_t f) override { j.add(line("subscribe", c, p, f)); }
    void unsubscribe(std::int32_t c, const std::string& p, std::int32_t f) override { j.add(line("unsubscribe", c, p, f)); }
    void exec(std::int32_t c, const std::string& p, const std::string& command, const MDString& args) override
    {
        j.add("exec " + std::to_string(c) + " " + p + " " + command + " " + joinList(args));
    }
    void listFiles(std::int32_t c, const std::string& p) override { j.add("listfiles " + std::to_string(c) + " " + p); }
    void deleteFile(std::int32_t c, const std::string& p) override { j.add("deletefile " + std::to_string(c) + " " + p); }
    void getFile(std::int32_t c, const std::string& p, const std::string& state, std::uint64_t size) override
    {
        j.add("getfile " + std::to_string(c) + " " + p + " " + state + " " + std::to_string(size));
    }
    void putFile(std::int32_t c, const std::string& p, const std::string& state, std::uint64_t length,
                 std::uint64_t size) override
    {
        j.add("putfile " + std::to_string(c) + " " + p + " " + state + " " + std::to_string(length) + " " +
              std::to_string(size));
    }
    void block(std::int32_t c, std::uint64_t n, const MBlock& data) override
    {
        // Of the data only the size is written, so a 5-byte block number 2 on connection 1 gives
        // "block 1 2 5".
        j.add("block " + std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(data.size()));
    }
    void blockRsp(std::int32_t c, std::uint64_t n, const std::string& error) override
    {
        // The "@" marks a response, here and in RecordingClient.
        j.add("@block " + std::to_string(c) + " " + std::to_string(n) + " " + error);
    }

private:
    // Common form of the calls with a path and a format: "get", 3, "/a", 1 gives "get 3 /a 1".
    static std::string line(const char* word, std::int32_t c, const std::string& p, std::int32_t f)
    {
        return std::string(word) + " " + std::to_string(c) + " " + p + " " + std::to_string(f);
    }
    // Not owned; the journal must outlive this object.
    Journal& j;
};

// Only what the queue hands over is written down; the requests of model
// objects are not the queue's business and do nothing here.
class RecordingClient final : public QuietClientAdapter {
public:
    explicit RecordingClient(Journal& journal) : j(journal) {}
    void handleGetResponse(std::int32_t c, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        j.add(line("@get", c, p, f) + " " + v.toString());
    }
    void handleSetResponse(std::int32_t c, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        j.add(line("@set", c, p, f) + " " + v.toString());
    }
    void handleSubscribeResponse(std::int32_t c, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        j.add(line("@subscribe", c, p, f) + " " + v.toString());
    }
    void handleUnsubscribeResponse(std::int32_t c, const std::string& p, std::int32_t f) override
    {
        j.add(line("@unsubscribe", c, p, f));
    }
    // An empty error text leaves the space before it in place, so success on connection 3 reads
    // "@exec 3 " with a trailing space.
    void handleExecResponse(std::int32_t c, const std::string& e) override { j.add("@exec " + std::to_string(c) + " " + e); }
    void handlePublish(std::int32_t c, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        // Written without "@", since a published value is not the answer to a single request.
        j.add(line("publish", c, p, f) + " " + v.toString());
    }
    void handleClose(std::int32_t c) override { j.add("client onClose " + std::to_string(c)); }
    void handleConnection(std::int32_t c, const std::string& d) override { j.add("onConnection " + std::to_string(c) + " " + d); }
    void handleConnectionError(const std::string& d, std::int32_t e) override
    {
        j.add("onConnectionError " + d + " " + std::to_string(e));
    }
    void handleDeviceDiscovery(const std::string& d, bool added) override
    {
        j.add("onDeviceDiscovery " + d + (added ? " added" : " lost"));
    }
    void handleGetFileResponse(std::int32_t c, std::uint64_t length, std::uint64_t size, const std::string& e) override
    {
        j.add("@getfile " + std::to_string(c) + " " + std::to_string(length) + " " + std::to_string(size) + " " + e);
    }
    void handlePutFileResponse(std::int32_t c, std::uint64_t size, const std::string& e) override
    {
        j.add("@putfile " + std::to_string(c) + " " + std::to_string(size) + " " + e);
    }
    void handleListFilesResponse(std::int32_t c, const std::string& p, const MDString& files, const std::string& e) override
    {
        j.add("@listfiles " + std::to_string(c) + " " + p + " " + joinList(files) + " " + e);
    }
    void handleDeleteFileResponse(std::int32_t c, const std::string& e) override
    {
        j.add("@deletefile " + std::to_string(c) + " " + e);
    }
    void handleBlock(std::int32_t c, std::uint64_t n, const MBlock& data) override
    {
        // The trailing " bytes" tells this line from the server side's "block" line in the shared
        // journal.
        j.add("block " + std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(data.size()) + " bytes");
    }
    void handleBlockResponse(std::int32_t c, std::uint64_t n, const std::string& e) override
    {
        j.add("@block " + std::to_string(c) + " " + std::to_string(n) + " " + e);
    }

private:
    static std::string line(const char* word, std::int32_t c, const std::string& p, std::int32_t f)
    {
        return std::string(word) + " " + std::to_string(c) + " " + p + " " + std::to_string(f);
    }
    Journal& j;
};

// A device whose sides write down every call and whose tick can be made to
// fail.
class FakeDevice final : public ILinkDevice {
public:
    std::string linkName() const override { return "dev1"; }
    // The mutex is recursive, so a thread that already holds it may lock it again.
    std::recursive_mutex& linkMutex() override { return mutex; }
    void linkTick(std::int32_t ms) override
    {
        // Counts down the failures still to come: with 2 set, two ticks throw and leave no line,
        // and the third writes its "tick" line again.
        if (throwingTicks.load() > 0) {
            --throwingTicks;
            throw XModelException("tick failed");
        }
        journal.add("tick " + std::to_string(ms));
    }
    // A null adapter stands for a device without that side; withServer and withClient let a test
    // choose either case.
    IServerAdapter* serverAdapter() override { return withServer ? &server : nullptr; }
    IClientAdapter* clientAdapter() override { return withClient ? &client : nullptr; }

    // Must stay declared before server and client, which take a reference to it when they are
    // constructed; destroyed in reverse order, they are gone before it.
    Journal journal;
    std::recursive_mutex mutex;
    RecordingServer server{journal};
    RecordingClient client{journal};
    bool withServer = true;
    bool withClient = true;
    std::atomic<int> throwingTicks{0};
};

} // namespace XModel::testsupport
