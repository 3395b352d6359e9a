#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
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
// on the gateway strand (SliceValues); answers come on the engine's thread,
// the time-outs on the gateway's event loop. `_mutex` guards the requests'
// state; it is never held while a reply is handed on, nor while the log is
// written. Replies are handed on by one thread at a time, in order.
class GetSet : public IRequestHandler, public std::enable_shared_from_this<GetSet> {
public:
    // How long the devices of one request are awaited: 12.5 s. Tests may
    // shorten it; it holds for requests started afterwards.
    static constexpr std::chrono::milliseconds DefaultResponseTimeout{5000 / 2 + 2 * 5000};
    static void SetResponseTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds ResponseTimeout();
    // A request is sent to its devices in slices of about this many values
    // (devices times paths), each slice behind the other clients' requests
    // the loop holds by then, so that a request of a hundred thousand values
    // does not hold them for its whole length.
    static constexpr std::size_t SliceValues = 200;
    // After the reply of a request of this many values the allocator's free
    // pages go back to the system.
    static constexpr std::size_t TrimAfterValues = 10000;

protected:
    explicit GetSet(bool isSet) : _isSet(isSet) {}

    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    struct Ask;
    struct PieceAsk;
    using AskPtr = std::shared_ptr<Ask>;

    // False, with the member at fault and what it must be in `reason`, for
    // an entry no device is asked for.
    bool ValidateEntry(const std::string& command, const Json::Value& entry, std::string& reason) const;
    // Starts the requests that no earlier unanswered one holds back; under
    // `_mutex`, they are marked started and returned.
    std::vector<AskPtr> TakeStartable();
    void Start(const AskPtr& ask);
    void StartOne(const AskPtr& ask);
    // Sends the next devices of the ask, about SliceValues values of them;
    // true when some are left for a later slice.
    bool SendSlice(const AskPtr& ask);
    // The rest of the ask, a slice at a time, each behind what the
    // gateway's loop holds by then.
    void SendLater(const AskPtr& ask);
    // `requests` is the entry's request as read, null when it did not read;
    // `last` when `guid` is the entry's last device, which may take it over.
    void SendToDevice(const AskPtr& ask, const std::string& guid, Quintrel::ObjectParamContainer* requests, bool last);
    // `guid` is the device's id as the client wrote it: its answer is
    // awaited, and reported, under that text.
    void SendDeviceRequest(const AskPtr& ask, const std::string& guid, const std::shared_ptr<Quintrel::IDevice>& device,
                           Quintrel::ObjectParamContainer& values);
    void SendPieces(const AskPtr& ask, const std::string& guid, const std::shared_ptr<Quintrel::IDevice>& device,
                    Quintrel::ObjectParamContainer& values);
    // Sends the ask's next queued piece; false when none is left or it
    // could not be sent.
    bool SendNextPiece(const std::shared_ptr<PieceAsk>& piece);
    void OnPieceReply(const std::shared_ptr<PieceAsk>& piece, const Quintrel::ObjectParamContainer& reply);

    void AddDeviceError(const AskPtr& ask, const std::string& guid, const std::string& error);
    void OnDeviceResponse(const AskPtr& ask, const std::string& guid, const Quintrel::ObjectParamContainer& reply);
    void OnTimeout(const AskPtr& ask);
    // Records one device's entry and stops awaiting one ask of it; answers
    // the request when nothing is awaited any more.
    void Settle(const AskPtr& ask, const std::string& guid, Json::Value entry);
    // Ends the request once. Called with `lock` held; releases it, hands on
    // the replies now due and starts the requests it held back.
    void Finish(const AskPtr& ask, std::unique_lock<std::mutex>& lock);
    // Under `_mutex`: moves the replies whose clients' earlier requests
    // have all been answered to the outbox.
    void CollectDue();
    // Hands on the outbox, unless another thread is doing so.
    void Deliver();
    // Watches the request's answer time: one timer serves every request,
    // armed for the earliest deadline of those watched.
    void ArmTimer(const AskPtr& ask);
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
    bool _delivering = false;
    uint64_t _nextAsk = 0;

    // The answer-time watch. Deadlines by time, mostly in arrival order; a
    // request answered before its deadline stays until the deadline passes
    // and then finds nothing to end. `_watchMutex` guards the list and the
    // time the timer is (or is about to be) armed for; the timer itself is
    // used on the loop only, and lives on in its wait's handler.
    struct Deadline {
        std::chrono::steady_clock::time_point at;
        std::weak_ptr<Ask> ask;
    };
    std::mutex _watchMutex;
    std::deque<Deadline> _deadlines;
    bool _watchArmed = false;
    std::chrono::steady_clock::time_point _watchAt;
    std::shared_ptr<boost::asio::steady_timer> _watchTimer;
};
class GetCommand : public GetSet {
public:
    GetCommand() : GetSet(false) {}
};

class SetCommand : public GetSet {
public:
    SetCommand() : GetSet(true) {}
};
