#include "handlers/GetSet.h"

#include "core/ABSLoggable.h"
#include "core/AwaitedReplies.h"
#include "core/CloudText.h"
#include "core/DeviceManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "cloud/CompactJson.h"
#include "handlers/RequestedValues.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/JsonMembers.h"
#include "messages/ObjectParamContainer.h"
#include "messages/PathJoin.h"
#include "services/FolderLookup.h"

#include <boost/asio/post.hpp>
#include <boost/container/small_vector.hpp>

#include <malloc.h>

#include <thread>

#include <algorithm>
#include <map>
#include <functional>
#include <set>
#include <string_view>
#include <atomic>
#include <utility>

namespace {

const std::string kVariant = "variant";
const std::string kTimedOut = "request time out";
const std::string kInvalidParameters = "Invalid parameters";
// Room made at once for a reply's line: that of a get of a few values.
constexpr std::size_t ReplyLineBytes = 512;
// And for a device's entry of it, written as text: a few values.
constexpr std::size_t EntryTextBytes = 256;

std::atomic<int64_t> responseTimeoutMs{GetSet::DefaultResponseTimeout.count()};

std::shared_ptr<Quintrel::IDevice> FindConnectedDevice(const std::string& guid)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    Quintrel::IDiscoveryService* discovery = engine ? engine->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* devices = discovery ? discovery->GetDeviceList() : nullptr;
    std::shared_ptr<Quintrel::IDevice> device = devices ? devices->FindDeviceByGuid(guid) : nullptr;
    return device && device->IsConnected() ? device : nullptr;
}

// The format each path of `asked` is asked in, by the path as an answer
// names it (the first of a path listed twice); no format reads as "".
void AddAskedFormats(const Quintrel::ObjectParamContainer& asked, std::map<std::string, std::string>& formats)
{
    AwaitedReplies::ForEachValue(asked, [&formats](std::string path, const Quintrel::FormatValuePair& value) {
        formats.emplace(std::move(path), value.noFormat ? std::string() : value.format);
    });
}

Json::Value DeviceError(const std::string& guid, const std::string& error)
{
    Json::Value entry;
    entry[CloudText::DeviceId] = guid;
    entry[CloudText::Error] = error;
    return entry;
}

// A request's devices, each as a hash of its GUID, sorted, once.
using DeviceKeys = boost::container::small_vector<std::size_t, 1>;

} // namespace

// One request: what it asks, where its reply goes, and what has come back.
// Its fields after `devices` are guarded by the handler's mutex.
struct GetSet::Ask {
    ReplyTarget target;
    // The client whose replies keep its order; only compared.
    const IClientConnection* client = nullptr;
    std::string command;
    // The request as the client wrote it, held, not copied, until the ask
    // goes (after its reply has left).
    std::shared_ptr<const Json::Value> request;
    // The entries: each one's request (within `request`), and how many of
    // `outstanding` are its devices.
    struct Entry {
        const Json::Value* request = nullptr;
        std::size_t devices = 0;
    };
    // Lists held in the ask itself up to a request of one entry and device,
    // the most common.
    boost::container::small_vector<Entry, 1> entries;
    // The format each path was asked in, by the path as an answer names it:
    // a device names none for a path it refused. Read from the entries the
    // first time an answer lacks a format (most never do).
    std::map<std::string, std::string> askedFormats;
    std::once_flag formatsRead;
    // Malformed, or asking for more values than the bound: answered with
    // the refusal's status message, with no device asked, and a malformed
    // member named in the data's "message".
    bool refused = false;
    std::string refusalMessage = CloudText::InvalidData;
    std::string refusal;
    // Devices times paths; large when its reply is handed on by the writer.
    std::uint64_t asked = 0;
    bool large = false;
    bool started = false;
    bool done = false;
    // One GUID per ask, in the request's order; a GUID listed twice is
    // asked twice. An answer names its ask by its place here, and whether
    // it has been answered for is kept beside it: a request of ninety
    // thousand devices looks no answer up.
    boost::container::small_vector<std::string, 1> outstanding;
    boost::container::small_vector<bool, 8> answered;
    std::size_t awaitedCount = 0;
    // What another request's devices are compared with: a hash of each
    // GUID it names, in order, once. Two GUIDs of one hash count as one
    // device, which only makes a request wait when it need not.
    DeviceKeys deviceKeys;
    Json::Value responses{Json::arrayValue};
    // The same written as the text of that list's elements, for a target
    // that takes lines (its answers go there instead).
    std::string responseText;
    std::vector<std::shared_ptr<PieceAsk>> pieceAsks;
    // Where sending stands, slice by slice: the entry and the device next
    // asked (of the entry, and of `outstanding`), and the entry's request as
    // read. Touched by one slice at a time, without the lock.
    std::size_t nextEntry = 0;
    std::size_t nextDevice = 0;
    std::size_t nextGuid = 0;
    // Devices not found so far.
    std::size_t notFound = 0;
    Quintrel::ObjectParamContainer values;
    bool valuesRead = false;
    // `values` holds the first entry's request as read when it was taken
    // in, not yet sent.
    bool firstValuesKept = false;
};

// One device asked piece by piece: its pieces are queued in the device
// manager under an owner name of this ask alone.
struct GetSet::PieceAsk {
    std::weak_ptr<Ask> ask;
    std::size_t index = 0;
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
    ask->command = RoutedCommand(requestId, request);
    const std::string& command = ask->command;
    // The entries are read from the request as queued: letting its tree go
    // is left to the ask's end, off the way to the devices.
    ask->request = KeepRequest(requestId);
    if (!ask->request)
        ask->request = std::make_shared<const Json::Value>(request);
    const Json::Value& tree = *ask->request;
    const Json::Value& data = tree.isObject() ? tree[CloudText::Data] : Json::Value::nullSingleton();
    // Most requests hold one entry: its lists take no memory of their own.
    boost::container::small_vector<const Json::Value*, 2> entries;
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
    // Each valid entry's GUIDs and requests, looked up once.
    boost::container::small_vector<EntryMembers, 2> members(entries.size());
    for (std::size_t i = 0; i < entries.size() && !ask->refused; ++i)
        if (!ValidateEntry(command, *entries[i], ask->refusal, members[i]))
            ask->refused = true;
    if (!ask->refused) {
        std::uint64_t asked = 0;
        for (const EntryMembers& entry : members)
            asked += std::uint64_t{entry.guids->size()} * entry.requests->size();
        ask->asked = asked;
        std::uint64_t bound = 0;
        if (!WithinRequestedValues(asked, bound)) {
            ABSLoggable::GetInstance(ABS_WARNING) << TooManyValuesText(command, asked, bound) << "endabsl";
            ask->refused = true;
            ask->refusalMessage = TooManyValuesReply(bound);
        }
    }
    if (!ask->refused) {
        std::size_t devices = 0;
        for (const EntryMembers& entry : members)
            devices += entry.guids->size();
        ask->outstanding.reserve(devices);
        ask->entries.reserve(members.size());
        for (const EntryMembers& entry : members) {
            ask->entries.push_back(Ask::Entry{entry.requests, entry.guids->size()});
            for (const Json::Value& guid : *entry.guids)
                ask->outstanding.push_back(guid.asString());
        }
        // The first entry's request as read is the one its devices are
        // sent; the others are read as their turn comes.
        if (!members.empty()) {
            ask->valuesRead = ask->values.FromJson(*members.front().requests, kVariant);
            ask->firstValuesKept = true;
        }
    }
    ask->answered.assign(ask->outstanding.size(), false);
    ask->awaitedCount = ask->outstanding.size();
    ask->deviceKeys.reserve(ask->outstanding.size());
    for (const std::string& guid : ask->outstanding)
        ask->deviceKeys.push_back(std::hash<std::string_view>()(guid));
    std::sort(ask->deviceKeys.begin(), ask->deviceKeys.end());
    ask->deviceKeys.erase(std::unique(ask->deviceKeys.begin(), ask->deviceKeys.end()), ask->deviceKeys.end());
    // Taken in: the next request need not wait for this one's devices.
    ProcessNextRequest(requestId);
    bool startable = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _asks.push_back(ask);
        ask->large = !ask->refused && ask->asked >= LargeReplyValues;
        if (ask->large) {
            std::lock_guard<std::mutex> writerLock(_writer->mutex);
            ++_writer->largeOpen;
        }
        startable = ask->started = Startable(*ask);
    }
    if (startable)
        Start(ask);
}

bool GetSet::ValidateEntry(const std::string& command, const Json::Value& entry, std::string& reason,
                           EntryMembers& members) const
{
    auto refuse = [&command, &reason](const char* why, std::string member) {
        ABSLoggable::GetInstance(ABS_INFO) << command << why << "endabsl";
        reason = std::move(member);
        return false;
    };
    static const std::string deviceIds = "\"deviceid\" must be an array of device id texts";
    static const std::string requests = "\"request\" must be an array of objects, each with a \"path\" text";
    if (!entry.isObject())
        return refuse(": Device id or request is not valid array", "each entry of \"data\" must be an object");
    const Json::Value& guids = entry[CloudText::DeviceId];
    if (!guids.isArray())
        return refuse(": Device id or request is not valid array", deviceIds);
    const Json::Value& elements = entry[CloudText::Request];
    if (!elements.isArray())
        return refuse(": Device id or request is not valid array", requests);
    for (const Json::Value& guid : guids)
        if (!guid.isString())
            return refuse(": Invalid device id", deviceIds);
    for (const Json::Value& element : elements) {
        if (!element.isObject())
            return refuse(": Path is missing or not valid", requests);
        if (_isSet && !element.isMember(CloudText::Value))
            return refuse(": Value is mising", "each \"request\" of \"" + command + "\" must have a \"value\"");
        if (!element[CloudText::Path].isString())
            return refuse(": Path is missing or not valid", requests);
    }
    members = {&guids, &elements};
    return true;
}

namespace {

// Whether two sorted lists of device keys hold one key in common: a short
// list is looked up in a long one, two long ones are walked together.
bool ShareAKey(const DeviceKeys& a, const DeviceKeys& b)
{
    const DeviceKeys& small = a.size() <= b.size() ? a : b;
    const DeviceKeys& large = a.size() <= b.size() ? b : a;
    if (small.size() < large.size() / 32) {
        return std::any_of(small.begin(), small.end(),
                           [&large](std::size_t key) { return std::binary_search(large.begin(), large.end(), key); });
    }
    auto i = small.begin();
    auto j = large.begin();
    while (i != small.end() && j != large.end()) {
        if (*i < *j)
            ++i;
        else if (*j < *i)
            ++j;
        else
            return true;
    }
    return false;
}

} // namespace

bool GetSet::Startable(const Ask& ask) const
{
    // A request waits while an earlier unanswered one names one of its
    // devices: a device is asked one request at a time, in order.
    for (const AskPtr& earlier : _asks) {
        if (earlier.get() == &ask)
            return true;
        if (!earlier->done && ShareAKey(earlier->deviceKeys, ask.deviceKeys))
            return false;
    }
    return true;
}

std::vector<GetSet::AskPtr> GetSet::Release(const Ask& ended)
{
    // Only a request that names one of the ended request's devices can have
    // waited for it.
    std::vector<AskPtr> startable;
    for (const AskPtr& ask : _asks)
        if (!ask->started && !ask->done && ShareAKey(ask->deviceKeys, ended.deviceKeys) && Startable(*ask)) {
            ask->started = true;
            startable.push_back(ask);
        }
    return startable;
}

void GetSet::Start(const AskPtr& ask)
{
    // A request that ends at once starts those it held back, which may end
    // at once too: they are started from this loop, not by recursion.
    // Most start none: the list takes memory only once one is held back.
    thread_local std::vector<std::pair<GetSet*, AskPtr>>* pending = nullptr;
    if (pending) {
        pending->emplace_back(this, ask);
        return;
    }
    std::vector<std::pair<GetSet*, AskPtr>> work;
    pending = &work;
    struct Reset {
        ~Reset() { pending = nullptr; }
    } reset;
    StartOne(ask);
    // In the order they were held back; the list may grow meanwhile.
    for (std::size_t next = 0; next < work.size(); ++next) {
        const std::pair<GetSet*, AskPtr> started = std::move(work[next]);
        started.first->StartOne(started.second);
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
    // What the slice has done: the paths asked and the devices looked up.
    std::size_t sent = 0;
    while (ask->nextEntry < ask->entries.size()) {
        const Ask::Entry& entry = ask->entries[ask->nextEntry];
        if (ask->nextDevice == 0 && !std::exchange(ask->firstValuesKept, false)) {
            // Read once for all the entry's devices. An element without a
            // format is asked for as a variant.
            ask->values = Quintrel::ObjectParamContainer();
            ask->valuesRead = ask->values.FromJson(*entry.request, kVariant);
        }
        // A device costs its lookup and its answer's entry as much as a
        // path: ninety thousand devices of one path each are as much work
        // as their values twice over.
        const std::size_t work = DeviceWork + entry.request->size();
        while (ask->nextDevice < entry.devices) {
            if (sent > 0 && sent + work > SliceWork)
                return true;
            const bool last = ++ask->nextDevice == entry.devices;
            SendToDevice(ask, ask->nextGuid++, ask->valuesRead ? &ask->values : nullptr, last);
            sent += work;
        }
        ++ask->nextEntry;
        ask->nextDevice = 0;
    }
    if (ask->notFound > NotFoundLines)
        ABSLoggable::GetInstance(ABS_WARNING) << ask->command << ": " << ask->notFound - NotFoundLines
                                              << " more devices not found" << "endabsl";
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

void GetSet::SendToDevice(const AskPtr& ask, std::size_t index, Quintrel::ObjectParamContainer* requests, bool last)
{
    const std::string& guid = ask->outstanding[index];
    const std::string& command = ask->command;
    ABSLoggable::GetInstance(ABS_DEBUG) << command << ": Sending request to device: " << guid << "endabsl";
    std::shared_ptr<Quintrel::IDevice> device = FindConnectedDevice(guid);
    if (!device) {
        if (++ask->notFound <= NotFoundLines)
            ABSLoggable::GetInstance(ABS_WARNING) << command << ": device not found: " << guid << "endabsl";
        AddDeviceError(ask, index, CloudText::DeviceNotFound);
        return;
    }
    if (!requests) {
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": Invalid parameters in request" << "endabsl";
        AddDeviceError(ask, index, kInvalidParameters);
        return;
    }
    // Each device is sent a copy; the entry's last one takes the entry's own.
    Quintrel::ObjectParamContainer copy;
    Quintrel::ObjectParamContainer& values = last ? *requests : (copy = *requests);
    SendDeviceRequest(ask, index, device, values);
}

void GetSet::SendDeviceRequest(const AskPtr& ask, std::size_t index, const std::shared_ptr<Quintrel::IDevice>& device,
                               Quintrel::ObjectParamContainer& values)
{
    auto manager = DeviceManager::GetInstance();
    if (!manager->MgetNotListed(device)) {
        SendPieces(ask, index, device, values);
        return;
    }
    std::weak_ptr<GetSet> weak = weak_from_this();
    std::weak_ptr<Ask> weakAsk = ask;
    auto reply = [weak, weakAsk, index](const Quintrel::ObjectParamContainer& answer) {
        auto self = weak.lock();
        auto asked = weakAsk.lock();
        if (self && asked)
            self->OnDeviceResponse(asked, index, answer);
    };
    const bool sent = _isSet ? manager->SendSet(device, values, reply) : manager->SendGet(device, values, reply);
    if (!sent)
        AddDeviceError(ask, index, CloudText::DeviceNotFound);
}

void GetSet::SendPieces(const AskPtr& request, std::size_t index, const std::shared_ptr<Quintrel::IDevice>& device,
                        Quintrel::ObjectParamContainer& values)
{
    auto ask = std::make_shared<PieceAsk>();
    ask->ask = request;
    ask->index = index;
    ask->guid = request->outstanding[index];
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
        AddDeviceError(request, ask->index, CloudText::DeviceNotFound);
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
    OnDeviceResponse(request, ask->index, whole);
}

void GetSet::AddDeviceError(const AskPtr& ask, std::size_t index, const std::string& error)
{
    Settle(ask, index, DeviceError(ask->outstanding[index], error));
}

void GetSet::OnDeviceResponse(const AskPtr& ask, std::size_t index, const Quintrel::ObjectParamContainer& reply)
{
    const std::string& command = ask->command;
    {
        // The reply's text is made only when the record is written.
        auto record = ABSLoggable::GetInstance(ABS_DEBUG);
        if (record.Active())
            record << command << ": Value Response: " << reply.ToString() << "endabsl";
    }
    // The entries and the target were written before the ask started, so
    // they are read without the lock; the asked formats once, by whichever
    // answer first has a value without one, as its writer comes to it.
    const FormatAsked formatAsked = [&ask](const std::string& path) -> const std::string& {
        std::call_once(ask->formatsRead, [&ask] {
            for (const Ask::Entry& entry : ask->entries) {
                Quintrel::ObjectParamContainer asked;
                asked.FromJson(*entry.request, kVariant);
                AddAskedFormats(asked, ask->askedFormats);
            }
        });
        const auto asked = ask->askedFormats.find(path);
        return asked != ask->askedFormats.end() ? asked->second : kVariant;
    };
    if (ask->target.lines) {
        std::string text;
        text.reserve(EntryTextBytes);
        AppendAnswerEntry(ask->outstanding[index], reply, formatAsked, text);
        Settle(ask, index, Json::Value(), std::move(text));
        return;
    }
    Settle(ask, index, AnswerEntry(ask->outstanding[index], reply, formatAsked));
}

Json::Value GetSet::AnswerEntry(const std::string& guid, const Quintrel::ObjectParamContainer& reply,
                                const FormatAsked& formatAsked)
{
    Json::Value params = reply.ToJson();
    for (Json::Value& item : params)
        if (item.isObject() && !item.isMember(CloudText::Format))
            item[CloudText::Format] = formatAsked(item[CloudText::Path].asString());
    Json::Value entry;
    entry[CloudText::DeviceId] = guid;
    entry[CloudText::Params] = std::move(params);
    return entry;
}

void GetSet::AppendAnswerEntry(const std::string& guid, const Quintrel::ObjectParamContainer& reply,
                               const FormatAsked& formatAsked, std::string& out)
{
    // The members of each object in the order of their names, as the
    // writer puts those of AnswerEntry's tree.
    out += "{\"deviceid\":";
    CompactJson::AppendString(guid, out);
    out += ",\"params\":";
    const auto& lists = reply.Lists();
    if (lists.empty()) {
        out += "null}";
        return;
    }
    out += '[';
    bool first = true;
    std::string path;
    for (const auto& [objectPath, containers] : lists)
        for (const Quintrel::ContainerFormatValue& container : containers)
            for (const auto& [name, pairs] : container.Entries())
                for (const Quintrel::FormatValuePair& pair : pairs) {
                    path.clear();
                    Quintrel::AppendParameterPath(path, objectPath, name);
                    out += first ? "{" : ",{";
                    first = false;
                    if (!pair.error.empty()) {
                        out += "\"error\":";
                        CompactJson::AppendString(pair.error, out);
                        out += ',';
                    }
                    out += "\"format\":";
                    CompactJson::AppendString(pair.noFormat ? formatAsked(path) : pair.format, out);
                    out += ",\"path\":";
                    CompactJson::AppendString(path, out);
                    if (pair.error.empty() && !Quintrel::IsNullOrEmptyJson(pair.value)) {
                        out += ",\"value\":";
                        CompactJson::Append(pair.value, out);
                    }
                    out += '}';
                }
    out += "]}";
}

void GetSet::AddAnswer(Ask& ask, Json::Value entry, std::string text)
{
    if (!ask.target.lines) {
        ask.responses.append(std::move(entry));
        return;
    }
    // The first answer's text is the list's so far.
    if (ask.responseText.empty() && !text.empty()) {
        ask.responseText = std::move(text);
        return;
    }
    if (!ask.responseText.empty())
        ask.responseText += ',';
    if (text.empty())
        CompactJson::Append(entry, ask.responseText);
    else
        ask.responseText += text;
}

void GetSet::Settle(const AskPtr& ask, std::size_t index, Json::Value entry, std::string text)
{
    const std::string& guid = ask->outstanding[index];
    std::unique_lock<std::mutex> lock(_mutex);
    if (ask->done) {
        lock.unlock();
        ABSLoggable::GetInstance(ABS_DEBUG) << "Late answer of " << guid << " dropped: its request has ended"
                                            << "endabsl";
        return;
    }
    if (ask->answered[index]) {
        lock.unlock();
        ABSLoggable::GetInstance(ABS_DEBUG) << "Answer of " << guid << " dropped: it was not awaited" << "endabsl";
        return;
    }
    ask->answered[index] = true;
    --ask->awaitedCount;
    AddAnswer(*ask, std::move(entry), std::move(text));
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
    for (std::size_t index = 0; index < ask->outstanding.size(); ++index) {
        if (ask->answered[index])
            continue;
        ask->answered[index] = true;
        AddAnswer(*ask, DeviceError(ask->outstanding[index], kTimedOut));
    }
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
    std::vector<AskPtr> startable = Release(*ask);
    lock.unlock();
    ForgetDeadline(ask);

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
    for (;;) {
        // A client's replies are handed on by one thread at a time, so they
        // leave in the outbox's order; another client's need not wait while
        // a large one is handed on.
        const auto due = std::find_if(_outbox.begin(), _outbox.end(),
                                      [this](const AskPtr& ask) {
                                          return std::find(_delivering.begin(), _delivering.end(), ask->client) ==
                                                 _delivering.end();
                                      });
        if (due == _outbox.end())
            return;
        const AskPtr ask = std::move(*due);
        _outbox.erase(due);
        {
            // A large reply goes to the writer, and so do the replies of its
            // client after it until the writer has handed them on.
            std::lock_guard<std::mutex> writerLock(_writer->mutex);
            if (ask->large || _writer->held.count(ask->client) > 0) {
                ++_writer->held[ask->client];
                _writer->queue.push_back(ask);
                if (!_writer->thread.joinable())
                    _writer->thread = std::thread(WriteOut, _writer);
                _writer->wake.notify_one();
                continue;
            }
        }
        _delivering.push_back(ask->client);
        lock.unlock();
        HandOn(*ask);
        lock.lock();
        _delivering.erase(std::find(_delivering.begin(), _delivering.end(), ask->client));
    }
}

void GetSet::HandOn(Ask& ask)
{
    if (ask.target.lines) {
        // The answers were written as text as they came: the reply is
        // written once, no tree of it built only to be written and let go.
        ReplyLine line(ask.responseText.size() + ReplyLineBytes);
        const Json::Value* context = ask.target.context.get();
        if (!ask.refused) {
            ResultLine(line, ask.command, 0, CloudText::Success, {"{\"response\":[", ask.responseText, "]}"},
                       context);
        } else if (ask.refusal.empty()) {
            StatusLine(line, 5, ask.refusalMessage, ask.command, context);
        } else {
            std::string refusal;
            CompactJson::AppendString(ask.refusal, refusal);
            ResultLine(line, ask.command, 5, ask.refusalMessage, {"{\"message\":", refusal, "}"}, context);
        }
        std::string().swap(ask.responseText);
        if (ask.target.replyCallback)
            ask.target.replyCallback(std::move(line), false);
        return;
    }
    Json::Value reply;
    if (ask.refused) {
        // A refused request is answered in its turn too.
        reply = StatusReply(5, ask.refusalMessage, ask.command);
        if (!ask.refusal.empty())
            reply[CloudText::Data][CloudText::Message] = ask.refusal;
    } else {
        // Ended: no answer adds to it any more.
        Json::Value data;
        data[CloudText::Response] = std::move(ask.responses);
        ask.responses = Json::Value(Json::arrayValue);
        reply = ResultReply(ask.command, 0, CloudText::Success, std::move(data));
    }
    // Not through the target's copy: the reply may be megabytes.
    ask.target.PutFinalContext(reply);
    if (ask.target.replyCallback)
        ask.target.replyCallback(std::move(reply), false);
}

void GetSet::WriteOut(const std::shared_ptr<Writer>& writer)
{
    // Touches the writer's own state and the replies alone: the handler
    // may go meanwhile, even on this thread (the reply's path held the last
    // hold of it).
    std::unique_lock<std::mutex> lock(writer->mutex);
    for (;;) {
        writer->wake.wait(lock, [&writer] { return writer->stopping || !writer->queue.empty(); });
        if (writer->stopping)
            return;
        AskPtr ask = std::move(writer->queue.front());
        writer->queue.pop_front();
        lock.unlock();
        HandOn(*ask);
        const IClientConnection* client = ask->client;
        const bool large = ask->large;
        // What it held goes here too, unless a late answer still holds it.
        ask.reset();
        lock.lock();
        if (--writer->held[client] == 0)
            writer->held.erase(client);
        if (large && --writer->largeOpen == 0) {
#ifdef __GLIBC__
            // Trimming takes every arena's lock in turn for as long as it
            // walks its free pages (a hundred milliseconds after a few large
            // replies), and the pages given back are faulted in again by the
            // next large request: so not while large requests follow one
            // another, but once they stop.
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
#endif
        }
    }
}

GetSet::~GetSet()
{
    {
        std::lock_guard<std::mutex> lock(_writer->mutex);
        _writer->stopping = true;
    }
    _writer->wake.notify_one();
    if (_writer->thread.joinable() && _writer->thread.get_id() != std::this_thread::get_id())
        _writer->thread.join();
    else if (_writer->thread.joinable())
        _writer->thread.detach();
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

void GetSet::ForgetDeadline(const AskPtr& ask)
{
    // The latest deadline is most often the request that just ended (one
    // at a time from a client); the others wait for their time. A deadline
    // kept would keep the ended request's block for the whole answer time.
    std::lock_guard<std::mutex> lock(_watchMutex);
    // Compared by owner: no request is taken hold of (and let go) here.
    if (!_deadlines.empty()) {
        const std::weak_ptr<Ask>& latest = _deadlines.back().ask;
        if (!latest.owner_before(ask) && !ask.owner_before(latest))
            _deadlines.pop_back();
    }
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
            // Held by its wait alone, so that it goes with the loop's
            // handlers, never after the loop, whichever thread the handler
            // goes on.
            std::shared_ptr<boost::asio::steady_timer> timer = _watchTimer.lock();
            if (!timer) {
                timer = std::make_shared<boost::asio::steady_timer>(io);
                _watchTimer = timer;
            }
            // Arming anew ends the wait before, whose handler then does
            // nothing.
            timer->expires_at(_watchAt);
            std::weak_ptr<GetSet> weak = weak_from_this();
            timer->async_wait([weak, timer, io = &io](const boost::system::error_code& error) {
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
