#pragma once

#include "cloud/IClientConnection.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a session's clients go: the command end point above this layer,
// installed by the library's start-up. Each is called on the server's
// strand; a missing one is skipped.
struct WebSocketSink {
    using Connection = std::shared_ptr<IClientConnection>;
    // After the handshake: the session registers under "register".
    std::function<void(const std::string& key, const Connection& connection)> onRegister;
    // One received JSON object, with a fresh request id; the message is the
    // sink's to keep.
    std::function<void(const std::string& requestId, const Connection& connection, Json::Value&& message)> onCommand;
    // Once per session, when it has failed or closed.
    std::function<void(const Connection& connection)> onDisconnected;
    // Whether the layer above keeps state for the client (a subscription):
    // such a client uses its place while it says nothing. Missing: never.
    std::function<bool(const Connection& connection)> keepsState;
};

// What all sessions of one server hold, against a bound for them all: texts
// not yet written to their clients, and what each is reading (the message
// received so far, and while it is handled its text). A client that does
// not read may hold its own bound, but many of them must not add up to all
// the host's memory. Counted by the sessions and their jobs with the
// parsers; `onOver` (the server's) is called when a count has taken the
// total over the bound: on the strand, or on a parser's thread for what a
// job makes, so it hands its work to the strand.
struct WebSocketQueueBudget {
    explicit WebSocketQueueBudget(std::size_t bound) : maxBytes(bound) {}
    const std::size_t maxBytes;
    // Also taken from by a session's destructor, on whichever thread.
    std::atomic<std::size_t> bytes{0};
    std::function<void()> onOver;

    // Counts `n` more; tells `onOver` when that takes the total over. Any
    // thread (`onOver` is set before any session counts).
    void Take(std::size_t n)
    {
        if (bytes.fetch_add(n) + n > maxBytes && onOver)
            onOver();
    }
    // Any thread.
    void Give(std::size_t n) { bytes.fetch_sub(n); }

    // Bytes counted for as long as what they count is held: a job with the
    // parsers holds the charge for its text, tree or line, so what it holds
    // stays counted after its session has gone, until the job lets it go.
    // Any thread.
    class Charge {
    public:
        Charge() = default;
        Charge(std::shared_ptr<WebSocketQueueBudget> budget, std::size_t bytes)
            : _budget(std::move(budget)), _bytes(_budget ? bytes : 0)
        {
            if (_budget)
                _budget->Take(_bytes);
        }
        Charge(Charge&& other) noexcept
            : _budget(std::move(other._budget)), _bytes(std::exchange(other._bytes, 0))
        {
        }
        Charge& operator=(Charge&& other) noexcept
        {
            if (this != &other) {
                Release();
                _budget = std::move(other._budget);
                _bytes = std::exchange(other._bytes, 0);
            }
            return *this;
        }
        ~Charge() { Release(); }
        // Bytes already counted elsewhere (a session's read buffer) that
        // this charge holds from now on.
        void Adopt(std::size_t bytes)
        {
            if (_budget)
                _bytes += bytes;
        }
        std::size_t Bytes() const { return _bytes; }
        // Counts `bytes` more: what a job makes once it has begun.
        void Add(std::size_t bytes)
        {
            if (_budget) {
                _budget->Take(bytes);
                _bytes += bytes;
            }
        }
        // Gives back what is counted beyond `bytes`: part of what it counts
        // has gone.
        void Keep(std::size_t bytes)
        {
            if (_budget && bytes < _bytes) {
                _budget->Give(_bytes - bytes);
                _bytes = bytes;
            }
        }

    private:
        void Release()
        {
            if (_budget)
                _budget->Give(_bytes);
            _budget.reset();
            _bytes = 0;
        }
        std::shared_ptr<WebSocketQueueBudget> _budget;
        std::size_t _bytes = 0;
    };
};

// The executor that serialises the server and its sessions.
using WebSocketStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// Where the texts of large messages are checked and parsed, and the lines
// of large replies written: away from the loop that serves every client, so
// that one client's megabytes do not hold the others' requests. A few
// workers, each a thread of the parsers' own or an executor the maker runs,
// and turns by client: the jobs of one client are done one at a time in
// their order, and the clients take turns by the bytes they have had done
// (the job of the client that has had the least goes next; a client that
// comes back starts level with the others, not with what it saved up), so
// a message of kilobytes waits behind no other client's stream of
// messages, only for a worker to finish the job it has. The first worker
// takes no job of HugeBytes or more while there are others: a job of
// megabytes never has every worker. Shared by a server and its sessions;
// whoever lets it go last joins its threads, which never hold a session
// themselves.
class WebSocketParsers {
public:
    // Messages of this size and more are parsed here; smaller ones cost
    // less than the hand-over and stay on the strand.
    static constexpr std::size_t MinBytes = 64u * 1024u;
    // Jobs of this size and more never take the first worker.
    static constexpr std::size_t HugeBytes = 1024u * 1024u;
    // The threads of the parsers' own: many clients' large messages take no
    // more cores than these.
    static constexpr std::size_t Threads = 2;

    // One client's place in the turns.
    class Client;

    WebSocketParsers();
    // One worker, for every job.
    explicit WebSocketParsers(boost::asio::any_io_executor executor);
    // Two workers: the first for jobs under HugeBytes, the second for any.
    WebSocketParsers(boost::asio::any_io_executor executor, boost::asio::any_io_executor huge);
    ~WebSocketParsers();

    // A place in the turns for a new client. Any thread.
    std::shared_ptr<Client> NewClient();
    // Hands the client's job of `bytes` over, counted; it runs after the
    // client's jobs handed over before it, on its turn. Any thread.
    void Post(const std::shared_ptr<Client>& client, std::size_t bytes, std::function<void()> job);
    // How many messages (and large replies, written out there as well)
    // have been handed over so far. Any thread.
    std::size_t Taken() const { return _taken.load(); }

    WebSocketParsers(const WebSocketParsers&) = delete;
    WebSocketParsers& operator=(const WebSocketParsers&) = delete;

private:
    struct Pool;
    struct Turns;
    std::unique_ptr<Pool> _pool;
    std::shared_ptr<Turns> _turns;
    std::atomic<std::size_t> _taken{0};
};

// One client of the local WebSocket server: reads one JSON command per
// message and hands it to the sink; writes what the gateway sends it, one
// message at a time, in order.
//
// Thread contract: every step runs on the strand the socket was accepted
// with (the server's), except the parse of a large message, which the
// parsers do on their own thread while the session reads no further (the
// sink hears of it on the strand), and the line of a large reply, which
// they write out while what is sent after it waits. Send and SendText may be called from any thread: off
// the strand they hand the text to it (at once when the strand is free and
// the calling thread runs its loop), so the texts of one thread keep their
// order. Off the strand the result only says whether the session was
// active when called; a text that then finds it closed or its queue full
// is dropped with a log line.
class WebSocketSession : public IClientConnection, public std::enable_shared_from_this<WebSocketSession> {
public:
    using CloseHandler = std::function<void(const std::shared_ptr<WebSocketSession>&)>;

    // Takes the socket over; its executor must be the server's strand.
    // With a `firstRequestTimeout`, the upgrade must be done within it and
    // then the first message must come within it, or the connection is
    // dropped; without one the upgrade has 30 s and the first message no
    // bound. With an `idleTimeout`, a client that sends no message for so
    // long is dropped unless the sink keeps state for it; pings it answers
    // do not count.
    // Without `parsers` every message is parsed on the strand.
    WebSocketSession(boost::asio::ip::tcp::socket socket, WebSocketStrand strand, WebSocketSink sink,
                     std::vector<std::string> allowedOrigins, std::size_t maxQueuedBytes,
                     std::size_t maxValues = SIZE_MAX, std::shared_ptr<WebSocketQueueBudget> budget = nullptr,
                     std::chrono::seconds firstRequestTimeout = std::chrono::seconds(0),
                     std::shared_ptr<WebSocketParsers> parsers = nullptr,
                     std::chrono::seconds idleTimeout = std::chrono::seconds(0));
    ~WebSocketSession() override;

    // Starts the handshake; `onClose` is called once, when the session
    // fails or closes. On the strand.
    void Run(CloseHandler onClose);

    // Queues the message with "gatewayid" set, as one compact JSON line.
    bool Send(const Json::Value& message) override;
    // The same; a large message is kept as it is until its line is written
    // out, instead of a copy.
    bool SendOwned(Json::Value message) override;
    // A reply's line, with "gatewayid" set, as it is: it was written by
    // the caller's thread (the large reply of a handler too, on a thread of
    // the handler's own).
    bool TakesLines() const override { return true; }
    bool SendLine(ReplyLine line) override;
    // Queues the text as it is; the message is not used.
    void SendText(const std::string& text, const Json::Value& message) override;

    // Starts the closing handshake (code 1012, service restart); before the
    // handshake has finished it drops the connection. Any thread.
    void Close();
    // Drops the connection and the texts it holds, as a failure of `step`
    // (no closing handshake: a client that does not read would not take
    // it). On the strand.
    void Drop(const char* step);
    // What the session holds of texts not yet written. On the strand.
    std::size_t QueuedBytes() const { return _queuedBytes; }
    // That, what it is reading and what its jobs with the parsers held when
    // they were handed over (a job adds what it makes once begun, to the
    // budget): its part of the budget. On the strand.
    std::size_t HeldBytes() const { return _queuedBytes + _readBytes + _jobBytes; }
    // The most it held at once. On the strand.
    std::size_t PeakBytes() const { return _peakBytes; }
    // Whether a message has come since the upgrade; a session that has
    // none holds a place it does not use yet. On the strand.
    bool HasReceived() const { return _received; }
    // Whether the session may give its place to a new client: it has sent
    // no message yet, or none for `quiet`, has nothing left to be written,
    // and the sink keeps no state for it (or `evenKeepingState`: a full
    // server takes the place of a quiet subscriber too). On the strand.
    bool MayGiveWay(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration quiet,
                    bool evenKeepingState = false);
    // When its last message came (none yet: when it was accepted). On the
    // strand.
    std::chrono::steady_clock::time_point LastMessage() const { return _lastMessage; }
    // The peer's address as accepted (unspecified when it had gone already).
    const boost::asio::ip::address& PeerAddress() const { return _peer; }
    // Drop, logged at DEBUG only: the server counts these ends itself.
    void DropQuietly(const char* step);

    // A received text as a command: true with `command` set when it is one
    // JSON object. Never throws.
    static bool ParseCommand(std::string_view text, Json::Value& command);
    // At least as many as the JSON values the text would hold once parsed
    // (one, and one more for each comma and each opened array or object
    // outside texts and comments); counting stops once over `stopAbove`.
    // One pass, no recursion, so it is cheap where the parse is not.
    static std::size_t ValueBound(std::string_view text, std::size_t stopAbove = SIZE_MAX);
    // The line Send writes: the message (an object, or null as an empty
    // one) with "gatewayid" set to `gatewayId`, compact, and a line feed;
    // room for `expected` bytes is made at once.
    static std::string StampedLine(const Json::Value& message, const std::string& gatewayId,
                                   std::size_t expected = 0);
    // The line SendLine writes of a reply's line.
    static std::string StampedLine(ReplyLine line, const std::string& gatewayId);

    // A session that held this much at once has the allocator's free pages
    // given back to the system once it is gone.
    static constexpr std::size_t TrimAfterBytes = 1024 * 1024;

private:
    using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    // The allocator keeps the pages of freed blocks for later use: after a
    // client that made the gateway hold megabytes they go back to the
    // system, or the peak of an attack stays the process's size. The first
    // member, so that it goes last, after the buffers.
    struct HeapTrim {
        bool wanted = false;
        ~HeapTrim();
    };

    void OnRequest(boost::beast::error_code error, std::size_t bytes);
    void Refuse(const std::string& origin);
    void Register(boost::beast::error_code error);
    void DoRead();
    void OnRead(boost::beast::error_code error, std::size_t bytes);
    // Hands the text to the strand; Push queues it there.
    bool Enqueue(std::string text);
    bool Push(std::string text);
    // Into the write queue, within the session's bound.
    bool QueueText(std::string text);
    // Send of a message that is a JSON object (or null); false, logged,
    // for any other.
    bool Sendable(const Json::Value& message);
    // What Send hands to the parsers: the bytes of a message large enough
    // to be written out there, else 0.
    std::size_t WriteOutBytes(const Json::Value& message) const;
    bool SendLarge(std::shared_ptr<const Json::Value> message, std::size_t bytes);
    // A large message is written out as its line by the parsers, so that
    // the loop serves others meanwhile; what is sent after it waits behind.
    struct Job;
    void WriteOutLater(std::shared_ptr<const Json::Value> message, std::string gatewayId, std::size_t bytes);
    void OnWrittenOut(const std::shared_ptr<Job>& job, std::string text);
    // Queues the texts at the front of `_later` that are ready.
    void PushReady();
    void ForgetLater();
    // Texts that are queued, or wait for a line being written out.
    bool Sending() const { return !_queue.empty() || !_later.empty(); }
    void DoWrite();
    void OnWrite(boost::beast::error_code error, std::size_t bytes);
    void DoClose();
    void StartClose();
    void Fail(boost::beast::error_code error, const char* step);
    // Arms the watch of the place's use: the upgrade and the first message
    // within the first-request time-out, then a message within the idle one.
    void WatchUse(std::chrono::steady_clock::duration patience);
    void OnUseWatch();
    bool KeepsState();
    // Counts bytes into and out of the queue, here and in the budget.
    void Queued(std::size_t bytes);
    void Written(std::size_t bytes);
    // Lets the queue's texts go (but the front one, when a write of it is
    // still in flight).
    void LetQueueGo(bool butTheFront);
    // Counts the read buffer as it is now, here and in the budget.
    void CountReadBuffer();
    // What a received text turned out to be; found on the strand or by
    // the parsers.
    struct Reading {
        enum class Kind { Empty, TooManyValues, Command, Invalid } kind = Kind::Empty;
        std::size_t bytes = 0;
        Json::Value command;
        std::string excerpt; // of an invalid text, for the log
    };
    // A large message on its way through the parsers, or a large reply on
    // its way to its line: what it is made from and its charge until they
    // take them, or until the session lets them go first.
    struct Job {
        explicit Job(std::size_t counted) : bytes(counted) {}
        // The charge's bytes, as the session counts them among its own.
        const std::size_t bytes;
        std::mutex lock;
        boost::beast::flat_buffer text;
        std::shared_ptr<const Json::Value> message;
        WebSocketQueueBudget::Charge charge;
        bool wanted = true;

        // Moves what the job holds into the caller's hands, and with
        // `letGo` marks it unwanted; false, nothing moved, once it is
        // unwanted. Any thread.
        bool Take(boost::beast::flat_buffer& takenText, std::shared_ptr<const Json::Value>& takenMessage,
                  WebSocketQueueBudget::Charge& takenCharge, bool letGo = false)
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!wanted)
                return false;
            wanted = !letGo;
            takenText = std::move(text);
            takenMessage = std::move(message);
            takenCharge = std::move(charge);
            return true;
        }
    };
    // Lets the job go unless the parsers have begun it; either way it is
    // no longer counted among the session's own.
    void Forget(const std::shared_ptr<Job>& job);
    static Reading Read(std::string_view text, std::size_t maxValues);
    // Hands the message in the buffer on: at once, or through the parsers.
    void HandleMessage();
    void Parse(const std::shared_ptr<Job>& job);
    void OnParsed(const std::shared_ptr<Job>& job, Reading reading, WebSocketQueueBudget::Charge charge);
    void Deliver(Reading reading);
    // The message is done with: the buffer is let go and the next read
    // is started.
    void ReadNext();
    void ForgetParseJob();

    HeapTrim _heapTrim;
    WebSocketStrand _strand;
    WebSocketSink _sink;
    std::vector<std::string> _allowedOrigins;
    std::size_t _maxQueuedBytes;
    std::size_t _maxValues;
    std::shared_ptr<WebSocketQueueBudget> _budget;
    std::chrono::seconds _firstRequestTimeout;
    std::chrono::seconds _idleTimeout;
    boost::asio::ip::address _peer;
    // Ends a connection that does not use its place: the upgrade, then the
    // first message, each within the first-request time-out; then a
    // message within the idle time-out.
    boost::asio::steady_timer _useWatch;
    std::chrono::steady_clock::time_point _lastMessage{std::chrono::steady_clock::now()};

    // The write in flight sends the front entry in place: a deque keeps its
    // entries where they are while others are added behind them.
    std::deque<std::string> _queue;
    // Behind a line being written out (its job set) wait the texts sent
    // after it; each counted as queued once it is here.
    struct Later {
        std::shared_ptr<Job> job;
        std::string text;
        std::size_t bytes = 0;
    };
    std::deque<Later> _later;
    std::size_t _queuedBytes = 0;
    std::size_t _readBytes = 0;
    // What the charges of the session's jobs with the parsers count.
    std::size_t _jobBytes = 0;
    std::size_t _peakBytes = 0;
    CloseHandler _onClose;
    Stream _stream;
    boost::beast::flat_buffer _buffer;
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::empty_body>> _request;
    std::shared_ptr<WebSocketParsers> _parsers;
    std::shared_ptr<WebSocketParsers::Client> _turn;
    std::shared_ptr<Job> _parseJob; // strand only

    // True after the handshake and before a close or a failure; read by
    // senders on other threads.
    std::atomic<bool> _active{false};
    bool _closing = false;  // a close was started (strand only)
    bool _failed = false;   // the sink and the server were told (strand only)
    bool _dropped = false;  // Drop let the queue go (strand only)
    bool _received = false; // a message came after the upgrade (strand only)
    bool _quiet = false;    // the end is logged at DEBUG (strand only)
};
