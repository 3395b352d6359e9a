#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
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
// Thread contract: requests start on the thread that delivers them, answers
// come on the engine's thread, the time-out on the gateway's event loop.
// `_mutex` guards the request's state; it is never held while a reply is
// handed on, since that may start the next request on the same thread, nor
// while the log is written. The timer is only touched on the gateway's
// event loop.
class GetSet : public IRequestHandler, public std::enable_shared_from_this<GetSet> {
public:
    // How long the devices of one request are awaited: 12.5 s. Tests may
    // shorten it; it holds for requests started afterwards.
    static constexpr std::chrono::milliseconds DefaultResponseTimeout{5000 / 2 + 2 * 5000};
    static void SetResponseTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds ResponseTimeout();

protected:
    explicit GetSet(bool isSet) : _isSet(isSet) {}

    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    struct PieceAsk;

    bool ValidateEntry(const std::string& command, const Json::Value& entry) const;
    // `entries` point into the request, which outlives the call.
    void StartRequest(const std::string& requestId, const std::string& command,
                      const std::vector<const Json::Value*>& entries);
    // `requests` is the entry's request as read, null when it did not read;
    // `last` when `guid` is the entry's last device, which may take it over.
    void SendToDevice(uint64_t serial, const std::string& guid, Quintrel::ObjectParamContainer* requests, bool last);
    // `guid` is the device's id as the client wrote it: its answer is
    // awaited, and reported, under that text.
    void SendDeviceRequest(uint64_t serial, const std::string& guid, const std::shared_ptr<Quintrel::IDevice>& device,
                           Quintrel::ObjectParamContainer& values);
    void SendPieces(uint64_t serial, const std::string& guid, const std::shared_ptr<Quintrel::IDevice>& device,
                    Quintrel::ObjectParamContainer& values);
    // Sends the ask's next queued piece; false when none is left or it
    // could not be sent.
    bool SendNextPiece(const std::shared_ptr<PieceAsk>& ask);
    void OnPieceReply(const std::shared_ptr<PieceAsk>& ask, const Quintrel::ObjectParamContainer& reply);

    void AddDeviceError(uint64_t serial, const std::string& guid, const std::string& error);
    void OnDeviceResponse(uint64_t serial, const std::string& guid, const Quintrel::ObjectParamContainer& reply);
    void OnTimeout(uint64_t serial);
    // Records one device's entry and stops awaiting one ask of it; answers
    // the request when nothing is awaited any more.
    void Settle(uint64_t serial, const std::string& guid, Json::Value entry);
    // Answers the request once. Called with `lock` held; releases it.
    void Finish(std::unique_lock<std::mutex>& lock);
    // Sets the time the request being served runs out, and has the timer
    // wait for it unless it already waits for no later time.
    void ArmTimer(uint64_t serial);
    // On the event loop: the timer waits for the time set for it.
    void WaitForExpiry(boost::asio::io_context& io);
    // On the event loop: times the request out when its time has run out,
    // else waits on for the time it has left.
    void OnTimerExpiry(boost::asio::io_context& io);

    // The name of the request being served, for log lines.
    std::string CommandName();
    std::unique_ptr<Quintrel::MultiSetGetWorker> NewWorker() const;
    int32_t Kind() const;

    const bool _isSet;

    std::mutex _mutex;
    // Counts the requests started; answers name the one they belong to.
    uint64_t _serial = 0;
    bool _open = false;
    std::string _requestId;
    std::string _commandName;
    // One GUID per ask still awaited; a GUID listed twice is asked twice.
    std::vector<std::string> _outstandingDevices;
    Json::Value _deviceResponses{Json::arrayValue};
    std::vector<std::shared_ptr<PieceAsk>> _pieceAsks;
    // The format each path of the request was asked in, by the path as an
    // answer names it: a device names none for a path it refused.
    std::map<std::string, std::string> _askedFormats;
    uint64_t _nextAsk = 0;
    // One timer serves every request: it is not cancelled when a request
    // ends, and wakes at most once per answer time to find the deadline of
    // the request then open. Under `_mutex`: that deadline, and the loop
    // and time the timer waits on and for (no loop: it rests).
    std::chrono::steady_clock::time_point _deadline;
    boost::asio::io_context* _timerLoop = nullptr;
    std::chrono::steady_clock::time_point _timerExpiry;
    // Only touched on the gateway's event loop.
    std::unique_ptr<boost::asio::steady_timer> _responseTimer;
};

class GetCommand : public GetSet {
public:
    GetCommand() : GetSet(false) {}
};

class SetCommand : public GetSet {
public:
    SetCommand() : GetSet(true) {}
};
