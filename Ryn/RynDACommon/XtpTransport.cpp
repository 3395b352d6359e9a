#include "Ryn/RynDACommon/XtpTransport.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace ryn {

namespace {

std::string decimal(unsigned value)
{
    return std::to_string(value);
}

void logTo(const std::shared_ptr<XModel::Log::Writer>& log, const std::string& text)
{
    XModel::Log::message(log, XModel::Log::Error, "Ryn").stream() << text;
}

// What is wrong with a response to the request of that id and address, or
// nothing: readPayload reads the address and what follows it of a response
// that carries the request's id.
template <class ReadPayload>
std::optional<XtpProtocolException> checkResponse(XtpMessageReader& reader, std::uint8_t requestId,
                                                  const XtpAddress& address, ReadPayload readPayload)
{
    if (reader.bodyEmpty())
        return XtpProtocolException(5, "reader size is zero msgid: " + decimal(requestId) + " device: " +
                                           decimal(address.device));
    if (reader.messageId() == requestId) {
        XtpAddress got;
        try {
            got = readPayload(reader);
        } catch (...) {
            return XtpProtocolException(5, "error parsing response stream");
        }
        if (!(got == address))
            return XtpProtocolException(6, "incorrect address in response");
        return std::nullopt;
    }
    if (reader.messageId() == static_cast<std::uint8_t>(XtpMessageId::Error)) {
        XtpErrorResponse e;
        try {
            e = reader.readError();
        } catch (...) {
            return XtpProtocolException(5, "error parsing response stream");
        }
        return XtpProtocolException(e.reason, "received XtpError response with reason = " + decimal(e.reason));
    }
    return XtpProtocolException(3, "unexpected response ID: " + decimal(reader.messageId()));
}

} // namespace

XtpTransport::XtpTransport(std::shared_ptr<XModel::Log::Writer> log) : XtpTransport(std::move(log), Limits{}) {}

XtpTransport::XtpTransport(std::shared_ptr<XModel::Log::Writer> log, Limits limits)
    : log_(XModel::Log::writerOrNull(std::move(log))), limits_(limits)
{
    if (!limits_.now)
        timer_ = std::thread([this] { runTimer(); });
}

XtpTransport::~XtpTransport()
{
    *alive_ = false;
    if (timer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        timerWake_.notify_all();
        // A timed-out request's handler that destroys the transport runs on
        // the timer thread, which cannot wait for itself: it ends on its
        // own once the handler returns, touching nothing of the transport.
        if (timer_.get_id() == std::this_thread::get_id())
            timer_.detach();
        else
            timer_.join();
    }
    std::map<std::uint64_t, std::unique_ptr<Handler>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(pending_);
    }
    const auto error = std::make_exception_ptr(std::runtime_error("XTP transport closed"));
    for (auto& [handle, handler] : left)
        handler->onFailure(error);
}

void XtpTransport::logError(const std::string& text) const
{
    logTo(log_, text);
}

void XtpTransport::setLink(std::uint8_t device, XtpDeviceLink* link)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        links_[device] = link;
    }
    if (link == nullptr)
        linkLost(device);
}

void XtpTransport::setDispatcher(Dispatcher dispatcher)
{
    auto held = dispatcher ? std::make_shared<const Dispatcher>(std::move(dispatcher)) : nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    dispatcher_ = std::move(held);
}

void XtpTransport::setTimerIdleHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timerIdleHook_ = std::move(hook);
}

void XtpTransport::run(std::uint8_t device, std::function<void()> work)
{
    std::shared_ptr<const Dispatcher> dispatcher;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dispatcher = dispatcher_;
    }
    if (dispatcher)
        (*dispatcher)(device, std::move(work));
    else
        work();
}

void XtpTransport::failLater(std::unique_ptr<Handler> handler, std::exception_ptr error)
{
    const std::uint8_t device = handler->device;
    std::shared_ptr<Handler> h(std::move(handler));
    run(device, [h, error] { h->onFailure(error); });
}

void XtpTransport::send(const XtpAddress& address, const XModel::MemoryStream& frame,
                        std::unique_ptr<Handler> handler)
{
    const std::uint8_t device = address.device;
    handler->device = device;
    XtpDeviceLink* link = nullptr;
    std::uint64_t handle = 0;
    bool full = false;
    std::vector<std::unique_ptr<Handler>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point at = now();
        takeDue(at, due);
        link = links_[device];
        if (link != nullptr) {
            full = pendingPerDevice_[device] >= limits_.pendingPerDevice;
            if (!full) {
                handle = nextHandle_++;
                handler->deadline = at + limits_.deadline;
                // Deadlines only grow: a timer asleep on an earlier one
                // needs no telling, one asleep on nothing does.
                if (pending_.empty())
                    timerWake_.notify_one();
                pending_.emplace(handle, std::move(handler));
                ++pendingPerDevice_[device];
            }
        }
    }
    // A handler that destroyed the transport failed this request with the
    // rest, if it was filed.
    if (!failTimedOut(std::move(due)))
        return;
    if (link == nullptr) {
        logError("Send to device id[" + decimal(device) + "] not found");
        failLater(std::move(handler),
                  std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
        return;
    }
    if (full) {
        logError("Send: too many pending requests for device id[" + decimal(device) + "]");
        failLater(std::move(handler),
                  std::make_exception_ptr(std::runtime_error("too many pending XTP requests")));
        return;
    }
    try {
        link->send(handle, frame.data(), frame.size());
    } catch (const std::exception& e) {
        // The request never left: it is failed once, here, and not kept.
        std::unique_ptr<Handler> taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = pending_.find(handle);
            if (it != pending_.end()) {
                taken = std::move(it->second);
                pending_.erase(it);
                --pendingPerDevice_[device];
            }
        }
        logError("Send to device id[" + decimal(device) + "] failed: " + e.what());
        if (taken)
            failLater(std::move(taken), std::current_exception());
    }
}

std::future<std::uint64_t> XtpTransport::writeWords(XtpMessageId id, const XtpAddress& address, const float* words,
                                                    std::size_t count, WriteCompletion completion)
{
    auto promise = std::make_shared<std::promise<std::uint64_t>>();
    std::future<std::uint64_t> future = promise->get_future();
    const auto requestId = static_cast<std::uint8_t>(id);
    auto done = std::make_shared<WriteCompletion>(std::move(completion));
    // The future and the completion hear of a failure together.
    auto fail = [promise, done](std::exception_ptr error) {
        promise->set_exception(error);
        if (*done)
            (*done)(error);
    };
    auto handler = std::make_unique<Handler>();
    handler->onResponse = [promise, done, fail, requestId, address](XtpMessageReader& reader) {
        std::uint8_t n = 0;
        const std::optional<XtpProtocolException> error =
            checkResponse(reader, requestId, address, [&n](XtpMessageReader& r) {
                const XtpAddress got = r.readAddress();
                n = r.stream().readUInt8();
                return got;
            });
        if (error) {
            fail(std::make_exception_ptr(*error));
            throw *error;
        }
        promise->set_value(n >> 2);
        if (*done)
            (*done)(nullptr);
    };
    handler->onFailure = fail;
    XModel::MemoryStream frame(100);
    xtp::writeRequest(frame, id, address, words, count);
    send(address, frame, std::move(handler));
    return future;
}

void XtpTransport::readWords(XtpMessageId id, const XtpAddress& address, std::uint8_t count,
                             ReadCompletion completion)
{
    const auto requestId = static_cast<std::uint8_t>(id);
    auto shared = std::make_shared<ReadCompletion>(std::move(completion));
    auto handler = std::make_unique<Handler>();
    handler->onFailure = [shared](std::exception_ptr error) { (*shared)({}, error); };
    if (count > xtp::kMaxReadWords) {
        // Its byte count would wrap; the request is refused before it leaves.
        logError("Read of " + decimal(count) + " words refused: at most 63");
        handler->device = address.device;
        failLater(std::move(handler),
                  std::make_exception_ptr(XtpProtocolException(5, "read count above 63: " + decimal(count))));
        return;
    }
    handler->onResponse = [shared, requestId, address](XtpMessageReader& reader) {
        XtpWordsResponse words;
        const std::optional<XtpProtocolException> error =
            checkResponse(reader, requestId, address, [&words](XtpMessageReader& r) {
                words = r.readWords();
                return words.address;
            });
        if (error)
            (*shared)({}, std::make_exception_ptr(*error));
        else
            (*shared)(words.words, nullptr);
    };
    XModel::MemoryStream frame(100);
    xtp::readRequest(frame, id, address, count);
    send(address, frame, std::move(handler));
}

void XtpTransport::deliver(std::uint64_t handle, const std::uint8_t* frame, std::size_t length)
{
    std::unique_ptr<Handler> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(handle);
        if (it != pending_.end()) {
            handler = std::move(it->second);
            pending_.erase(it);
            --pendingPerDevice_[handler->device];
        }
    }
    if (!handler) {
        ++counters_->unknownResponses;
        return;
    }
    const std::uint8_t device = handler->device;
    std::shared_ptr<Handler> h(std::move(handler));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(frame, frame + length);
    run(device, [h, bytes, log = log_, counters = counters_] {
        XtpMessageReader reader(bytes->data(), bytes->size());
        try {
            h->onResponse(reader);
        } catch (const std::exception& e) {
            // A failed write: its future holds the failure; the receive side
            // goes on.
            ++counters->failedHandlers;
            logTo(log, std::string("Response handler failed: ") + e.what());
        }
    });
}

std::size_t XtpTransport::purge(const std::function<bool(const Handler&)>& which, const std::string& why)
{
    std::vector<std::unique_ptr<Handler>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (which(*it->second)) {
                --pendingPerDevice_[it->second->device];
                taken.push_back(std::move(it->second));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    const auto error = std::make_exception_ptr(std::runtime_error(why));
    const std::size_t n = taken.size();
    for (auto& handler : taken)
        failLater(std::move(handler), error);
    return n;
}

void XtpTransport::takeDue(Clock::time_point at, std::vector<std::unique_ptr<Handler>>& taken)
{
    // Deadlines grow with the handle: the due ones are the first ones.
    auto it = pending_.begin();
    for (; it != pending_.end() && it->second->deadline <= at; ++it) {
        --pendingPerDevice_[it->second->device];
        taken.push_back(std::move(it->second));
    }
    pending_.erase(pending_.begin(), it);
}

bool XtpTransport::failTimedOut(std::vector<std::unique_ptr<Handler>> taken)
{
    // One failure for every timeout, never freed: the timer thread hands it
    // to handlers whose waiters read it on other threads, and must not be
    // the one that frees it after them.
    static const std::exception_ptr error = std::make_exception_ptr(std::runtime_error("XTP request timed out"));
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    for (auto& handler : taken) {
        if (*alive)
            failLater(std::move(handler), error);
        else
            handler->onFailure(error);
    }
    return *alive;
}

void XtpTransport::runTimer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            if (timerIdleHook_)
                timerIdleHook_();
            timerWake_.wait(lock);
            continue;
        }
        const Clock::time_point first = pending_.begin()->second->deadline;
        if (Clock::now() < first) {
            timerWake_.wait_until(lock, first);
            continue;
        }
        std::vector<std::unique_ptr<Handler>> due;
        takeDue(Clock::now(), due);
        // The failures run where the dispatcher puts them, never under the
        // lock; one of them may destroy the transport.
        lock.unlock();
        if (!failTimedOut(std::move(due)))
            return;
        lock.lock();
    }
}

std::size_t XtpTransport::expire(Clock::time_point at)
{
    std::vector<std::unique_ptr<Handler>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        takeDue(at, taken);
    }
    const std::size_t n = taken.size();
    failTimedOut(std::move(taken));
    return n;
}

std::size_t XtpTransport::linkLost(std::uint8_t device)
{
    return purge([device](const Handler& h) { return h.device == device; },
                 "XTP link to device id[" + decimal(device) + "] lost");
}

std::size_t XtpTransport::pendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

} // namespace ryn
