#pragma once

#include "services/FileTransferStatus.h"
#include "services/IFileTransferService.h"
#include "services/TransferJob.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Quintrel {

class QuintrelLoggable;

class IServiceEngine;
class Message;
class MessageSignalData;
class TcpSocket;

// The file transfer service's settings, shared by its parts.
struct TransferSettings {
    static constexpr uint64_t MinBlockSize = 512;
    static constexpr uint64_t MaxBlockSize = 268435456;

    std::string storageRoot;
    uint64_t transferCount = 100;
    uint64_t blockSize = 65536;
    uint64_t transferInterval = 250;
    std::chrono::milliseconds exchangeTimeout{30000};
    // The clock of the waits for peers; the steady clock when empty (tests
    // give their own).
    std::function<std::chrono::steady_clock::time_point()> clock;

    // A block size as a transfer uses it: in range and a multiple of 4.
    static uint64_t Clamp(uint64_t size);
};

// The application's callbacks of transfers.
// They are set from any thread and called on the loop, so each call works on
// a copy taken under the lock.
class TransferCallbacks {
public:
    template <class Callback>
    void Set(Callback TransferCallbacks::*slot, Callback callback)
    {
        std::lock_guard<std::mutex> guard(_lock);
        this->*slot = std::move(callback);
    }
    template <class Callback>
    Callback Get(Callback TransferCallbacks::*slot) const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return this->*slot;
    }

    IFileTransferService::PutFileCallback put;
    IFileTransferService::GetFileCallback get;
    IFileTransferService::BlockCallback block;
    IFileTransferService::ProgressCallback progress;

private:
    mutable std::mutex _lock;
};

// The transfer mark of one connection, set while this object lives.
class TransferMark {
public:
    explicit TransferMark(const std::shared_ptr<TcpSocket>& connection);
    ~TransferMark();
    TransferMark(const TransferMark&) = delete;
    TransferMark& operator=(const TransferMark&) = delete;

private:
    std::weak_ptr<TcpSocket> _connection;
};

// The transfers that run, and the steps both directions share: finding the
// endpoint of a received message, sending on it, the closing request, the
// notifications and progress, the end of endpoints, time-outs, cancels and
// the transfer mark of the connections that requested transfers run on.
//
// Threads: it takes no lock. Every call is made with the service's transfer
// lock held (the message steps on the engine's loop thread, the activation
// on the loop thread, cancels on any thread); the callbacks run under it.
class ActiveTransfers {
public:
    using Jobs = std::deque<std::unique_ptr<TransferJob>>;

    ActiveTransfers(IServiceEngine* engine, const QuintrelLoggable& log, const TransferSettings& settings,
                    const TransferCallbacks& callbacks);

    Jobs& All() { return _jobs; }
    std::size_t Count() const { return _jobs.size(); }
    const TransferSettings& Settings() const { return _settings; }
    void Add(std::unique_ptr<TransferJob> job) { _jobs.push_back(std::move(job)); }
    // True when a transfer to that device runs.
    bool HasDevice(const std::string& deviceId) const;

    // The first endpoint on the connection, in queue and endpoint order.
    TransferJob* Find(const TcpSocket* connection, TransferEndpoint*& endpoint);
    // The transfer this side asked for on the connection, its endpoint
    // there marked active; null when a reply there belongs to no such one.
    TransferJob* FindRequested(const TcpSocket* connection, TransferEndpoint*& endpoint);

    // Sets the transfer mark of the connection for as long as the returned
    // holder lives; endpoints on one connection share a holder.
    std::shared_ptr<TransferMark> MarkBusy(const std::shared_ptr<TcpSocket>& connection);
    // The job a peer's accepted opening request creates for the full path;
    // the peer gets at most the block size this side allows.
    std::unique_ptr<TransferJob> NewServedJob(TransferJob::Direction direction, const std::string& full,
                                              const Message& request) const;
    // A connection that carries blocks of that size takes their lines, each
    // in one receive where the line is there whole.
    static void AdjustConnectionLimits(TcpSocket* connection, uint64_t blockSize);

    // Sends to the endpoint: a request with its routing, a ready block line,
    // the closing request of the job's direction with an error (the
    // endpoint then fails with it once the peer has answered).
    void SendRequest(TransferEndpoint& endpoint, Message& message);
    // The requester's opening request of the job's direction; the endpoint
    // is then Opening.
    void SendOpening(TransferJob& job, TransferEndpoint& endpoint);
    void SendLine(TransferEndpoint& endpoint, std::string line, TransferState next);
    void SendClose(TransferJob& job, TransferEndpoint& endpoint, const std::string& error);
    // The closing request of the job's direction with the figures of what
    // went over (the requester's normal end); the endpoint is then closing.
    void SendClosingFigures(TransferJob& job, TransferEndpoint& endpoint, uint64_t length, const char* error = nullptr);
    // Answers a received message on its connection, with its routing.
    void Reply(MessageSignalData& data, Message& reply, const Message& request);

    // The server's closing step: compares the peer's figures with its own,
    // answers with them and ends the endpoint.
    void ServeClosingRequest(MessageSignalData& data, Message& request, TransferJob& job, TransferEndpoint& endpoint);

    // The requester's check of a closing reply: it must name the length and
    // checksum of what went over. Started when both match.
    static FileTransferStatus CheckClosingReply(const Message& reply, uint64_t bytes, const std::string& checksum);
    // A lower block size the peer offered in its opening reply is taken
    // (never below the least); the size is then made whole for Base64.
    static void TakeOfferedBlockSize(TransferJob& job, const char* offered);

    void NotifyStarted(TransferJob& job, TransferEndpoint& endpoint);
    void NotifyCompleted(TransferJob& job, TransferEndpoint& endpoint);
    // Discards the endpoint's unfinished files first.
    void NotifyFailed(TransferJob& job, TransferEndpoint& endpoint, const std::string& text);
    // The block callback, for a "block" request or reply of the endpoint's
    // transfer: its number, the bytes a request carries and how far the
    // endpoint has come with them.
    void ReportBlock(TransferJob& job, TransferEndpoint& endpoint, const Message& block, bool isReply);
    // anyChange: report any change (a closing reply), not only whole percents.
    void ReportProgress(TransferJob& job, TransferEndpoint& endpoint, bool anyChange);

    // Removes the endpoints of the job on the connection (their unfinished
    // files go), then every job left without endpoints.
    void EndOn(TransferJob& job, const TcpSocket* connection);
    // Every endpoint on the connection ends without a word (a delete).
    void EndAllOn(const TcpSocket* connection);
    // Every endpoint on the connection fails, told so; false when none was.
    bool FailAllOn(const TcpSocket* connection, const std::string& text);
    // Endpoints waiting on a silent peer longer than the exchange time-out
    // fail; false when none did.
    bool FailIdle(std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point Now() const
    {
        return _settings.clock ? _settings.clock() : std::chrono::steady_clock::now();
    }
    void DiscardFiles(TransferJob& job, TransferEndpoint& endpoint);
    // Every job goes, without notification (the service ends).
    void DiscardAll();

    // Cancels: the requester's own by device and remote path, and the
    // peer's by its address.
    void Cancel(const std::string& deviceId, const std::string& remotePath);
    void CancelFrom(const boost::asio::ip::address& address);

private:
    // When FailIdle last ran; its lateness is not the peers' time.
    std::chrono::steady_clock::time_point _lastCheck{};
    void DropFinished();
    // A notification record of the job's figures.
    static PutFileInfo Info(const TransferJob& job, std::string path, const char* state);
    void Notify(TransferJob& job, PutFileInfo& info);
    void CallCompletion(TransferEndpoint& endpoint, bool ok, const std::string& text);

    IServiceEngine* _engine;
    const QuintrelLoggable& _log;
    const TransferSettings& _settings;
    const TransferCallbacks& _callbacks;
    Jobs _jobs;
    std::map<const TcpSocket*, std::weak_ptr<TransferMark>> _marks;
};

} // namespace Quintrel
