#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/container/small_vector.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quintrel {
class IDevice;
class MultiSetGetWorker;
class ObjectParamContainer;
} // namespace Quintrel

// "get" and "set": {"data": entry or [entry, ...]}, each entry
// {"deviceid": [GUID, ...], "request": [{"path", "format", "value"}, ...]}.
// Every device of every entry is sent one request; the answers are awaited
// together and the client gets exactly one reply,
// {"data": {"response": [{"deviceid", "params" | "error"}, ...]}}, when the
// last device has answered or failed, or when the answer time has run out
// (the devices still awaited are then "request time out", last).
//
// Requests do not wait for each other unless they share a device: one that
// names no device an earlier unanswered request names is sent at once, so
// a device that stops answering delays only the requests that name it.
// Each client's replies still come in the order of its requests: a reply is
// held until the client's earlier ones have gone. The base's queue only
// takes each request in; it ends as soon as the request is recorded.
//
// A device whose exclusions list "mget" takes one object per request: its
// request is split into pieces that go one after another through the device
// manager's queue, each after the previous one was answered, and their
// answers make one entry.
//
// Replies come through the device manager, which hands each device's answer
// to the request it answers. The list of awaited devices is complete before
// the first request leaves, so no early answer can end the request. An
// answer or time-out for a request that has ended ends nothing.
//
// A request whose devices times paths exceed "webendpointmaxvalues" is
// refused, status 5, with a message that names the bound; no device is
// asked.
//
// Thread contract: requests start on the thread that delivers them or that
// ended the request they waited for, and a large one goes on slice by slice
// on the gateway strand (SliceWork); answers come on the engine's thread,
// the time-outs on the gateway's event loop. `_mutex` guards the requests'
// state; it is never held while a reply is handed on, nor while the log is
// written. A client's replies are handed on by one thread at a time, in
// order; those of LargeReplyValues values and more, and their client's
// replies after them, by the handler's writer thread, which its destructor
// ends.
class GetSet : public IRequestHandler, public std::enable_shared_from_this<GetSet> {
public:
    // How long the devices of one request are awaited: 12.5 s. Tests may
    // shorten it; it holds for requests started afterwards.
    static constexpr std::chrono::milliseconds DefaultResponseTimeout{5000 / 2 + 2 * 5000};
    static void SetResponseTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds ResponseTimeout();
    // A request is sent to its devices in slices of about this much work,
    // each slice behind the other clients' requests the loop holds by then,
    // so that a request of a hundred thousand values does not hold them for
    // its whole length. A device asked counts DeviceWork (its lookup and its
    // answer's entry) and one for each path: a slice asks 100 devices of one
    // path, or one device of 200 paths.
    static constexpr std::size_t SliceWork = 200;
    static constexpr std::size_t DeviceWork = 1;
    // A request logs its first this many devices not found a line each, and
    // the rest in one line once all are sent: a request of ninety thousand
    // unknown ids does not write ninety thousand lines.
    static constexpr std::size_t NotFoundLines = 10;
    // The reply of a request of this many values is made and handed on by
    // a thread of the handler's own, not by the thread whose answer ended
    // it (often the gateway's loop): copying and freeing a reply of ninety
    // thousand entries takes a hundred milliseconds and more. Once no such
    // request is left open the allocator's free pages go back to the system.
    static constexpr std::size_t LargeReplyValues = 10000;

    // The format a path was asked in, by the path as an answer names it;
    // asked only for a value its device named no format for (a path it
    // refused), so what it reads from is read only when an answer needs it.
    using FormatAsked = std::function<const std::string&(const std::string& path)>;
    // A device's answer as its entry of the reply's "response": the
    // answer's values, each in the format asked where the device named
    // none. As a tree, and written as its text (the writer's text of that
    // tree) for a reply that goes as its line.
    static Json::Value AnswerEntry(const std::string& guid, const Quintrel::ObjectParamContainer& reply,
                                   const FormatAsked& formatAsked);
    static void AppendAnswerEntry(const std::string& guid, const Quintrel::ObjectParamContainer& reply,
                                  const FormatAsked& formatAsked, std::string& out);

    ~GetSet() override;

protected:
    explicit GetSet(bool isSet) : _isSet(isSet) {}

    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    struct Ask;
    struct PieceAsk;
    using AskPtr = std::shared_ptr<Ask>;

    // An entry's device ids and requests, within the request.
    struct EntryMembers {
        const Json::Value* guids = nullptr;
        const Json::Value* requests = nullptr;
    };
    // False, with the member at fault and what it must be in `reason`, for
    // an entry no device is asked for; else its members, each looked up
    // once, in `members`.
    bool ValidateEntry(const std::string& command, const Json::Value& entry, std::string& reason,
                       EntryMembers& members) const;
    // Under `_mutex`: whether no earlier unanswered request names one of
    // the request's devices.
    bool Startable(const Ask& ask) const;
    // Under `_mutex`: the requests that waited for one that has ended and
    // now wait for none, marked started, in arrival order.
    std::vector<AskPtr> Release(const Ask& ended);
    void Start(const AskPtr& ask);
    void StartOne(const AskPtr& ask);
    // Sends the next devices of the ask, about SliceWork of them;
    // true when some are left for a later slice.
    bool SendSlice(const AskPtr& ask);
    // The rest of the ask, a slice at a time, each behind what the
    // gateway's loop holds by then.
    void SendLater(const AskPtr& ask);
    // Asks the device at `index` of the ask's GUIDs; its answer is awaited,
    // and reported, under that place and the id as the client wrote it.
    // `requests` is the entry's request as read, null when it did not read;
    // `last` when it is the entry's last device, which may take it over.
    void SendToDevice(const AskPtr& ask, std::size_t index, Quintrel::ObjectParamContainer* requests, bool last);
    void SendDeviceRequest(const AskPtr& ask, std::size_t index, const std::shared_ptr<Quintrel::IDevice>& device,
                           Quintrel::ObjectParamContainer& values);
    void SendPieces(const AskPtr& ask, std::size_t index, const std::shared_ptr<Quintrel::IDevice>& device,
                    Quintrel::ObjectParamContainer& values);
    // Sends the ask's next queued piece; false when none is left or it
    // could not be sent.
    bool SendNextPiece(const std::shared_ptr<PieceAsk>& piece);
    void OnPieceReply(const std::shared_ptr<PieceAsk>& piece, const Quintrel::ObjectParamContainer& reply);

    void AddDeviceError(const AskPtr& ask, std::size_t index, const std::string& error);
    void OnDeviceResponse(const AskPtr& ask, std::size_t index, const Quintrel::ObjectParamContainer& reply);
    void OnTimeout(const AskPtr& ask);
    // Records one device's entry and stops awaiting one ask of it; answers
    // the request when nothing is awaited any more.
    void Settle(const AskPtr& ask, std::size_t index, Json::Value entry, std::string text = std::string());
    // Ends the request once. Called with `lock` held; releases it, hands on
    // the replies now due and starts the requests it held back.
    void Finish(const AskPtr& ask, std::unique_lock<std::mutex>& lock);
    // Under `_mutex`: moves the replies whose clients' earlier requests
    // have all been answered to the outbox.
    void CollectDue();
    // Hands on the replies due whose clients no other thread is handing
    // replies on to; a large one goes to the writer.
    void Deliver();
    // Makes the ask's reply and hands it on: as its line for a connection
    // that takes lines.
    static void HandOn(Ask& ask);
    // Under `_mutex`: one answer into the ask's list, as a tree or, for a
    // target that takes lines, as text (`text` when written already).
    static void AddAnswer(Ask& ask, Json::Value entry, std::string text = std::string());
    struct Writer;
    // The writer's loop: its replies, one after another, until the handler
    // goes; the allocator's free pages go back when no large request is
    // left open.
    static void WriteOut(const std::shared_ptr<Writer>& writer);
    // Watches the request's answer time: one timer serves every request,
    // armed for the earliest deadline of those watched.
    void ArmTimer(const AskPtr& ask);
    // Stops watching the ended request's answer time where that is cheap.
    void ForgetDeadline(const AskPtr& ask);
    // On the loop: times out the requests whose deadline has passed and
    // waits for the next one.
    void WatchDeadlines(boost::asio::io_context& io);

    std::unique_ptr<Quintrel::MultiSetGetWorker> NewWorker() const;
    int32_t Kind() const;

    const bool _isSet;

    std::mutex _mutex;
    // The requests not yet replied to, in arrival order.
    std::list<AskPtr> _asks;
    // Replies due, in the order they are to leave.
    std::deque<AskPtr> _outbox;
    // The clients whose replies a thread other than the writer is handing
    // on: one a thread, so a few at most.
    boost::container::small_vector<const IClientConnection*, 4> _delivering;
    // The writer, started with the first large reply, and the replies it is
    // to hand on: the large ones, and those of their clients that follow
    // them. Its state outlives the handler, which may go on the writer's own
    // thread; a handler that goes drops the replies not yet handed on.
    // `mutex` guards all but `thread`, and is taken after `_mutex` when both
    // are; the thread is started under both.
    struct Writer {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<AskPtr> queue;
        // How many replies of each client the writer holds.
        std::map<const IClientConnection*, std::size_t> held;
        // Large requests taken in and not yet handed on.
        std::size_t largeOpen = 0;
        bool stopping = false;
        std::thread thread;
    };
    const std::shared_ptr<Writer> _writer = std::make_shared<Writer>();
    uint64_t _nextAsk = 0;

    // The answer-time watch. Deadlines by time, mostly in arrival order; a
    // request answered before its deadline leaves the list then if its
    // deadline is the latest, else stays until the deadline passes and then
    // finds nothing to end. `_watchMutex` guards the list and the
    // time the timer is (or is about to be) armed for; the timer itself is
    // used on the loop only, and lives in its wait's handler alone.
    struct Deadline {
        std::chrono::steady_clock::time_point at;
        std::weak_ptr<Ask> ask;
    };
    std::mutex _watchMutex;
    std::deque<Deadline> _deadlines;
    bool _watchArmed = false;
    std::chrono::steady_clock::time_point _watchAt;
    std::weak_ptr<boost::asio::steady_timer> _watchTimer;
};
class GetCommand : public GetSet {
public:
    GetCommand() : GetSet(false) {}
};

class SetCommand : public GetSet {
public:
    SetCommand() : GetSet(true) {}
};
