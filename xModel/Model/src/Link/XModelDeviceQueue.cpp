#include "Link/XModelDeviceQueue.h"

#include "Exceptions/XModelException.h"
#include "Link/ICMessageCodec.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace XModel {
namespace {

class SystemLinkClock final : public LinkClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                   const std::function<bool()>& ready) override
    {
        return condition.wait_until(lock, deadline, ready);
    }
};

// Whole lines, so that lines of several workers do not interleave.
void writeOut(const std::string& line)
{
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

template <class Kind>
const Kind& as(const ICMessagePtr& record)
{
    return static_cast<const Kind&>(*record);
}

IServerAdapter* server(XModelDeviceQueue& q) { return q.linkDevice() ? q.linkDevice()->serverAdapter() : nullptr; }
IClientAdapter* client(XModelDeviceQueue& q) { return q.linkDevice() ? q.linkDevice()->clientAdapter() : nullptr; }

// Each handler passes the record's fields to one side; it does nothing when
// the device or that side is absent.
template <class Kind, auto Call>
void toServer(XModelDeviceQueue& q, const ICMessagePtr& record, std::int32_t connection)
{
    if (IServerAdapter* side = server(q))
        Call(*side, as<Kind>(record), connection);
}

template <class Kind, auto Call>
void toClient(XModelDeviceQueue& q, const ICMessagePtr& record, std::int32_t connection)
{
    if (IClientAdapter* side = client(q))
        Call(*side, as<Kind>(record), connection);
}

void onAccept(XModelDeviceQueue& q, const ICMessagePtr& record, std::int32_t connection)
{
    writeOut("-- XModelDeviceQueue[" + q.deviceName() + "]::handler(const std::shared_ptr<ICMessageOnAccept>& pm\n");
    if (IServerAdapter* side = server(q))
        side->onAccept(connection, as<ICMessageOnAccept>(record).source);
}

// The client side hears of a closed connection before the server side.
void onClose(XModelDeviceQueue& q, const ICMessagePtr&, std::int32_t connection)
{
    if (IClientAdapter* side = client(q))
        side->handleClose(connection);
    if (IServerAdapter* side = server(q))
        side->onClose(connection);
}

void onCloseAll(XModelDeviceQueue& q, const ICMessagePtr&, std::int32_t) { q.stop(); }

using S = IServerAdapter;
using C = IClientAdapter;
using Handler = XModelDeviceQueue::Handler;

// The dispatch table: 27 command words. "connect", "close", "closeAll" and
// "@publish" have no entry and are dropped.
const std::pair<std::string_view, Handler> kHandlers[] = {
    {ICMessageGet::kTag, toServer<ICMessageGet, [](S& s, const ICMessageGet& m, std::int32_t c) { s.get(c, m.path, m.format); }>},
    {ICMessageSet::kTag,
     toServer<ICMessageSet, [](S& s, const ICMessageSet& m, std::int32_t c) { s.set(c, m.path, m.format, m.value); }>},
    {ICMessageSubscribe::kTag,
     toServer<ICMessageSubscribe, [](S& s, const ICMessageSubscribe& m, std::int32_t c) { s.subscribe(c, m.path, m.format); }>},
    {ICMessageUnsubscribe::kTag, toServer<ICMessageUnsubscribe, [](S& s, const ICMessageUnsubscribe& m, std::int32_t c) {
         s.unsubscribe(c, m.path, m.format);
     }>},
    {ICMessageExec::kTag,
     toServer<ICMessageExec, [](S& s, const ICMessageExec& m, std::int32_t c) { s.exec(c, m.path, m.command, m.args); }>},
    {ICMessageListFile::kTag,
     toServer<ICMessageListFile, [](S& s, const ICMessageListFile& m, std::int32_t c) { s.listFiles(c, m.path); }>},
    {ICMessageDeleteFile::kTag,
     toServer<ICMessageDeleteFile, [](S& s, const ICMessageDeleteFile& m, std::int32_t c) { s.deleteFile(c, m.path); }>},
    {ICMessageGetFile::kTag, toServer<ICMessageGetFile, [](S& s, const ICMessageGetFile& m, std::int32_t c) {
         s.getFile(c, m.path, m.state, m.blocksize);
     }>},
    {ICMessagePutFile::kTag, toServer<ICMessagePutFile, [](S& s, const ICMessagePutFile& m, std::int32_t c) {
         s.putFile(c, m.path, m.state, m.length, m.blocksize);
     }>},
    {ICMessageBlock::kTag,
     toServer<ICMessageBlock, [](S& s, const ICMessageBlock& m, std::int32_t c) { s.block(c, m.blockno, m.data); }>},
    {ICMessageBlockRsp::kTag,
     toServer<ICMessageBlockRsp, [](S& s, const ICMessageBlockRsp& m, std::int32_t c) { s.blockRsp(c, m.blockno, m.error); }>},
    {ICMessageOnAccept::kTag, onAccept},
    {ICMessageGetRsp::kTag, toClient<ICMessageGetRsp, [](C& s, const ICMessageGetRsp& m, std::int32_t c) {
         s.handleGetResponse(c, m.path, m.format, m.value);
     }>},
    {ICMessageSetRsp::kTag, toClient<ICMessageSetRsp, [](C& s, const ICMessageSetRsp& m, std::int32_t c) {
         s.handleSetResponse(c, m.path, m.format, m.value);
     }>},
    {ICMessageSubscribeRsp::kTag, toClient<ICMessageSubscribeRsp, [](C& s, const ICMessageSubscribeRsp& m, std::int32_t c) {
         s.handleSubscribeResponse(c, m.path, m.format, m.value);
     }>},
    {ICMessageUnsubscribeRsp::kTag,
     toClient<ICMessageUnsubscribeRsp, [](C& s, const ICMessageUnsubscribeRsp& m, std::int32_t c) {
         s.handleUnsubscribeResponse(c, m.path, m.format);
     }>},
    {ICMessageExecRsp::kTag,
     toClient<ICMessageExecRsp, [](C& s, const ICMessageExecRsp& m, std::int32_t c) { s.handleExecResponse(c, m.error); }>},
    {ICMessageListFileRsp::kTag, toClient<ICMessageListFileRsp, [](C& s, const ICMessageListFileRsp& m, std::int32_t c) {
         s.handleListFilesResponse(c, m.path, m.files, m.error);
     }>},
    {ICMessageDeleteFileRsp::kTag, toClient<ICMessageDeleteFileRsp, [](C& s, const ICMessageDeleteFileRsp& m, std::int32_t c) {
         s.handleDeleteFileResponse(c, m.error);
     }>},
    {ICMessageGetFileRsp::kTag, toClient<ICMessageGetFileRsp, [](C& s, const ICMessageGetFileRsp& m, std::int32_t c) {
         s.handleGetFileResponse(c, m.length, m.blocksize, m.error);
     }>},
    {ICMessagePutFileRsp::kTag, toClient<ICMessagePutFileRsp, [](C& s, const ICMessagePutFileRsp& m, std::int32_t c) {
         s.handlePutFileResponse(c, m.blocksize, m.error);
     }>},
    {ICMessagePublish::kTag, toClient<ICMessagePublish, [](C& s, const ICMessagePublish& m, std::int32_t c) {
         s.handlePublish(c, m.path, m.format, m.value);
     }>},
    {ICMessageOnConnection::kTag, toClient<ICMessageOnConnection, [](C& s, const ICMessageOnConnection& m, std::int32_t c) {
         s.handleConnection(c, m.destination);
     }>},
    {ICMessageOnConnectionError::kTag,
     toClient<ICMessageOnConnectionError, [](C& s, const ICMessageOnConnectionError& m, std::int32_t) {
         s.handleConnectionError(m.destination, m.error);
     }>},
    {ICMessageOnDeviceDiscovery::kTag,
     toClient<ICMessageOnDeviceDiscovery, [](C& s, const ICMessageOnDeviceDiscovery& m, std::int32_t) {
         s.handleDeviceDiscovery(m.device, m.added);
     }>},
    {ICMessageOnClose::kTag, onClose},
    {ICMessageOnCloseAll::kTag, onCloseAll},
};

} // namespace

LinkClock& LinkClock::system()
{
    static SystemLinkClock clock;
    return clock;
}

XModelDeviceQueue::XModelDeviceQueue(ILinkDevice* device, std::int64_t tickMs, LinkClock& clock)
    : device(device), tickMs(tickMs), name(device ? device->linkName() : std::string()), clock(clock)
{
    if (tickMs < 0)
        throw std::invalid_argument("tick period of " + std::to_string(tickMs) + " ms refused: below zero");
    for (const auto& [word, handler] : kHandlers)
        handlers.emplace(std::string(word), handler);
}

XModelDeviceQueue::~XModelDeviceQueue()
{
    stop();
    if (worker.joinable()) {
        // Joining from the worker itself would fail; let it end on its own.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

int XModelDeviceQueue::startWorker()
{
    if (running.exchange(true))
        return 1;
    // A worker stopped before may not have seen its stop yet and would go on
    // with the flag set again: a new generation ends it for certain, and the
    // thread object must be free before it takes the new thread.
    const unsigned current = ++generation;
    if (worker.joinable()) {
        { std::lock_guard lock(mutex); }
        condition.notify_all();
        worker.join();
    }
    std::promise<void> started;
    std::future<void> begun = started.get_future();
    worker = std::thread(&XModelDeviceQueue::run, this, &started, current);
    begun.wait();
    return 0;
}

void XModelDeviceQueue::enqueue(ICMessagePtr record, std::int32_t connection)
{
    if (!record)
        return;
    {
        std::lock_guard lock(mutex);
        messages.push_back({connection, std::move(record)});
    }
    condition.notify_one();
}

void XModelDeviceQueue::postOnAccept(std::int32_t connection, const std::string& source)
{
    auto record = std::make_shared<ICMessageOnAccept>();
    record->source = source;
    enqueue(std::move(record), connection);
}

void XModelDeviceQueue::postOnClose(std::int32_t connection) { enqueue(std::make_shared<ICMessageOnClose>(), connection); }

void XModelDeviceQueue::postOnCloseAll() { enqueue(std::make_shared<ICMessageOnCloseAll>(), 0); }

void XModelDeviceQueue::postOnConnection(std::int32_t connection, const std::string& destination)
{
    auto record = std::make_shared<ICMessageOnConnection>();
    record->destination = destination;
    enqueue(std::move(record), connection);
}

void XModelDeviceQueue::postOnConnectionError(std::int32_t error, const std::string& destination)
{
    auto record = std::make_shared<ICMessageOnConnectionError>();
    record->error = error;
    record->destination = destination;
    enqueue(std::move(record), 0);
}

void XModelDeviceQueue::postOnDeviceDiscovery(const std::string& deviceName, bool added)
{
    auto record = std::make_shared<ICMessageOnDeviceDiscovery>();
    record->device = deviceName;
    record->added = added;
    enqueue(std::move(record), 0);
}

bool XModelDeviceQueue::postRouteMessage(std::int32_t connection, const void* bytes, std::size_t size)
{
    ICMessagePtr record = decodeICMessage(connection, bytes, size);
    if (!record)
        return false;
    if (isHostEventRecord(*record))
        throw XModelException("host event record \"" + record->tag + "\" refused: received on connection " +
                              std::to_string(connection) + ", host events come only from the host's own calls");
    enqueue(std::move(record), connection);
    return true;
}

void XModelDeviceQueue::stop()
{
    if (!running.exchange(false))
        return;
    // Taking the mutex once orders the cleared flag before the worker's next
    // look at it, so the wake-up cannot fall between its check and its wait.
    { std::lock_guard lock(mutex); }
    condition.notify_all();
    stopped.notify_all();
}

bool XModelDeviceQueue::waitForStop(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    return stopped.wait_for(lock, limit, [this] { return !running.load(); });
}

std::size_t XModelDeviceQueue::queued() const
{
    std::lock_guard lock(mutex);
    return messages.size();
}

void XModelDeviceQueue::run(std::promise<void>* started, unsigned ownGeneration)
{
    deadline = clock.now() + std::chrono::milliseconds(tickMs);
    started->set_value();
    const auto active = [this, ownGeneration] { return running.load() && generation.load() == ownGeneration; };
    const auto ready = [this, &active] { return !messages.empty() || !active(); };
    while (active()) {
        ICMessagePtr record;
        std::int32_t connection = 0;
        bool timedOut = false;
        {
            std::unique_lock lock(mutex);
            if (messages.empty()) {
                if (tickMs == 0)
                    condition.wait(lock, ready);
                else
                    timedOut = !clock.waitUntil(lock, condition, deadline, ready);
            }
            if (!timedOut) {
                if (messages.empty())
                    continue; // woken to stop
                record = std::move(messages.front().record);
                connection = messages.front().connection;
                messages.pop_front();
            }
        }
        if (record)
            dispatch(record, connection);
        else
            tick();
    }
}

// A device without its mutex (none given) runs nothing.
void XModelDeviceQueue::dispatch(const ICMessagePtr& record, std::int32_t connection)
{
    if (!device)
        return;
    try {
        std::lock_guard lock(device->linkMutex());
        const auto found = handlers.find(record->tag);
        if (found != handlers.end())
            found->second(*this, record, connection);
    } catch (const std::exception& e) {
        writeOut(std::string("Timer exception! ") + e.what() + "\n");
    }
}

// The deadline moves by one period per tick, never to now plus a period, so
// a late worker catches up with ticks back to back. A tick that throws
// leaves it where it was.
void XModelDeviceQueue::tick()
{
    if (!device)
        return;
    try {
        std::lock_guard lock(device->linkMutex());
        device->linkTick(static_cast<std::int32_t>(tickMs));
        deadline += std::chrono::milliseconds(tickMs);
    } catch (const std::exception& e) {
        writeOut(std::string("Timer exception! ") + e.what() + "\n");
    }
}

} // namespace XModel
