#include "cloud/WebSocketSession.h"

#include "cloud/CompactJson.h"
#include "cloud/WebSocketSettings.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayUtils.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/version.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/range/iterator_range.hpp>

#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

// Larger messages fail the read.
constexpr std::size_t MaxMessageBytes = 16u * 1024u * 1024u;
// A message is read in parts of this size at most, each counted before the
// next is read, so that a message on its way in counts against the bound
// of all sessions as it grows.
constexpr std::size_t ReadPartBytes = 256u * 1024u;
// A reply is written in frames of this size at most, each a step of its
// own, so that other clients' replies go out between the frames of a large
// one; the stream's own 4 KiB made thousands of steps of a reply of
// megabytes.
constexpr std::size_t WritePartBytes = 64u * 1024u;

// The handshake's own limit, also for the HTTP request read before it.
constexpr std::chrono::seconds HandshakeTimeout{30};
// How much of a client's text goes into a log line.
constexpr std::size_t LoggedTextBytes = 1024;

// The member every line is stamped with.
const std::string GatewayIdMember = "gatewayid";

const std::string ServerHeader = std::string(BOOST_BEAST_VERSION_STRING) + " websocket-server-async";

// The bytes of the texts in the value (names and strings), counted up to
// `enough` at most. Without recursion, and a bounded number of values
// looked at: past so many the value counts as `many` bytes at least, for
// writing its line costs as much as one of that size.
std::size_t TextBytesUpTo(const Json::Value& value, std::size_t enough, std::size_t many)
{
    constexpr std::size_t MaxLookedAt = 4096;
    std::vector<const Json::Value*> open{&value};
    std::size_t bytes = 0;
    std::size_t looked = 0;
    while (!open.empty()) {
        const Json::Value* v = open.back();
        open.pop_back();
        if (++looked > MaxLookedAt)
            return std::min(enough, std::max(bytes, many));
        if (v->isString()) {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (v->getString(&begin, &end))
                bytes += static_cast<std::size_t>(end - begin);
        } else if (v->isObject()) {
            for (auto member = v->begin(); member != v->end(); ++member) {
                const char* end = nullptr;
                const char* begin = member.memberName(&end);
                bytes += static_cast<std::size_t>(end - begin);
                open.push_back(&*member);
            }
        } else if (v->isArray()) {
            for (Json::ArrayIndex i = 0; i < v->size(); ++i)
                open.push_back(&(*v)[i]);
        }
        if (bytes >= enough)
            return enough;
    }
    return bytes;
}

// A client's text for the log: cut to a bounded length, with control
// characters shown as '?', so a message cannot forge or flood log lines.
std::string LogExcerpt(std::string_view text)
{
    std::string excerpt(text.substr(0, LoggedTextBytes));
    for (char& c : excerpt)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (text.size() > LoggedTextBytes)
        excerpt += "...";
    return excerpt;
}

// A reader of this thread's own: making one reads the builder's settings
// and allocates, which cost about as much as reading a short command. A
// reader starts afresh with each text.
Json::CharReader& CommandReader()
{
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = true;
        // Bounds the reader's recursion; deeper texts are not commands.
        b["stackLimit"] = 1000;
        return std::unique_ptr<Json::CharReader>(b.newCharReader());
    }();
    return *reader;
}

// Calls `member(name, value)` for each member of a copy of the object (or
// of null, as an empty one) with `name` set to `stamp`, in the order the
// writer puts them: by name, so the stamp goes before the first member
// whose name sorts after it.
template <typename Member>
void ForEachStampedMember(const Json::Value& message, std::string_view name, const Json::Value& stamp, Member&& member)
{
    bool stamped = false;
    if (message.isObject())
        for (auto it = message.begin(); it != message.end(); ++it) {
            const std::string_view memberName = CompactJson::MemberName(it);
            if (memberName == name)
                continue;
            if (!stamped && name < memberName) {
                member(name, stamp);
                stamped = true;
            }
            member(memberName, *it);
        }
    if (!stamped)
        member(name, stamp);
}

// The object (or null, as an empty one) with `name` set to `value`, as one
// line: the text the compact writer makes of a copy with the member set,
// written from the object in place. Comments that the reader kept from a
// client's text stay out: a "//" comment would hide the rest of the line.
// `expected` is room made at once, so that a line of megabytes does not
// grow by doubling to twice its length.
std::string CompactLineWith(const Json::Value& message, const std::string& name, const std::string& value,
                            std::size_t expected = 0)
{
    const Json::Value stamp(value);
    std::string text;
    text.reserve(expected);
    text += '{';
    ForEachStampedMember(message, name, stamp, [&](std::string_view memberName, const Json::Value& member) {
        if (text.size() > 1)
            text += ',';
        CompactJson::AppendMember(memberName, member, text);
    });
    return text += "}\n";
}

// The sink belongs to the layer above: what it throws is logged here and
// goes no further, so one bad command does not end the io_context's loop.
template <typename Call>
void CallSink(const char* what, Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(ABS_ERROR) << "WebSocket " << what << " failed: " << e.what() << "endabsl";
    } catch (...) {
        ABSLoggable::GetInstance(ABS_ERROR) << "WebSocket " << what << " failed" << "endabsl";
    }
}

void LogNotActive()
{
    ABSLoggable::GetInstance(ABS_WARNING) << "Websocket session is not Active" << "endabsl";
}

std::string_view TextOf(const beast::flat_buffer& buffer)
{
    return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
}

} // namespace

struct WebSocketParsers::Pool {
    boost::asio::thread_pool threads{Threads};
};

// The turns: which client's job a worker that is free takes next. Clients
// take turns by bytes: each job starts at the virtual time its client has
// reached (where its last job ended) or, for a client that had nothing to
// do meanwhile, at the time of the latest job begun; the earliest start
// goes first, then the smaller job, then the one handed over first.
struct WebSocketParsers::Turns : std::enable_shared_from_this<Turns> {
    struct Job {
        std::size_t bytes = 0;
        std::function<void()> run;
        std::uint64_t order = 0;
    };
    struct Worker {
        boost::asio::any_io_executor executor;
        bool anySize = true;
        bool busy = false;
    };

    explicit Turns(std::vector<boost::asio::any_io_executor> executors)
    {
        for (std::size_t i = 0; i < executors.size(); ++i)
            workers.push_back(Worker{std::move(executors[i]), i > 0 || executors.size() == 1});
    }

    void Post(const std::shared_ptr<Client>& client, std::size_t bytes, std::function<void()> run);
    // Hands the best job each free worker may take to it. Under the lock.
    void Dispatch();
    void Done(std::size_t worker, const std::shared_ptr<Client>& client);
    // Puts the client in line for its next job, if it has one. Under the lock.
    void Line(const std::shared_ptr<Client>& client);

    std::mutex lock;
    std::vector<Worker> workers;
    // Clients with a job to do and none being done.
    std::vector<std::shared_ptr<Client>> waiting;
    std::uint64_t now = 0;
    std::uint64_t handed = 0;
};

class WebSocketParsers::Client {
public:
    // All under the turns' lock.
    std::deque<Turns::Job> jobs;
    std::uint64_t start = 0;
    std::uint64_t finish = 0;
    bool running = false;
};

void WebSocketParsers::Turns::Line(const std::shared_ptr<Client>& client)
{
    if (client->running || client->jobs.empty())
        return;
    client->start = std::max(now, client->finish);
    waiting.push_back(client);
}

void WebSocketParsers::Turns::Post(const std::shared_ptr<Client>& client, std::size_t bytes,
                                   std::function<void()> run)
{
    std::lock_guard<std::mutex> guard(lock);
    client->jobs.push_back(Job{bytes, std::move(run), ++handed});
    if (client->jobs.size() == 1)
        Line(client);
    Dispatch();
}

void WebSocketParsers::Turns::Dispatch()
{
    const auto before = [](const Client& a, const Client& b) {
        const Job& x = a.jobs.front();
        const Job& y = b.jobs.front();
        if (a.start != b.start)
            return a.start < b.start;
        if (x.bytes != y.bytes)
            return x.bytes < y.bytes;
        return x.order < y.order;
    };
    for (std::size_t w = 0; w < workers.size(); ++w) {
        Worker& worker = workers[w];
        if (worker.busy)
            continue;
        auto best = waiting.end();
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (!worker.anySize && (*it)->jobs.front().bytes >= HugeBytes)
                continue;
            if (best == waiting.end() || before(**it, **best))
                best = it;
        }
        if (best == waiting.end())
            continue;
        std::shared_ptr<Client> client = std::move(*best);
        waiting.erase(best);
        Job job = std::move(client->jobs.front());
        client->jobs.pop_front();
        client->running = true;
        now = std::max(now, client->start);
        client->finish = client->start + job.bytes;
        worker.busy = true;
        boost::asio::post(worker.executor, [self = shared_from_this(), w, client, run = std::move(job.run)] {
            try {
                run();
            } catch (const std::exception& e) {
                ABSLoggable::GetInstance(ABS_ERROR) << "WebSocket parser job failed: " << e.what() << "endabsl";
            }
            self->Done(w, client);
        });
    }
}

void WebSocketParsers::Turns::Done(std::size_t worker, const std::shared_ptr<Client>& client)
{
    std::lock_guard<std::mutex> guard(lock);
    workers[worker].busy = false;
    client->running = false;
    Line(client);
    Dispatch();
}

WebSocketParsers::WebSocketParsers()
    : _pool(std::make_unique<Pool>())
    , _turns(std::make_shared<Turns>(std::vector<boost::asio::any_io_executor>(Threads, _pool->threads.get_executor())))
{
}

WebSocketParsers::WebSocketParsers(boost::asio::any_io_executor executor)
    : _turns(std::make_shared<Turns>(std::vector<boost::asio::any_io_executor>{std::move(executor)}))
{
}

WebSocketParsers::WebSocketParsers(boost::asio::any_io_executor executor, boost::asio::any_io_executor huge)
    : _turns(std::make_shared<Turns>(std::vector<boost::asio::any_io_executor>{std::move(executor), std::move(huge)}))
{
}

WebSocketParsers::~WebSocketParsers()
{
    // A job not yet begun belongs to a session that is gone: it is let go.
    if (_pool) {
        _pool->threads.stop();
        _pool->threads.join();
    }
}

std::shared_ptr<WebSocketParsers::Client> WebSocketParsers::NewClient()
{
    return std::make_shared<Client>();
}

void WebSocketParsers::Post(const std::shared_ptr<Client>& client, std::size_t bytes, std::function<void()> job)
{
    _taken.fetch_add(1);
    _turns->Post(client, bytes, std::move(job));
}

WebSocketSession::WebSocketSession(boost::asio::ip::tcp::socket socket, WebSocketStrand strand, WebSocketSink sink,
                                   std::vector<std::string> allowedOrigins, std::size_t maxQueuedBytes,
                                   std::size_t maxValues, std::shared_ptr<WebSocketQueueBudget> budget,
                                   std::chrono::seconds firstRequestTimeout,
                                   std::shared_ptr<WebSocketParsers> parsers, std::chrono::seconds idleTimeout)
    : _strand(std::move(strand))
    , _sink(std::move(sink))
    , _allowedOrigins(std::move(allowedOrigins))
    , _maxQueuedBytes(maxQueuedBytes)
    , _maxValues(maxValues)
    , _budget(std::move(budget))
    , _firstRequestTimeout(firstRequestTimeout)
    , _idleTimeout(idleTimeout)
    , _useWatch(_strand)
    , _stream(std::move(socket))
    , _parsers(std::move(parsers))
{
    boost::system::error_code ignored;
    _peer = beast::get_lowest_layer(_stream).socket().remote_endpoint(ignored).address();
    if (_parsers)
        _turn = _parsers->NewClient();
}

WebSocketSession::~WebSocketSession()
{
    ForgetParseJob();
    ForgetLater();
    if (_budget)
        _budget->bytes.fetch_sub(_queuedBytes + _readBytes);
    _heapTrim.wanted = _peakBytes >= TrimAfterBytes;
}

WebSocketSession::HeapTrim::~HeapTrim()
{
#ifdef __GLIBC__
    if (wanted)
        ::malloc_trim(0);
#endif
}

void WebSocketSession::CountReadBuffer()
{
    // What the buffer has taken from the heap (it grows by doubling, to up
    // to twice what has come); between messages it holds nothing. A
    // dropped session counts nothing more: its budget was given back, and
    // the buffer goes as soon as the read in flight has ended.
    const std::size_t now = _dropped ? 0 : _buffer.capacity();
    if (_budget) {
        if (now > _readBytes)
            _budget->bytes.fetch_add(now - _readBytes);
        else
            _budget->Give(_readBytes - now);
    }
    _readBytes = now;
    _peakBytes = std::max(_peakBytes, HeldBytes());
}

void WebSocketSession::Queued(std::size_t bytes)
{
    _queuedBytes += bytes;
    _peakBytes = std::max(_peakBytes, HeldBytes());
    if (_budget)
        _budget->Take(bytes);
}

void WebSocketSession::Written(std::size_t bytes)
{
    _queuedBytes -= bytes;
    if (_budget)
        _budget->Give(bytes);
}

void WebSocketSession::LetQueueGo(bool butTheFront)
{
    const std::size_t keep = butTheFront ? 1 : 0;
    while (_queue.size() > keep) {
        Written(_queue.back().capacity());
        _queue.pop_back();
    }
}

bool WebSocketSession::ParseCommand(std::string_view text, Json::Value& command)
{
    Json::CharReader& reader = CommandReader();
    Json::Value value;
    std::string errors;
    try {
        if (!reader.parse(text.data(), text.data() + text.size(), &value, &errors))
            return false;
    } catch (const std::exception&) {
        // jsoncpp reports a text nested beyond the limit by throwing.
        return false;
    }
    if (!value.isObject())
        return false;
    command = std::move(value);
    return true;
}

std::size_t WebSocketSession::ValueBound(std::string_view text, std::size_t stopAbove)
{
    // The reader's own rules for where a text or a comment ends: a quote
    // in a comment opens no text, and a comma in a text is no separator.
    std::size_t count = 1;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size && count <= stopAbove; ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < size && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '/' && i + 1 < size && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? size : end + 1;
        } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
            while (i < size && text[i] != '\n' && text[i] != '\r')
                ++i;
        } else if (c == ',' || c == '[' || c == '{') {
            ++count;
        }
    }
    return count;
}

std::string WebSocketSession::StampedLine(const Json::Value& message, const std::string& gatewayId,
                                          std::size_t expected)
{
    return CompactLineWith(message, GatewayIdMember, gatewayId, expected);
}

std::string WebSocketSession::StampedLine(ReplyLine line, const std::string& gatewayId)
{
    line.PutText(GatewayIdMember, gatewayId);
    return line.TakeLine();
}

void WebSocketSession::Run(CloseHandler onClose)
{
    _onClose = std::move(onClose);
    _stream.read_message_max(MaxMessageBytes);
    _stream.text(true);
    _stream.auto_fragment(true);
    _stream.write_buffer_bytes(WritePartBytes);
    _stream.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, ServerHeader); }));
    // The Upgrade request is read here rather than by the stream's accept,
    // so its "Origin" can be checked before the connection is taken.
    _request = std::make_unique<http::request_parser<http::empty_body>>();
    beast::get_lowest_layer(_stream).expires_after(HandshakeTimeout);
    if (_firstRequestTimeout.count() > 0)
        WatchUse(_firstRequestTimeout);
    http::async_read(_stream.next_layer(), _buffer, *_request,
                     beast::bind_front_handler(&WebSocketSession::OnRequest, shared_from_this()));
}

void WebSocketSession::OnRequest(beast::error_code error, std::size_t)
{
    if (error)
        return Fail(error, "accept");
    if (_closing)
        return Fail(boost::asio::error::operation_aborted, "accept");
    const http::request<http::empty_body>& request = _request->get();
    for (const auto& field : boost::make_iterator_range(request.equal_range(http::field::origin))) {
        const std::string_view origin(field.value().data(), field.value().size());
        if (!IsOriginAllowed(_allowedOrigins, origin))
            return Refuse(std::string(origin));
    }
    // From here the stream's own time-outs apply (handshake 30 s, idle
    // 300 s with keep-alive pings); the TCP layer must not time out on its
    // own as well.
    beast::get_lowest_layer(_stream).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // Pings at half the idle time keep the connection's own time-out from
    // ending a client that is there; whether it uses its place is the
    // watch's to say, which counts messages only.
    if (_idleTimeout.count() > 0)
        timeouts.idle_timeout = _idleTimeout;
    _stream.set_option(timeouts);
    _stream.async_accept(request, beast::bind_front_handler(&WebSocketSession::Register, shared_from_this()));
}

void WebSocketSession::Refuse(const std::string& origin)
{
    ABSLoggable::GetInstance(ABS_WARNING) << "WebSocket origin not allowed: " << LogExcerpt(origin) << "endabsl";
    auto response = std::make_shared<http::response<http::string_body>>(http::status::forbidden,
                                                                         _request->get().version());
    response->set(http::field::server, ServerHeader);
    response->set(http::field::content_type, "text/plain");
    response->body() = "Origin not allowed\n";
    response->keep_alive(false);
    response->prepare_payload();
    http::async_write(_stream.next_layer(), *response,
                      [self = shared_from_this(), response](beast::error_code, std::size_t) {
                          beast::error_code ignored;
                          beast::get_lowest_layer(self->_stream).socket().shutdown(
                              boost::asio::ip::tcp::socket::shutdown_both, ignored);
                          self->Fail(make_error_code(boost::system::errc::permission_denied), "origin");
                      });
}

void WebSocketSession::Register(beast::error_code error)
{
    _request.reset();
    if (error)
        return Fail(error, "accept");
    if (_closing)
        return Fail(boost::asio::error::operation_aborted, "accept");
    // Whatever a client sent behind its request before the answer is no
    // part of its first message. The buffer is let go between messages: one
    // large message must not leave every session holding its size.
    _buffer.consume(_buffer.size());
    _buffer.shrink_to_fit();
    _active.store(true);
    // The first message has as long as the upgrade had, from here.
    if (_firstRequestTimeout.count() > 0)
        WatchUse(_firstRequestTimeout);
    CallSink("register", [this] {
        if (_sink.onRegister)
            _sink.onRegister("register", shared_from_this());
    });
    DoRead();
}

void WebSocketSession::DoRead()
{
    _stream.async_read_some(_buffer, ReadPartBytes,
                            beast::bind_front_handler(&WebSocketSession::OnRead, shared_from_this()));
}

void WebSocketSession::OnRead(beast::error_code error, std::size_t)
{
    if (error) {
        // No more of the message comes: what was read of it goes now, not
        // with the session, which a handler may hold for a while yet.
        _buffer = beast::flat_buffer();
        CountReadBuffer();
    }
    if (error == websocket::error::closed)
        return Fail(error, "WebSocket Closed");
    // A close of ours has taken the stream over and ends the pending read
    // so; the close's completion takes the session out.
    if (error == boost::asio::error::operation_aborted && _closing)
        return;
    if (error)
        return Fail(error, "read");
    // Only data counts as use: the stream answers pings and takes pongs
    // without a read completing.
    _lastMessage = std::chrono::steady_clock::now();
    if (!_received) {
        _received = true;
        if (_idleTimeout.count() > 0)
            WatchUse(_idleTimeout);
        else
            _useWatch.cancel();
    }
    CountReadBuffer();
    if (!_stream.is_message_done()) {
        if (_budget && _budget->bytes.load() > _budget->maxBytes && _budget->onOver)
            _budget->onOver();
        return DoRead();
    }
    HandleMessage();
}

WebSocketSession::Reading WebSocketSession::Read(std::string_view text, std::size_t maxValues)
{
    Reading reading;
    reading.bytes = text.size();
    if (text.empty())
        return reading;
    // Each value past the first takes a byte of its own (a comma or an
    // opening bracket), so a text shorter than the bound cannot pass it.
    if (text.size() >= maxValues && ValueBound(text, maxValues) > maxValues) {
        reading.kind = Reading::Kind::TooManyValues;
    } else if (ParseCommand(text, reading.command)) {
        reading.kind = Reading::Kind::Command;
    } else {
        reading.kind = Reading::Kind::Invalid;
        reading.excerpt = LogExcerpt(text);
    }
    return reading;
}

void WebSocketSession::HandleMessage()
{
    if (!_parsers || _buffer.size() < WebSocketParsers::MinBytes) {
        Deliver(Read(TextOf(_buffer), _maxValues));
        return ReadNext();
    }
    // While it waits the job's charge holds the buffer as it was counted;
    // once begun also the tree the parse makes of it and the reader's copy
    // of its longest text, each up to the text's size: all three are held
    // at once while it parses.
    WebSocketQueueBudget::Charge charge(_budget, 0);
    charge.Adopt(_readBytes);
    auto job = std::make_shared<Job>(charge.Bytes());
    job->text = std::move(_buffer);
    job->charge = std::move(charge);
    _readBytes = 0;
    _jobBytes += job->bytes;
    _peakBytes = std::max(_peakBytes, HeldBytes());
    _parseJob = job;
    Parse(job);
}

void WebSocketSession::Parse(const std::shared_ptr<Job>& job)
{
    // The job holds no session: one that ends meanwhile goes at once, and
    // takes the text with it unless the parse has begun; a parse begun
    // keeps its charge until the reading it made is let go.
    _parsers->Post(_turn, job->text.size(), [job, weak = weak_from_this(), strand = _strand, maxValues = _maxValues] {
        beast::flat_buffer text;
        std::shared_ptr<const Json::Value> none;
        WebSocketQueueBudget::Charge charge;
        if (!job->Take(text, none, charge))
            return;
        charge.Add(2 * text.size());
        Reading reading = Read(TextOf(text), maxValues);
        // The text and the reader's copy have gone; the tree is left.
        text = beast::flat_buffer();
        charge.Keep(reading.bytes);
        boost::asio::post(strand, [weak, job, reading = std::move(reading), charge = std::move(charge)]() mutable {
            if (const std::shared_ptr<WebSocketSession> self = weak.lock())
                self->OnParsed(job, std::move(reading), std::move(charge));
        });
    });
}

void WebSocketSession::OnParsed(const std::shared_ptr<Job>& job, Reading reading, WebSocketQueueBudget::Charge charge)
{
    // A session that ended meanwhile (or let the job go) has nobody to hand
    // the command to.
    if (_parseJob != job)
        return;
    _jobBytes -= job->bytes;
    _parseJob.reset();
    if (_failed)
        return;
    // The tree is the sink's from here; a reply it makes of it is counted
    // as the session's again.
    charge = WebSocketQueueBudget::Charge();
    Deliver(std::move(reading));
    ReadNext();
}

void WebSocketSession::Forget(const std::shared_ptr<Job>& job)
{
    _jobBytes -= job->bytes;
    // Let go here, after the job's lock.
    beast::flat_buffer text;
    std::shared_ptr<const Json::Value> message;
    WebSocketQueueBudget::Charge charge;
    job->Take(text, message, charge, true);
}

void WebSocketSession::ForgetParseJob()
{
    if (!_parseJob)
        return;
    Forget(_parseJob);
    _parseJob.reset();
}

void WebSocketSession::ReadNext()
{
    _buffer.consume(_buffer.size());
    _buffer.shrink_to_fit();
    CountReadBuffer();
    // The next read starts behind what the command has handed to the loop
    // (a device request that could not leave at once, most often), so that
    // leaves first; the client's next message waits in the socket meanwhile.
    boost::asio::post(_strand, [self = shared_from_this()] { self->DoRead(); });
}

void WebSocketSession::Deliver(Reading reading)
{
    switch (reading.kind) {
    case Reading::Kind::Empty:
        return;
    case Reading::Kind::TooManyValues:
        ABSLoggable::GetInstance(ABS_WARNING) << "WebSocket message of " << reading.bytes
                                              << " bytes holds more than " << _maxValues
                                              << " values, refused unread" << "endabsl";
        SendText("Invalid Json", Json::Value(Json::objectValue));
        return;
    case Reading::Kind::Command:
        CallSink("command", [this, &reading] {
            if (_sink.onCommand)
                _sink.onCommand(GenerateUuid(), shared_from_this(), std::move(reading.command));
        });
        return;
    case Reading::Kind::Invalid:
        ABSLoggable::GetInstance(ABS_DEBUG)
            << "Data received from WebSocket:" << reading.excerpt << ", invalid JSON" << "endabsl";
        SendText("Invalid Json", Json::Value(Json::objectValue));
        return;
    }
}

bool WebSocketSession::Sendable(const Json::Value& message)
{
    if (!_active.load()) {
        LogNotActive();
        return false;
    }
    if (!message.isObject() && !message.isNull()) {
        ABSLoggable::GetInstance(ABS_ERROR) << "Websocket message is not a JSON object; not sent" << "endabsl";
        return false;
    }
    return true;
}

std::size_t WebSocketSession::WriteOutBytes(const Json::Value& message) const
{
    // Writing the line of a reply of megabytes took the loop for as long
    // as a hundred small requests.
    const std::size_t bytes = _parsers ? TextBytesUpTo(message, SIZE_MAX, WebSocketParsers::MinBytes) : 0;
    return bytes >= WebSocketParsers::MinBytes ? bytes : 0;
}

bool WebSocketSession::Send(const Json::Value& message)
{
    if (!Sendable(message))
        return false;
    // The copy costs a fraction of the line.
    if (const std::size_t bytes = WriteOutBytes(message))
        return SendLarge(std::make_shared<const Json::Value>(message), bytes);
    return Enqueue(StampedLine(message, ConfigManager::GetInstance()->GetGatewayGuid()));
}

bool WebSocketSession::SendOwned(Json::Value message)
{
    if (!Sendable(message))
        return false;
    if (const std::size_t bytes = WriteOutBytes(message))
        return SendLarge(std::make_shared<const Json::Value>(std::move(message)), bytes);
    return Enqueue(StampedLine(message, ConfigManager::GetInstance()->GetGatewayGuid()));
}

bool WebSocketSession::SendLarge(std::shared_ptr<const Json::Value> message, std::size_t bytes)
{
    boost::asio::dispatch(_strand, [self = shared_from_this(), message = std::move(message),
                                    gatewayId = ConfigManager::GetInstance()->GetGatewayGuid(), bytes]() mutable {
        self->WriteOutLater(std::move(message), std::move(gatewayId), bytes);
    });
    return true;
}

void WebSocketSession::WriteOutLater(std::shared_ptr<const Json::Value> message, std::string gatewayId,
                                     std::size_t bytes)
{
    if (!_active.load()) {
        LogNotActive();
        return;
    }
    // The job's charge counts the message while it waits, and its line too
    // once it is being written out, until the line is queued.
    WebSocketQueueBudget::Charge charge(_budget, bytes);
    auto job = std::make_shared<Job>(charge.Bytes());
    job->message = std::move(message);
    job->charge = std::move(charge);
    _jobBytes += job->bytes;
    _peakBytes = std::max(_peakBytes, HeldBytes());
    _later.push_back(Later{job, std::string(), 0});
    // As a message of its size.
    _parsers->Post(_turn, bytes, [job, gatewayId = std::move(gatewayId), weak = weak_from_this(), strand = _strand,
                                  bytes] {
        beast::flat_buffer none;
        std::shared_ptr<const Json::Value> message;
        WebSocketQueueBudget::Charge charge;
        if (!job->Take(none, message, charge))
            return;
        charge.Add(bytes);
        // The texts' bytes, the names and punctuation around them, the stamp.
        std::string text = StampedLine(*message, gatewayId, bytes + bytes / 8 + 1024);
        message.reset();
        boost::asio::post(strand, [weak, job, text = std::move(text), charge = std::move(charge)]() mutable {
            if (const std::shared_ptr<WebSocketSession> self = weak.lock())
                self->OnWrittenOut(job, std::move(text));
        });
    });
}

void WebSocketSession::OnWrittenOut(const std::shared_ptr<Job>& job, std::string text)
{
    for (Later& later : _later) {
        if (later.job == job) {
            _jobBytes -= job->bytes;
            later.job.reset();
            later.bytes = text.capacity();
            later.text = std::move(text);
            Queued(later.bytes);
            return PushReady();
        }
    }
    // Let go with the session's texts meanwhile (a close, a drop).
}

void WebSocketSession::PushReady()
{
    while (!_later.empty() && !_later.front().job) {
        Later ready = std::move(_later.front());
        _later.pop_front();
        Written(ready.bytes);
        QueueText(std::move(ready.text));
    }
}

void WebSocketSession::ForgetLater()
{
    for (const Later& later : _later) {
        if (later.job)
            Forget(later.job);
        else
            Written(later.bytes);
    }
    _later.clear();
}

bool WebSocketSession::SendLine(ReplyLine line)
{
    if (!_active.load()) {
        LogNotActive();
        return false;
    }
    return Enqueue(StampedLine(std::move(line), ConfigManager::GetInstance()->GetGatewayGuid()));
}

void WebSocketSession::SendText(const std::string& text, const Json::Value&)
{
    if (!_active.load()) {
        LogNotActive();
        return;
    }
    Enqueue(text);
}

bool WebSocketSession::Enqueue(std::string text)
{
    if (_strand.running_in_this_thread())
        return Push(std::move(text));
    // On a thread that runs the loop, with the strand free, the text is
    // written at once, before the caller's own work goes on; otherwise it
    // waits on the strand behind what is there.
    boost::asio::dispatch(_strand, [self = shared_from_this(), text = std::move(text)]() mutable {
        self->Push(std::move(text));
    });
    return true;
}

bool WebSocketSession::Push(std::string text)
{
    if (!_active.load()) {
        LogNotActive();
        return false;
    }
    if (!_later.empty()) {
        // Behind a line still being written out.
        const std::size_t bytes = text.capacity();
        Queued(bytes);
        _later.push_back(Later{nullptr, std::move(text), bytes});
        return true;
    }
    return QueueText(std::move(text));
}

bool WebSocketSession::QueueText(std::string text)
{
    // A client that does not read its replies must not make the gateway
    // hold them without end.
    if (!_queue.empty() && text.size() > _maxQueuedBytes - std::min(_queuedBytes, _maxQueuedBytes)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Websocket send queue full, message of " << text.size()
                                              << " bytes dropped (" << _queue.size() << " messages, "
                                              << _queuedBytes << " bytes waiting)" << "endabsl";
        return false;
    }
    // Counted by what the text has taken from the heap: a line that grew
    // by doubling holds up to twice its length.
    Queued(text.capacity());
    _queue.push_back(std::move(text));
    if (_queue.size() == 1)
        DoWrite();
    return true;
}

void WebSocketSession::DoWrite()
{
    if (_queue.empty()) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "Write queue is empty" << "endabsl";
        return;
    }
    _stream.async_write(boost::asio::buffer(_queue.front()),
                        beast::bind_front_handler(&WebSocketSession::OnWrite, shared_from_this()));
}

void WebSocketSession::OnWrite(beast::error_code error, std::size_t)
{
    // The text written (or given up on) goes now, not with the session,
    // which a handler may hold for a while yet; a dropped session no longer
    // counted it.
    if (!_queue.empty()) {
        if (!_dropped)
            Written(_queue.front().capacity());
        _queue.pop_front();
    }
    if (error) {
        LetQueueGo(false);
        return Fail(error, "write");
    }
    if (_dropped)
        return;
    if (_closing || _failed) {
        // The close frame follows the message just written; what is left
        // would only meet a closed stream.
        LetQueueGo(false);
        if (!_failed)
            StartClose();
        return;
    }
    DoWrite();
}

void WebSocketSession::Close()
{
    boost::asio::dispatch(_strand, [self = shared_from_this()] { self->DoClose(); });
}

void WebSocketSession::DoClose()
{
    if (_closing || _failed)
        return;
    _closing = true;
    if (!_active.load()) {
        // Still in the handshake: there is no stream to close yet, so the
        // connection is dropped and the handshake's step fails.
        beast::get_lowest_layer(_stream).close();
        return;
    }
    _active.store(false);
    // Lines still being written out would only meet a closed stream.
    ForgetLater();
    // The stream would cut a message being written short for the close
    // frame; the write in flight (the queue's front) finishes first and
    // starts the close itself.
    if (_queue.empty())
        StartClose();
}

void WebSocketSession::Drop(const char* step)
{
    // The front entry is the buffer of the write in flight: it stays until
    // that write ends (the connection's close ends it at once), but counts
    // no longer; so does the read buffer. Jobs with the parsers that have
    // begun keep their charges until they end.
    LetQueueGo(true);
    ForgetLater();
    if (!_queue.empty())
        Written(_queue.front().capacity());
    ForgetParseJob();
    _dropped = true;
    CountReadBuffer();
    Fail(boost::asio::error::connection_aborted, step);
}

void WebSocketSession::DropQuietly(const char* step)
{
    _quiet = true;
    Drop(step);
}

void WebSocketSession::WatchUse(std::chrono::steady_clock::duration patience)
{
    // Weak: a session that has ended goes at once, not with its watch.
    _useWatch.expires_after(patience);
    _useWatch.async_wait([weak = weak_from_this()](boost::system::error_code error) {
        const std::shared_ptr<WebSocketSession> self = weak.lock();
        if (!error && self && !self->_failed)
            self->OnUseWatch();
    });
}

void WebSocketSession::OnUseWatch()
{
    if (!_received) {
        // A place held without being used goes back.
        return DropQuietly(_active.load() ? "no message after the upgrade" : "no upgrade in time");
    }
    // Without an idle time-out a client that has spoken keeps its place (a
    // first-request watch that had ended as the message came is late).
    if (_idleTimeout.count() == 0)
        return;
    // Messages since the watch was set move its end on.
    const auto quiet = std::chrono::steady_clock::now() - _lastMessage;
    if (quiet < _idleTimeout)
        return WatchUse(_idleTimeout - quiet);
    if (Sending() || KeepsState())
        return WatchUse(_idleTimeout);
    Drop("no message within the idle time");
}

bool WebSocketSession::KeepsState()
{
    bool keeps = false;
    CallSink("state query", [&] {
        if (_sink.keepsState)
            keeps = _sink.keepsState(shared_from_this());
    });
    return keeps;
}

bool WebSocketSession::MayGiveWay(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration quiet,
                                  bool evenKeepingState)
{
    if (!_received)
        return true;
    return now - _lastMessage >= quiet && !Sending() && (evenKeepingState || !KeepsState());
}

void WebSocketSession::StartClose()
{
    _stream.async_close(websocket::close_code::service_restart, [self = shared_from_this()](beast::error_code error) {
        if (error)
            self->Fail(error, "close");
        else
            self->Fail(websocket::error::closed, "WebSocket Closed");
    });
}

void WebSocketSession::Fail(beast::error_code error, const char* step)
{
    _active.store(false);
    // A session fails once for its server and the end point; the steps
    // still in flight (a read and a write may both fail) are only logged.
    if (!_failed) {
        _failed = true;
        const std::shared_ptr<WebSocketSession> self = shared_from_this();
        CloseHandler onClose = std::move(_onClose);
        _onClose = nullptr;
        if (onClose)
            CallSink("close handler", [&] { onClose(self); });
        CallSink("disconnect", [&] {
            if (_sink.onDisconnected)
                _sink.onDisconnected(self);
        });
        // The session may be held for a while yet (a handler's pending
        // request): the connection itself goes now. The steps still in
        // flight end with "operation aborted".
        beast::get_lowest_layer(_stream).close();
        _useWatch.cancel();
        ForgetParseJob();
        ForgetLater();
    }
    // A close both ends agreed on is the ordinary end of a session, no
    // error: it is told at INFO.
    if (error == websocket::error::closed && !_quiet)
        ABSLoggable::GetInstance(ABS_INFO) << "Websocket closed: " << step << ": " << error.message() << "endabsl";
    else
        ABSLoggable::GetInstance(_quiet ? ABS_DEBUG : ABS_WARNING)
            << "Websocket error: " << step << ": " << error.message() << "endabsl";
}
