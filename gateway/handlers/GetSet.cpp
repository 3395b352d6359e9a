#include "handlers/GetSet.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/DeviceManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "handlers/RequestedValues.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/ObjectParamContainer.h"
#include "services/FolderLookup.h"

#include <boost/asio/post.hpp>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <set>
#include <atomic>
#include <utility>

namespace {

const std::string kVariant = "variant";
const std::string kTimedOut = "request time out";
const std::string kInvalidParameters = "Invalid parameters";

std::atomic<int64_t> responseTimeoutMs{GetSet::DefaultResponseTimeout.count()};

std::shared_ptr<Quintrel::IDevice> FindConnectedDevice(const std::string& guid)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    Quintrel::IDiscoveryService* discovery = engine ? engine->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* devices = discovery ? discovery->GetDeviceList() : nullptr;
    std::shared_ptr<Quintrel::IDevice> device = devices ? devices->FindDeviceByGuid(guid) : nullptr;
    return device && device->IsConnected() ? device : nullptr;
}

Json::Value DeviceError(const std::string& guid, const std::string& error)
{
    Json::Value entry;
    entry[CloudText::DeviceId] = guid;
    entry[CloudText::Error] = error;
    return entry;
}

} // namespace

// One request: what it asks, where its reply goes, and what has come back.
// Its fields after `devices` are guarded by the handler's mutex.
struct GetSet::Ask {
    ReplyTarget target;
    // The client whose replies keep its order; only compared.
    const IClientConnection* client = nullptr;
    std::string command;
    // The entries, and every GUID they name.
    std::vector<Json::Value> entries;
    std::set<std::string> devices;
    // The format each path was asked in, by the path as an answer names it:
    // a device names none for a path it refused.
    std::map<std::string, std::string> askedFormats;
    // Malformed, or asking for more values than the bound: answered with
    // the refusal's status message, with no device asked, and a malformed
    // member named in the data's "message".
    bool refused = false;
    std::string refusalMessage = CloudText::InvalidData;
    std::string refusal;
    // Devices times paths.
    std::uint64_t asked = 0;
    bool started = false;
    bool done = false;
    // One GUID per ask, in the request's order; a GUID listed twice is
    // asked twice.
    std::vector<std::string> outstanding;
    // How many asks of each GUID are still awaited, and of all: a request of
    // ninety thousand devices looks each answer up at once, not along the
    // list.
    std::unordered_map<std::string, std::size_t> awaited;
    std::size_t awaitedCount = 0;
    Json::Value responses{Json::arrayValue};
    std::vector<std::shared_ptr<PieceAsk>> pieceAsks;
    // Where sending stands, slice by slice: the entry and the device next
    // asked, and the entry's request as read. Touched by one slice at a
    // time, without the lock.
    std::size_t nextEntry = 0;
    Json::ArrayIndex nextDevice = 0;
    Quintrel::ObjectParamContainer values;
    bool valuesRead = false;
};

// One device asked piece by piece: its pieces are queued in the device
// manager under an owner name of this ask alone.
struct GetSet::PieceAsk {
    std::weak_ptr<Ask> ask;
    std::string guid;
    std::string owner;
    std::shared_ptr<Quintrel::IDevice> device;
};

void GetSet::SetResponseTimeout(std::chrono::milliseconds timeout)
{
    responseTimeoutMs = timeout.count();
}

std::chrono::milliseconds GetSet::ResponseTimeout()
{
    return std::chrono::milliseconds(responseTimeoutMs.load());
}

std::unique_ptr<Quintrel::MultiSetGetWorker> GetSet::NewWorker() const
{
    if (_isSet)
        return std::make_unique<Quintrel::MultiSetValue>();
    return std::make_unique<Quintrel::MultiGetValue>();
}

int32_t GetSet::Kind() const
{
    return _isSet ? DeviceManager::KindSet : DeviceManager::KindGet;
}

void GetSet::HandleRequest(const std::string& requestId, const Json::Value& request,
                           const std::shared_ptr<IClientConnection>& connection)
{
    auto ask = std::make_shared<Ask>();
    ask->target = CaptureTarget(requestId);
    ask->client = connection.get();
    // The name the request was routed by: "type", else "command".
    ask->command = CommandNameOf(request);
    const std::string& command = ask->command;
    const Json::Value& data = request.isObject() ? request[CloudText::Data] : Json::Value::nullSingleton();
    std::vector<const Json::Value*> entries;
    if (data.isObject()) {
        entries.push_back(&data);
    } else if (data.isArray()) {
        for (const Json::Value& entry : data)
            entries.push_back(&entry);
    } else {
        ABSLoggable::GetInstance(ABS_INFO) << command << ": Invalid data object " << "endabsl";
        ask->refused = true;
        ask->refusal = "\"data\" must be an object or an array of objects";
    }
    for (const Json::Value* entry : entries)
        if (!ask->refused && !ValidateEntry(command, *entry, ask->refusal))
            ask->refused = true;
    if (!ask->refused) {
        std::uint64_t asked = 0;
        for (const Json::Value* entry : entries)
            asked += std::uint64_t{(*entry)[CloudText::DeviceId].size()} * (*entry)[CloudText::Request].size();
        ask->asked = asked;
        const std::uint64_t bound = MaxRequestedValues();
        if (asked > bound) {
            ABSLoggable::GetInstance(ABS_WARNING) << TooManyValuesText(command, asked, bound) << "endabsl";
            ask->refused = true;
            ask->refusalMessage = TooManyValuesReply(bound);
        }
    }
    if (!ask->refused)
        for (const Json::Value* entry : entries) {
            ask->entries.push_back(*entry);
            for (const Json::Value& guid : (*entry)[CloudText::DeviceId])
                ask->outstanding.push_back(guid.asString());
            // Read as the devices are asked, so that the paths are named as
            // the answers name them.
            Quintrel::ObjectParamContainer asked;
            asked.FromJson((*entry)[CloudText::Request], kVariant);
            for (const Json::Value& item : asked.ToJson())
                ask->askedFormats.emplace(item[CloudText::Path].asString(), item[CloudText::Format].asString());
        }
    ask->devices.insert(ask->outstanding.begin(), ask->outstanding.end());
    for (const std::string& guid : ask->outstanding)
        ++ask->awaited[guid];
    ask->awaitedCount = ask->outstanding.size();
    // Taken in: the next request need not wait for this one's devices.
    ProcessNextRequest(requestId);
    std::vector<AskPtr> startable;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _asks.push_back(ask);
        startable = TakeStartable();
    }
    for (const AskPtr& next : startable)
        Start(next);
}

bool GetSet::ValidateEntry(const std::string& command, const Json::Value& entry, std::string& reason) const
{
    auto refuse = [&command, &reason](const char* why, std::string member) {
        ABSLoggable::GetInstance(ABS_INFO) << command << why << "endabsl";
        reason = std::move(member);
        return false;
    };
    const std::string deviceIds = "\"deviceid\" must be an array of device id texts";
    const std::string requests = "\"request\" must be an array of objects, each with a \"path\" text";
    if (!entry.isObject())
        return refuse(": Device id or request is not valid array", "each entry of \"data\" must be an object");
    if (!entry[CloudText::DeviceId].isArray())
        return refuse(": Device id or request is not valid array", deviceIds);
    if (!entry[CloudText::Request].isArray())
        return refuse(": Device id or request is not valid array", requests);
    for (const Json::Value& guid : entry[CloudText::DeviceId])
        if (!guid.isString())
            return refuse(": Invalid device id", deviceIds);
    for (const Json::Value& element : entry[CloudText::Request]) {
        if (!element.isObject())
            return refuse(": Path is missing or not valid", requests);
        if (_isSet && !element.isMember(CloudText::Value))
            return refuse(": Value is mising", "each \"request\" of \"" + command + "\" must have a \"value\"");
        if (!element[CloudText::Path].isString())
            return refuse(": Path is missing or not valid", requests);
    }
    return true;
}

std::vector<GetSet::AskPtr> GetSet::TakeStartable()
{
    // A request waits while an earlier unanswered one names one of its
    // devices: a device is asked one request at a time, in order.
    std::vector<AskPtr> startable;
    std::set<std::string> held;
    for (const AskPtr& ask : _asks) {
        if (ask->done)
            continue;
        if (!ask->started && std::none_of(ask->devices.begin(), ask->devices.end(),
                                          [&held](const std::string& guid) { return held.count(guid) > 0; })) {
            ask->started = true;
            startable.push_back(ask);
        }
        held.insert(ask->devices.begin(), ask->devices.end());
    }
    return startable;
}

void GetSet::Start(const AskPtr& ask)
{
    // A request that ends at once starts those it held back, which may end
    // at once too: they are started from this loop, not by recursion.
    thread_local std::deque<std::pair<GetSet*, AskPtr>>* pending = nullptr;
    if (pending) {
        pending->emplace_back(this, ask);
        return;
    }
    std::deque<std::pair<GetSet*, AskPtr>> work{{this, ask}};
    pending = &work;
    struct Reset {
        ~Reset() { pending = nullptr; }
    } reset;
    while (!work.empty()) {
        const std::pair<GetSet*, AskPtr> next = std::move(work.front());
        work.pop_front();
        next.first->StartOne(next.second);
    }
}

void GetSet::StartOne(const AskPtr& ask)
{
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (ask->awaitedCount == 0) {
            Finish(ask, lock);
            return;
        }
    }
    const bool more = SendSlice(ask);
    // Not when every device was answered for already (none could be asked).
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        open = !ask->done;
    }
    if (open)
        ArmTimer(ask);
    if (more)
        SendLater(ask);
}

bool GetSet::SendSlice(const AskPtr& ask)
{
    std::size_t sent = 0;
    while (ask->nextEntry < ask->entries.size()) {
        Json::Value& entry = ask->entries[ask->nextEntry];
        const Json::Value& guids = entry[CloudText::DeviceId];
        if (ask->nextDevice == 0) {
            // Read once for all the entry's devices. An element without a
            // format is asked for as a variant.
            ask->values = Quintrel::ObjectParamContainer();
            ask->valuesRead = ask->values.FromJson(entry[CloudText::Request], kVariant);
        }
        const std::size_t paths = std::max<std::size_t>(1, entry[CloudText::Request].size());
        while (ask->nextDevice < guids.size()) {
            if (sent > 0 && sent + paths > SliceValues)
                return true;
            const Json::ArrayIndex i = ask->nextDevice++;
            SendToDevice(ask, guids[i].asString(), ask->valuesRead ? &ask->values : nullptr, i + 1 == guids.size());
            sent += paths;
        }
        ++ask->nextEntry;
        ask->nextDevice = 0;
    }
    return false;
}

void GetSet::SendLater(const AskPtr& ask)
{
    std::weak_ptr<GetSet> weak = weak_from_this();
    // One slice, and the next behind it; false once nothing is left to send
    // (or the request has ended: its time ran out, and the devices not yet
    // asked were answered for).
    auto slice = [weak, ask] {
        const std::shared_ptr<GetSet> self = weak.lock();
        if (!self)
            return false;
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            if (ask->done)
                return false;
        }
        return self->SendSlice(ask);
    };
    try {
        // Behind what the gateway's loop holds now: other clients' requests.
        boost::asio::post(GetGatewayStrand(), [weak, ask, slice] {
            if (const std::shared_ptr<GetSet> self = weak.lock(); self && slice())
                self->SendLater(ask);
        });
    } catch (const std::logic_error&) {
        // No loop (a host of its own): the slices go one after the other.
        while (slice()) {
        }
    }
}

void GetSet::SendToDevice(const AskPtr& ask, const std::string& guid, Quintrel::ObjectParamContainer* requests,
                          bool last)
{
    const std::string& command = ask->command;
    ABSLoggable::GetInstance(ABS_DEBUG) << command << ": Sending request to device: " << guid << "endabsl";
    std::shared_ptr<Quintrel::IDevice> device = FindConnectedDevice(guid);
    if (!device) {
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": device not found: " << guid << "endabsl";
        AddDeviceError(ask, guid, CloudText::DeviceNotFound);
        return;
    }
    if (!requests) {
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": Invalid parameters in request" << "endabsl";
        AddDeviceError(ask, guid, kInvalidParameters);
        return;
    }
    // Each device is sent a copy; the entry's last one takes the entry's own.
    Quintrel::ObjectParamContainer copy;
    Quintrel::ObjectParamContainer& values = last ? *requests : (copy = *requests);
    SendDeviceRequest(ask, guid, device, values);
}

void GetSet::SendDeviceRequest(const AskPtr& ask, const std::string& guid,
                               const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::ObjectParamContainer& values)
{
    auto manager = DeviceManager::GetInstance();
    if (!manager->MgetNotListed(device)) {
        SendPieces(ask, guid, device, values);
        return;
    }
    std::weak_ptr<GetSet> weak = weak_from_this();
    std::weak_ptr<Ask> weakAsk = ask;
    auto reply = [weak, weakAsk, guid](const Quintrel::ObjectParamContainer& answer) {
        auto self = weak.lock();
        auto asked = weakAsk.lock();
        if (self && asked)
            self->OnDeviceResponse(asked, guid, answer);
    };
    const bool sent = _isSet ? manager->SendSet(device, values, reply) : manager->SendGet(device, values, reply);
    if (!sent)
        AddDeviceError(ask, guid, CloudText::DeviceNotFound);
}

void GetSet::SendPieces(const AskPtr& request, const std::string& guid,
                        const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::ObjectParamContainer& values)
{
    auto ask = std::make_shared<PieceAsk>();
    ask->ask = request;
    ask->guid = guid;
    ask->device = device;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (request->done)
            return;
        // Unique per ask, so a device listed twice keeps two queues.
        ask->owner = request->target.requestId + "#" + std::to_string(++_nextAsk);
        request->pieceAsks.push_back(ask);
    }
    auto manager = DeviceManager::GetInstance();
    const Quintrel::FolderLookup lookup;
    for (const std::string& name : values.GetContainerNames()) {
        const Quintrel::ObjectParamContainer::Containers* containers = values.GetContainers(name);
        if (!containers)
            continue;
        for (const Quintrel::ContainerFormatValue& container : *containers) {
            Quintrel::ObjectParamContainer piece;
            piece.AddContainers(name, container);
            std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
            lookup.ProcessObjectsIntoWorkerMessage(_isSet, *worker, piece);
            manager->PushPendingRequest(device, ask->owner, Kind(), worker->ToNetworkFormat(true));
        }
    }
    if (!SendNextPiece(ask)) {
        manager->ClearPendingRequests(device, ask->owner, Kind());
        AddDeviceError(request, ask->guid, CloudText::DeviceNotFound);
    }
}

bool GetSet::SendNextPiece(const std::shared_ptr<PieceAsk>& ask)
{
    auto manager = DeviceManager::GetInstance();
    std::string line;
    if (!manager->PopPendingRequest(ask->device, ask->owner, Kind(), line))
        return false;
    std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
    std::string error;
    if (!worker->FromNetworkFormat(true, line, error)) {
        const AskPtr request = ask->ask.lock();
        const std::string command = request ? request->command : std::string();
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": queued request does not parse: " << error
                                              << "endabsl";
        return false;
    }
    Quintrel::ObjectParamContainer piece;
    // A set's pieces keep their values.
    Quintrel::FolderLookup().BuildObjects(worker->GetValues(), piece, _isSet);
    std::weak_ptr<GetSet> weak = weak_from_this();
    auto reply = [weak, ask](const Quintrel::ObjectParamContainer& answer) {
        if (auto self = weak.lock())
            self->OnPieceReply(ask, answer);
    };
    return _isSet ? manager->SendSet(ask->device, piece, reply) : manager->SendGet(ask->device, piece, reply);
}

void GetSet::OnPieceReply(const std::shared_ptr<PieceAsk>& ask, const Quintrel::ObjectParamContainer& reply)
{
    auto manager = DeviceManager::GetInstance();
    const AskPtr request = ask->ask.lock();
    bool ended = !request;
    if (request) {
        std::lock_guard<std::mutex> lock(_mutex);
        ended = request->done;
    }
    if (ended) {
        // The request has ended; its remaining pieces are not sent.
        manager->ClearPendingRequests(ask->device, ask->owner, Kind());
        return;
    }
    const Quintrel::FolderLookup lookup;
    {
        Quintrel::ObjectParamContainer answer = reply;
        std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
        lookup.ProcessObjectsIntoWorkerMessage(_isSet, *worker, answer);
        manager->AddPendingRequestKey(ask->device, ask->owner, Kind(), worker->ToNetworkFormat(false));
    }
    if (SendNextPiece(ask))
        return;
    std::string combined;
    manager->BuildPendingReply(ask->device, ask->owner, Kind(), combined);
    manager->ClearPendingRequests(ask->device, ask->owner, Kind());
    Quintrel::ObjectParamContainer whole;
    std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
    std::string error;
    if (worker->FromNetworkFormat(false, combined, error)) {
        lookup.BuildObjects(worker->GetValues(), whole, true);
    } else {
        ABSLoggable::GetInstance(ABS_WARNING) << request->command << ": combined reply of " << ask->guid
                                              << " does not parse: " << error << "endabsl";
    }
    OnDeviceResponse(request, ask->guid, whole);
}

void GetSet::AddDeviceError(const AskPtr& ask, const std::string& guid, const std::string& error)
{
    Settle(ask, guid, DeviceError(guid, error));
}

void GetSet::OnDeviceResponse(const AskPtr& ask, const std::string& guid, const Quintrel::ObjectParamContainer& reply)
{
    const std::string& command = ask->command;
    {
        // The reply's text is made only when the record is written.
        auto record = ABSLoggable::GetInstance(ABS_DEBUG);
        if (record.Active())
            record << command << ": Value Response: " << reply.ToString() << "endabsl";
    }
    // Written before the ask started, so read without the lock.
    Json::Value params = reply.ToJson();
    for (Json::Value& item : params)
        if (item.isObject() && !item.isMember(CloudText::Format)) {
            const auto asked = ask->askedFormats.find(item[CloudText::Path].asString());
            item[CloudText::Format] = asked != ask->askedFormats.end() ? asked->second : kVariant;
        }
    Json::Value entry;
    entry[CloudText::DeviceId] = guid;
    entry[CloudText::Params] = std::move(params);
    Settle(ask, guid, std::move(entry));
}

void GetSet::Settle(const AskPtr& ask, const std::string& guid, Json::Value entry)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (ask->done) {
        lock.unlock();
        ABSLoggable::GetInstance(ABS_DEBUG) << "Late answer of " << guid << " dropped: its request has ended"
                                            << "endabsl";
        return;
    }
    auto awaited = ask->awaited.find(guid);
    if (awaited == ask->awaited.end() || awaited->second == 0) {
        lock.unlock();
        ABSLoggable::GetInstance(ABS_DEBUG) << "Answer of " << guid << " dropped: it was not awaited" << "endabsl";
        return;
    }
    --awaited->second;
    --ask->awaitedCount;
    ask->responses.append(std::move(entry));
    if (ask->awaitedCount == 0)
        Finish(ask, lock);
}

void GetSet::OnTimeout(const AskPtr& ask)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (ask->done)
            return;
    }
    // The log is never written while the requests' state is held: a log
    // record holds the log's lock while it is being written.
    ABSLoggable::GetInstance(ABS_WARNING) << ask->command << ": Request timed out for few or all devices"
                                          << "endabsl";
    std::unique_lock<std::mutex> lock(_mutex);
    if (ask->done)
        return;
    // In the order the request named them.
    for (const std::string& guid : ask->outstanding) {
        std::size_t& left = ask->awaited[guid];
        if (left == 0)
            continue;
        --left;
        ask->responses.append(DeviceError(guid, kTimedOut));
    }
    ask->awaited.clear();
    ask->awaitedCount = 0;
    Finish(ask, lock);
}

void GetSet::Finish(const AskPtr& ask, std::unique_lock<std::mutex>& lock)
{
    ask->done = true;
    std::vector<std::shared_ptr<PieceAsk>> pieces = std::move(ask->pieceAsks);
    ask->pieceAsks.clear();
    CollectDue();
    // The requests that waited for this one's devices go now.
    std::vector<AskPtr> startable = TakeStartable();
    lock.unlock();

    // Pieces still queued for devices that did not answer in time.
    auto manager = DeviceManager::GetInstance();
    for (const auto& piece : pieces)
        manager->ClearPendingRequests(piece->device, piece->owner, Kind());
    Deliver();
    for (const AskPtr& next : startable)
        Start(next);
}

void GetSet::CollectDue()
{
    // A client's reply waits for its earlier requests' replies.
    std::set<const IClientConnection*> waiting;
    for (auto it = _asks.begin(); it != _asks.end();) {
        const AskPtr& ask = *it;
        if (waiting.count(ask->client)) {
            ++it;
        } else if (ask->done) {
            _outbox.push_back(ask);
            it = _asks.erase(it);
        } else {
            waiting.insert(ask->client);
            ++it;
        }
    }
}

void GetSet::Deliver()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // One thread hands replies on, so they leave in the outbox's order.
    if (_delivering)
        return;
    _delivering = true;
    while (!_outbox.empty()) {
        const AskPtr ask = std::move(_outbox.front());
        _outbox.pop_front();
        Json::Value data;
        data[CloudText::Response] = std::move(ask->responses);
        ask->responses = Json::Value(Json::arrayValue);
        lock.unlock();
        // A refused request is answered in its turn too.
        Json::Value reply;
        if (ask->refused) {
            reply = StatusReply(5, ask->refusalMessage, ask->command);
            if (!ask->refusal.empty())
                reply[CloudText::Data][CloudText::Message] = ask->refusal;
        } else {
            reply = ResultReply(ask->command, 0, CloudText::Success, std::move(data));
        }
        ask->target.Send(std::move(reply));
#ifdef __GLIBC__
        // What a large request's copies and answers took goes back to the
        // system, or its peak stays the process's size.
        if (!ask->refused && ask->asked >= TrimAfterValues)
            ::malloc_trim(0);
#endif
        lock.lock();
    }
    _delivering = false;
}

void GetSet::ArmTimer(const AskPtr& ask)
{
    const auto deadline = std::chrono::steady_clock::now() + ResponseTimeout();
    boost::asio::io_context* io = nullptr;
    try {
        io = &GetGatewayIoContext();
    } catch (const std::logic_error&) {
        ABSLoggable::GetInstance(ABS_ERROR) << ask->command << ": no event loop for the answer timer" << "endabsl";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_watchMutex);
        // With one answer time the deadlines come in order; a shortened one
        // goes in before the later ones it passes.
        auto at = _deadlines.end();
        if (!_deadlines.empty() && deadline < _deadlines.back().at)
            at = std::upper_bound(_deadlines.begin(), _deadlines.end(), deadline,
                                  [](const auto& time, const Deadline& d) { return time < d.at; });
        _deadlines.insert(at, Deadline{deadline, ask});
        // A timer already armed as early goes off in time for this one too:
        // most requests arm nothing and post nothing.
        if (_watchArmed && _watchAt <= deadline)
            return;
        _watchArmed = true;
        _watchAt = deadline;
    }
    std::weak_ptr<GetSet> weak = weak_from_this();
    boost::asio::post(*io, [weak, io] {
        if (auto self = weak.lock())
            self->WatchDeadlines(*io);
    });
}

void GetSet::WatchDeadlines(boost::asio::io_context& io)
{
    std::vector<AskPtr> due;
    {
        // The timer is armed under the lock too, so that a host that runs
        // the loop on several threads never arms it on two at once.
        std::lock_guard<std::mutex> lock(_watchMutex);
        const auto now = std::chrono::steady_clock::now();
        while (!_deadlines.empty() && _deadlines.front().at <= now) {
            if (AskPtr ask = _deadlines.front().ask.lock())
                due.push_back(std::move(ask));
            _deadlines.pop_front();
        }
        _watchArmed = !_deadlines.empty();
        if (_watchArmed) {
            _watchAt = _deadlines.front().at;
            if (!_watchTimer)
                _watchTimer = std::make_shared<boost::asio::steady_timer>(io);
            // Arming anew ends the wait before, whose handler then does
            // nothing.
            _watchTimer->expires_at(_watchAt);
            std::weak_ptr<GetSet> weak = weak_from_this();
            _watchTimer->async_wait([weak, timer = _watchTimer, io = &io](const boost::system::error_code& error) {
                if (error == boost::asio::error::operation_aborted)
                    return;
                if (auto self = weak.lock())
                    self->WatchDeadlines(*io);
            });
        }
    }
    for (const AskPtr& ask : due)
        OnTimeout(ask);
}
