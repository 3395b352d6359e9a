#include "services/SubscriptionService.h"

#include "discovery/IStorage.h"
#include "messages/AsciiCase.h"
#include "messages/ContainerFormatValue.h"
#include "messages/JsonFormat.h"
#include "messages/JsonMembers.h"
#include "messages/LOGROW.h"
#include "messages/ListPublishers.h"
#include "messages/LogRow.h"
#include "messages/MultiPublishValue.h"
#include "messages/ObjectParamContainer.h"
#include "messages/PollSubscription.h"
#include "messages/SubLog.h"
#include "messages/Subscribe.h"
#include "messages/SubscribePoll.h"
#include "messages/UnsubLog.h"
#include "messages/Unsubscribe.h"
#include "messages/UnsubscribePoll.h"
#include "services/FolderLookup.h"
#include "services/IServiceEngine.h"
#include "messages/NumberText.h"
#include "transport/ConnectionResult.h"
#include "transport/TcpSocket.h"

#include <exception>
#include <utility>

namespace Quintrel {

namespace {

bool StartsWithDot(const std::string& text)
{
    return !text.empty() && text[0] == '.';
}

// Splits at the last "/": "/a/b" gives "/a" and "b"; "/a" gives "" and "a".
void SplitLast(const std::string& path, std::string& parent, std::string& last)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        parent.clear();
        last = path;
        return;
    }
    parent = path.substr(0, slash);
    last = path.substr(slash + 1);
}

std::string JoinPath(const std::string& objectPath, const std::string& name)
{
    std::string path = objectPath;
    if (!name.empty()) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
    }
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The text a subscriber receives for a value: scalars by the number-to-text
// rules, lists and objects as compact JSON.
std::string ValueText(const Json::Value& value)
{
    std::string text;
    if (!JsonFormat::ScalarToText(value, text))
        text = JsonFormat::Write(value);
    return text;
}

// A decimal integer of at most nine digits, without a leading zero or "-0":
// it reads back through a double as the very same integer and text.
bool IsShortInteger(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 9 || (text.front() == '0' && (text.size() > 1 || negative)))
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Whether the text a change carries (the stored value's text) is what a
// read of the parameter in the format would give, so that it needs no read:
// a text parameter read as "string" or "variant" gets its stored text back,
// a number read as "string" the text form of the stored number, and a short
// integer read as "variant" or "number" itself. Attributes, list entries,
// "norm", enumerations and values that are lists or objects are read again.
bool CarriedTextServes(const std::string& path, const std::string& type, const std::string& text,
                       const std::string& format)
{
    if (path.find("/.") != std::string::npos || (!text.empty() && (text.front() == '[' || text.front() == '{')))
        return false;
    if (type == "string" || type == "dstring")
        return format == "string" || format == "variant";
    if (type == "float" || type == "integer")
        return format == "string" || ((format == "variant" || format == "number") && IsShortInteger(text));
    return false;
}

std::string TargetText(const Json::Value& target)
{
    return ValueText(target);
}

} // namespace

SubscriptionService::SubscriptionService(IServiceEngine* engine, IStorage* storage)
    : _storage(storage), _engine(engine)
{
    SetLogModuleName("SUBS");
    AddOwnedWords(WordOwner::Subscriptions,
                  {
                      {"subscribe", _subscribeSignal},
                      {"unsubscribe", _unsubscribeSignal},
                      {"subscribepoll", _subscribePollSignal},
                      {"unsubscribepoll", _unsubscribePollSignal},
                      {"poll", _pollSignal},
                      {"publish", _publishSignal},
                      {"log", _logSignal},
                      {"sublog", _subLogSignal},
                      {"unsublog", _unsubLogSignal}
                  });
    if (_engine)
        _connectionResultConnection =
            _engine->ConnectionResults().connect([this](ConnectionResult& result) { OnSignal(result); });
    auto* self = static_cast<ISignalObserver<MessageSignalData>*>(this);
    _subscribeConnection = _subscribeSignal.AddObserver(self);
    _unsubscribeConnection = _unsubscribeSignal.AddObserver(self);
    _subscribePollConnection = _subscribePollSignal.AddObserver(self);
    _unsubscribePollConnection = _unsubscribePollSignal.AddObserver(self);
    _pollConnection = _pollSignal.AddObserver(self);
    _publishConnection = _publishSignal.AddObserver(self);
    _logConnection = _logSignal.AddObserver(self);
    _subLogConnection = _subLogSignal.AddObserver(self);
    _unsubLogConnection = _unsubLogSignal.AddObserver(self);
    if (_storage)
        _storage->SetStorageEventHandler(this);
}

SubscriptionService::SubscriptionService(std::unique_ptr<IServiceEngine> engine, IStorage* storage)
    : SubscriptionService(engine.get(), storage)
{
    _ownedEngine = std::move(engine);
}

SubscriptionService::~SubscriptionService()
{
    _alive.reset();
    _connectionResultConnection.disconnect();
    _subscribeSignal.RemoveObserver(_subscribeConnection);
    _unsubscribeSignal.RemoveObserver(_unsubscribeConnection);
    _subscribePollSignal.RemoveObserver(_subscribePollConnection);
    _unsubscribePollSignal.RemoveObserver(_unsubscribePollConnection);
    _pollSignal.RemoveObserver(_pollConnection);
    _publishSignal.RemoveObserver(_publishConnection);
    _logSignal.RemoveObserver(_logConnection);
    _subLogSignal.RemoveObserver(_subLogConnection);
    _unsubLogSignal.RemoveObserver(_unsubLogConnection);
    _table.clear();
    _polls.clear();
    _logSubscribers.clear();
}

// ---------------------------------------------------------------- threads and sending

bool SubscriptionService::OnLoopThread() const
{
    const std::thread::id loop = _loopThread.load(std::memory_order_relaxed);
    return loop == std::thread::id() || loop == std::this_thread::get_id();
}

void SubscriptionService::RunOnLoop(std::function<void()> job)
{
    if (OnLoopThread() || !_engine) {
        job();
        return;
    }
    std::weak_ptr<int> alive = _alive;
    _engine->Post([alive, job = std::move(job)] {
        if (alive.lock())
            job();
    });
}

SubscriptionService::Peer SubscriptionService::PeerOf(const MessageSignalData& data)
{
    Peer peer;
    peer.socket = static_cast<Socket*>(data.Source());
    peer.reliable = data.IsReliableTransport();
    if (auto connection = data.ConnHandle()) {
        peer.connection = connection;
        peer.tracked = true;
    }
    return peer;
}

void SubscriptionService::Reply(const MessageSignalData& data, Message& reply)
{
    reply.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
    if (_engine)
        _engine->SendMessage(static_cast<Socket*>(data.Source()), &reply, false);
}

// ---------------------------------------------------------------- controller-side senders

void SubscriptionService::SendSubscribe(Socket* socket, const char* path, const char* format)
{
    if (path == nullptr || !_engine)
        return;
    Subscribe request;
    request.AddValue(path, nullptr, (format != nullptr && *format != '\0') ? format : nullptr, "string", nullptr,
                     false);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendUnsubscribe(Socket* socket, const char* path)
{
    if (!_engine)
        return;
    Unsubscribe request;
    if (path != nullptr)
        request.AddValue(path, nullptr, nullptr, "string", nullptr, false);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendSubscribeObjects(Socket* socket, ObjectParamContainer& targets,
                                               const MessageForwardInfo& route)
{
    if (!_engine)
        return;
    Subscribe request;
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, request, targets);
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendUnsubscribeObjects(Socket* socket, ObjectParamContainer& targets,
                                                 const MessageForwardInfo& route)
{
    if (!_engine)
        return;
    Unsubscribe request;
    FolderLookup().ProcessObjectsIntoWorkerMessage(false, request, targets);
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendSubscribePoll(Socket* socket, const char* name, const std::vector<std::string>& paths,
                                            const MessageForwardInfo& route, const char* format)
{
    if (name == nullptr || !_engine)
        return;
    SubscribePoll request;
    request.SetParameter("name", name);
    if (format != nullptr)
        request.SetParameter("format", format);
    request.AddPaths(paths);
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendUnsubscribePoll(Socket* socket, const MessageForwardInfo& route, const char* name)
{
    if (!_engine)
        return;
    UnsubscribePoll request;
    if (name != nullptr)
        request.SetParameter("name", name);
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendPoll(Socket* socket, const char* name, const MessageForwardInfo& route)
{
    if (name == nullptr || !_engine)
        return;
    PollSubscription request;
    request.SetParameter("name", name);
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendListPublishers(Socket* socket, const MessageForwardInfo& route)
{
    if (!_engine)
        return;
    ListPublishers request;
    request.SetParameter("command", "publishers");
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendLogRow(Socket* socket, const LOGROW& row, const MessageForwardInfo& route)
{
    if (!_engine)
        return;
    LogRow request;
    request.SetParameter("seqno", std::to_string(row.seqno).c_str());
    request.SetParameter("time", std::to_string(static_cast<int64_t>(row.time)).c_str());
    request.SetParameter("priority", std::to_string(row.priority).c_str());
    request.SetParameter("category", row.category.c_str());
    request.SetParameter("event", row.event.c_str());
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendSubLog(Socket* socket, int64_t mark, int priority, const MessageForwardInfo& route)
{
    if (!_engine)
        return;
    SubLog request;
    request.SetParameter("mark", std::to_string(mark).c_str());
    request.SetParameter("priority", std::to_string(priority).c_str());
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

void SubscriptionService::SendUnsubLog(Socket* socket, const MessageForwardInfo& route)
{
    if (!_engine)
        return;
    UnsubLog request;
    request.SetMessageForwardInfo(route);
    _engine->SendMessage(socket, &request, true);
}

// ---------------------------------------------------------------- dispatch

void SubscriptionService::OnSignal(ConnectionResult& result)
{
    NoteLoopThread();
    if (!result.connected)
        OnConnectionClosed(result.source);
}

void SubscriptionService::OnSignal(MessageSignalData& data)
{
    NoteLoopThread();
    Message* message = data.Command();
    if (message == nullptr || message->GetIsReply())
        return;
    const std::string word = message->CommandName();
    try {
        if (EqualsIgnoreAsciiCase(word, "publish")) {
            MultiPublishValue reply(true);
            Reply(data, reply);
        } else if (EqualsIgnoreAsciiCase(word, "subscribe") || EqualsIgnoreAsciiCase(word, "unsubscribe")) {
            const auto* request = dynamic_cast<const MultiSetGetWorker*>(message);
            if (request == nullptr)
                return;
            if (EqualsIgnoreAsciiCase(word, "subscribe"))
                HandleSubscribe(data, *request);
            else
                HandleUnsubscribe(data, *request);
        } else if (EqualsIgnoreAsciiCase(word, "subscribepoll") || EqualsIgnoreAsciiCase(word, "poll")) {
            const auto* request = dynamic_cast<const SubscribePollWorker*>(message);
            if (request == nullptr)
                return;
            if (EqualsIgnoreAsciiCase(word, "poll"))
                HandlePoll(data, *request);
            else
                HandleSubscribePoll(data, *request);
        } else if (EqualsIgnoreAsciiCase(word, "unsubscribepoll")) {
            HandleUnsubscribePoll(data, *message);
        } else if (EqualsIgnoreAsciiCase(word, "list")) {
            const char* option = message->GetParameter("command");
            if (option != nullptr && std::string(option) == "publishers")
                HandleListPublishers(data);
        } else if (EqualsIgnoreAsciiCase(word, "log")) {
            HandleLog(data, *message);
        } else if (EqualsIgnoreAsciiCase(word, "sublog")) {
            HandleSubLog(data, *message);
        } else if (EqualsIgnoreAsciiCase(word, "unsublog")) {
            HandleUnsubLog(data, *message);
        }
    } catch (const std::exception& e) {
        // A store that throws costs this request its answer, not the loop.
        LogError(*this, "QN6513E " + word + " handling error", e.what());
    }
}

// ---------------------------------------------------------------- subscribe and unsubscribe

bool SubscriptionService::IsWriteOnly(const std::string& path)
{
    if (_storage == nullptr)
        return false;
    // The parameter is the part before the first attribute element.
    std::string parameter = path;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start && path[start] == '.') {
            parameter = path.substr(0, start > 0 ? start - 1 : 0);
            break;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parameter.empty())
        return false;
    return _storage->VerifyPath(parameter.c_str(), "variant") == IStorage::PATH_WRITEONLY;
}

void SubscriptionService::CheckSubscribable(ObjectParamContainer& tree)
{
    for (const std::string& objectPath : tree.GetContainerNames()) {
        auto* containers = tree.GetContainers(objectPath);
        if (containers == nullptr)
            continue;
        bool namedAsObject = false;
        for (const ContainerFormatValue& c : *containers)
            namedAsObject = namedAsObject || c.IsObject();

        ContainerFormatValue extra;
        bool hasExtra = false;
        if (namedAsObject) {
            Json::Value attributes;
            if (_storage->GetAttributesForPath(objectPath.c_str(), attributes) && attributes.isObject()) {
                const Json::Value* dynamic = FindJsonMember(attributes, ".dynamic");
                if (dynamic != nullptr && dynamic->isBool() && dynamic->asBool()) {
                    for (const std::string& name : attributes.getMemberNames()) {
                        if (!StartsWithDot(name))
                            continue;
                        extra.AddContainer(name, attributes[name], "variant", false, false);
                        hasExtra = true;
                    }
                }
            }
        }

        for (ContainerFormatValue& c : *containers) {
            for (const std::string& name : c.GetContainerNames()) {
                const std::string fullPath = JoinPath(objectPath, name);
                auto* pairs = c.GetContainer(name);
                if (pairs == nullptr)
                    continue;
                for (FormatValuePair& pair : *pairs) {
                    if (!pair.error.empty())
                        continue;
                    const IStorage::STATUS status = _storage->VerifyPath(fullPath.c_str(), pair.format.c_str());
                    switch (status) {
                    case IStorage::PATH_READONLY:
                    case IStorage::PATH_READWRITE:
                        break;
                    case IStorage::PATH_WRITEONLY:
                        // Never subscribed, however it was named: a publish
                        // would hand out what a read refuses.
                        pair.error = _storage->GetStatusString(status);
                        break;
                    case IStorage::PATH_LOCKED:
                    case IStorage::PATH_CONSTANT:
                    case IStorage::PATH_NO_SUBSCRIBE:
                        if (c.IsObject())
                            pair.error = _storage->GetStatusString(status);
                        break;
                    default:
                        pair.error = _storage->GetStatusString(status);
                        break;
                    }
                    if (pair.error.empty() && IsWriteOnly(fullPath))
                        pair.error = _storage->GetStatusString(IStorage::PATH_WRITEONLY);
                }
            }
        }
        if (hasExtra)
            containers->push_back(std::move(extra));
    }
}

void SubscriptionService::AddRecord(const std::string& path, const std::string& format, const Subscriber& subscriber)
{
    Connections& connections = _table[path][format];
    const auto [it, added] = connections.insert_or_assign(subscriber.peer.socket, subscriber);
    (void)it;
    if (added)
        _records.fetch_add(1, std::memory_order_relaxed);
}

void SubscriptionService::RemoveRecord(const std::string& path, const std::string& format, const Socket* socket)
{
    const auto pathIt = _table.find(path);
    if (pathIt == _table.end())
        return;
    Formats& formats = pathIt->second;
    auto visit = [&](Formats::iterator formatIt) {
        if (formatIt->second.erase(socket) > 0)
            _records.fetch_sub(1, std::memory_order_relaxed);
        return formatIt->second.empty() ? formats.erase(formatIt) : std::next(formatIt);
    };
    if (format.empty()) {
        for (auto formatIt = formats.begin(); formatIt != formats.end();)
            formatIt = visit(formatIt);
    } else if (const auto formatIt = formats.find(format); formatIt != formats.end()) {
        visit(formatIt);
    }
    if (formats.empty())
        _table.erase(pathIt);
}

void SubscriptionService::RemoveSubscriptions(const Socket* socket)
{
    for (auto pathIt = _table.begin(); pathIt != _table.end();) {
        Formats& formats = pathIt->second;
        for (auto formatIt = formats.begin(); formatIt != formats.end();) {
            if (formatIt->second.erase(socket) > 0)
                _records.fetch_sub(1, std::memory_order_relaxed);
            formatIt = formatIt->second.empty() ? formats.erase(formatIt) : std::next(formatIt);
        }
        pathIt = formats.empty() ? _table.erase(pathIt) : std::next(pathIt);
    }
}

void SubscriptionService::HandleSubscribe(MessageSignalData& data, const MultiSetGetWorker& request)
{
    const FolderLookup lookup;
    ObjectParamContainer tree;
    lookup.BuildObjects(request.GetValues(), tree, false);
    if (_storage != nullptr) {
        _storage->GetObjectsParameters(tree, true);
        CheckSubscribable(tree);
    }
    Subscribe reply;
    lookup.ProcessObjectsIntoWorkerMessage(false, reply, tree);

    if (_storage != nullptr) {
        Subscriber subscriber{PeerOf(data), request.GetMessageForwardInfo()};
        const Json::Value list = tree.ToJson();
        for (const Json::Value& element : list) {
            if (element.isMember("error") || !element["path"].isString())
                continue;
            std::string path = element["path"].asString();
            if (LogLevel() >= 7)
                LogDebug(*this, "QN6500I AddSubscriptionPrepareReply path", path);
            if (!path.empty() && path[0] != '/') {
                path.insert(path.begin(), '/');
                if (LogLevel() >= 7)
                    LogDebug(*this, "QN6501I Path prepended", path);
            }
            const std::string format = element["format"].isString() ? element["format"].asString() : "variant";
            AddRecord(path, format, subscriber);
            if (const auto connection = data.ConnHandle())
                connection->HoldOpen();
        }
    }
    Reply(data, reply);
}

void SubscriptionService::HandleUnsubscribe(MessageSignalData& data, const MultiSetGetWorker& request)
{
    const FolderLookup lookup;
    ObjectParamContainer tree;
    lookup.BuildObjects(request.GetValues(), tree, false);
    if (_storage != nullptr)
        _storage->GetObjectsParameters(tree, true);
    Unsubscribe reply;
    lookup.ProcessObjectsIntoWorkerMessage(false, reply, tree);

    const Json::Value list = tree.ToJson();
    const auto* socket = static_cast<const Socket*>(data.Source());
    if (list.empty()) {
        OnConnectionClosed(static_cast<Socket*>(data.Source()));
    } else {
        for (const Json::Value& element : list) {
            if (element.isMember("error") || !element["path"].isString())
                continue;
            const std::string format = element["format"].isString() ? element["format"].asString() : "";
            RemoveRecord(element["path"].asString(), format, socket);
        }
    }
    Reply(data, reply);
}

void SubscriptionService::HandleListPublishers(MessageSignalData& data)
{
    ListPublishers reply;
    reply.SetParameter("command", "publishers");
    for (const auto& [path, formats] : _table)
        for (const auto& [format, connections] : formats)
            reply.AddPublisher(path.c_str(), format.c_str());
    Reply(data, reply);
}

bool SubscriptionService::IsSubscribed(const std::string& path, const std::string& format,
                                       const Socket* socket) const
{
    const auto pathIt = _table.find(path);
    if (pathIt == _table.end())
        return false;
    const auto formatIt = pathIt->second.find(format);
    return formatIt != pathIt->second.end() && formatIt->second.count(socket) > 0;
}

void SubscriptionService::OnConnectionClosed(Socket* socket)
{
    RemoveSubscriptions(socket);
    _polls.erase(socket);
    if (_logSubscribers.erase(socket) > 0)
        _logSubscriberCount.fetch_sub(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- publishing

void SubscriptionService::ValueChanged(const char* path, const char* format, const char* value, bool flag)
{
    if (LogLevel() >= 7)
        LogDebug(*this, std::string("QN6507I ValueChanged path (") + (path ? path : "") + ") value",
                 value ? value : "");
    ValueChanged(path, format, value, "string", flag);
}

void SubscriptionService::ValueChanged(const char* path, const char*, const char* value, const char* type, bool flag)
{
    // The common case, a change nobody subscribed to, costs one load.
    if (_records.load(std::memory_order_relaxed) == 0 || path == nullptr)
        return;
    std::string changed = path;
    std::string text = value != nullptr ? value : "";
    std::string typeText = type != nullptr ? type : "string";
    if (OnLoopThread()) {
        Publish(changed, text, typeText, flag);
        return;
    }
    RunOnLoop([this, changed = std::move(changed), text = std::move(text), typeText = std::move(typeText), flag] {
        Publish(changed, text, typeText, flag);
    });
}

void SubscriptionService::Publish(const std::string& path, const std::string& value, const std::string& type,
                                  bool flag)
{
    if (_table.empty() || _storage == nullptr)
        return;
    if (LogLevel() >= 7)
        LogDebug(*this, "QN6508I ValueChanged path (" + path + ") value", value);
    const auto entry = SubscriptionsOf(path);
    if (entry == _table.end())
        return;
    // A write-only parameter's own value is refused by the store's read
    // below; its attributes and list elements are not, so those are checked
    // against the parameter they belong to.
    if (path.find("/.") != std::string::npos && IsWriteOnly(path))
        return;
    std::map<const Socket*, FormatsOfConnection> byConnection;
    for (const auto& [format, connections] : entry->second)
        for (const auto& [socket, subscriber] : connections)
            byConnection[socket].emplace_back(&format, &subscriber);
    for (const auto& [socket, formats] : byConnection)
        PublishTo(formats, path, value, type, flag);
}

SubscriptionService::Table::const_iterator SubscriptionService::SubscriptionsOf(const std::string& path) const
{
    if (const auto entry = _table.find(path); entry != _table.end())
        return entry;
    std::string parent;
    std::string attribute;
    SplitLast(path, parent, attribute);
    if (LogLevel() >= 7)
        LogDebug(*this, "QN6509I ValueChanged attributePath (" + attribute + ") parentPath", parent);
    std::string grandParent;
    std::string parentLast;
    SplitLast(parent, grandParent, parentLast);
    if (!StartsWithDot(attribute) && StartsWithDot(parentLast)) {
        attribute = parentLast;
        parent = grandParent;
        if (LogLevel() >= 7)
            LogDebug(*this, "QN6510I ValueChanged attributePath .flags array index (" + attribute + ") parentPath",
                     parent);
    }
    if (!StartsWithDot(attribute))
        return _table.end();
    return _table.find(parent);
}

void SubscriptionService::PublishTo(const FormatsOfConnection& formats, const std::string& path,
                                    const std::string& value, const std::string& type, bool flag)
{
    std::vector<MultiSetGetWorker::FormatText> values;
    const Subscriber* last = nullptr;
    if (_publishTexts.size() < formats.size())
        _publishTexts.resize(formats.size());
    _publishKey = path;
    for (const auto& [format, subscriber] : formats) {
        last = subscriber;
        std::string& text = _publishTexts[values.size()];
        if (CarriedTextServes(path, type, value, *format)) {
            text = value;
        } else {
            Json::Value current;
            IStorage::STATUS status = IStorage::INVALID_PATH;
            try {
                status = _storage->GetValueForPath(path.c_str(), format->c_str(), current);
            } catch (const std::exception&) {
                continue;
            }
            if (status != IStorage::PATH_OK)
                continue;
            text = ValueText(current);
        }
        if (LogLevel() >= 7)
            LogDebug(*this, "QN6511I ValueChanged publish values added");
        values.push_back({format, &text});
        _publishKey += '\n';
        _publishKey += *format;
    }
    if (last == nullptr)
        return;
    if (!MultiSetGetWorker::WriteValuesLine(_publishLine, last->route, "publish", path, values.data(), values.size(),
                                            type.c_str())) {
        MultiPublishValue message(flag);
        for (const auto& v : values)
            message.AddValue(path.c_str(), v.text->c_str(), v.format->c_str(), type.c_str(), nullptr, false);
        message.SetMessageForwardInfo(last->route);
        _publishLine = message.Build(true);
    }
    if (LogLevel() >= 7)
        LogDebug(*this, "QN6512I ValueChanged BuildAndSendMessageDelayed called");
    PostPublishLine(last->peer, _publishLine, _publishKey);
}

void SubscriptionService::PostPublishLine(const Peer& peer, const std::string& line, const std::string& key)
{
    if (!_engine)
        return;
    const bool first = _pendingPublishes.empty();
    _pendingPublishes.push_back(PendingPublish{peer, line, key});
    if (!first)
        return;
    std::weak_ptr<int> alive = _alive;
    _engine->Post([this, alive] {
        if (alive.lock())
            WritePendingPublishes();
    });
}

void SubscriptionService::WritePendingPublishes()
{
    // A write can run handlers that change the store again; what they
    // publish goes into the next burst.
    _writingPublishes.clear();
    _writingPublishes.swap(_pendingPublishes);
    for (const PendingPublish& pending : _writingPublishes) {
        const Peer& peer = pending.peer;
        if (peer.tracked) {
            const auto connection = peer.connection.lock();
            if (!connection || !connection->IsOpen())
                continue;
            _engine->SendRequestLine(connection.get(), pending.line, pending.key);
            continue;
        }
        // Without a connection handle the engine broadcasts by UDP; the bare
        // handle of a datagram socket is not needed for that.
        _engine->SendRequestLine(peer.reliable ? peer.socket : nullptr, pending.line, pending.key);
    }
    _writingPublishes.clear();
}

// ---------------------------------------------------------------- polled subscriptions

void SubscriptionService::HandleSubscribePoll(MessageSignalData& data, const SubscribePollWorker& request)
{
    SubscribePoll reply;
    const std::string name = request.GetParamValue("name");
    std::string format = request.GetParamValue("format");
    if (format.empty())
        format = "variant";
    std::vector<std::string> accepted;
    Json::Value targets(Json::arrayValue);
    if (_storage != nullptr) {
        for (const Json::Value& target : request.TargetPaths()) {
            const std::string path = TargetText(target);
            IStorage::STATUS status = _storage->VerifyPath(path.c_str(), format.c_str());
            if (status == IStorage::PATH_WRITEONLY || status == IStorage::INVALID_PATH ||
                status == IStorage::INVALID_FORMAT || status == IStorage::PATH_CONSTANT ||
                status == IStorage::INVALID_ACCESS)
                continue;
            if (IsWriteOnly(path))
                continue;
            if (status == IStorage::PATH_OK) {
                std::string parent;
                std::string last;
                SplitLast(path, parent, last);
                std::string access;
                if (!StartsWithDot(last) &&
                    _storage->GetValueForPath((path + "/.access").c_str(), format.c_str(), access) ==
                        IStorage::PATH_OK &&
                    (access == "c" || access == "wo"))
                    continue;
            }
            Json::Value value;
            status = _storage->GetValueForPath(path.c_str(), format.c_str(), value);
            Json::Value element(Json::objectValue);
            element["path"] = path;
            if (status != IStorage::PATH_OK) {
                element["error"] = _storage->GetStatusString(status);
                targets.append(std::move(element));
                continue;
            }
            element["value"] = value;
            targets.append(std::move(element));
            accepted.push_back(path);
        }
    }
    if (accepted.empty()) {
        reply.SetParameter("error", "No subscribable targets");
    } else {
        reply.SetParameter("name", name.c_str());
        reply.SetParameter("format", format.c_str());
        for (const Json::Value& element : targets)
            reply.AddTarget(element);
        _polls[static_cast<const Socket*>(data.Source())][name] =
            PollRecord{std::move(accepted), request.GetMessageForwardInfo(), format};
        if (const auto connection = data.ConnHandle())
            connection->HoldOpen();
    }
    Reply(data, reply);
}

void SubscriptionService::HandlePoll(MessageSignalData& data, const SubscribePollWorker& request)
{
    PollSubscription reply;
    const char* nameText = request.GetParameter("name");
    if (nameText == nullptr) {
        Reply(data, reply);
        return;
    }
    const std::string name = nameText;
    reply.SetParameter("name", name.c_str());
    const PollRecord* record = nullptr;
    if (const auto connection = _polls.find(static_cast<const Socket*>(data.Source())); connection != _polls.end())
        if (const auto it = connection->second.find(name); it != connection->second.end())
            record = &it->second;
    if (record == nullptr || record->format.empty() || record->paths.empty() || _storage == nullptr) {
        reply.SetParameter("error", "Polled Subscription Not Found");
        Reply(data, reply);
        return;
    }
    reply.SetParameter("format", record->format.c_str());
    Json::Value values(Json::arrayValue);
    for (const std::string& path : record->paths) {
        try {
            Json::Value value;
            const IStorage::STATUS status = _storage->GetValueForPath(path.c_str(), record->format.c_str(), value);
            if (status == IStorage::PATH_OK) {
                reply.AddPath(value);
                continue;
            }
            LogWarning(*this, "QN6502W Storage layer returned non-zero result from GetValueForPath path: (" + path +
                                  ") format: (" + record->format + ") value: (" + ValueText(value) +
                                  ") result: (" + std::to_string(status) + ")");
            reply.AddPath(Json::Value(""));
        } catch (const std::exception& e) {
            LogError(*this, "QN6503E GetValueForPath error", e.what());
        }
    }
    Reply(data, reply);
}

void SubscriptionService::HandleUnsubscribePoll(MessageSignalData& data, const Message& request)
{
    UnsubscribePoll reply;
    const auto* socket = static_cast<const Socket*>(data.Source());
    const auto connection = _polls.find(socket);
    if (connection == _polls.end()) {
        reply.SetParameter("error", "No polled subscription found");
    } else if (const char* name = request.GetParameter("name")) {
        if (connection->second.erase(name) == 0)
            reply.SetParameter("error", "Named polled subscription not found");
    } else {
        connection->second.clear();
    }
    if (connection != _polls.end() && connection->second.empty())
        _polls.erase(connection);
    Reply(data, reply);
}

std::size_t SubscriptionService::PollCount(const Socket* socket) const
{
    const auto it = _polls.find(socket);
    return it == _polls.end() ? 0 : it->second.size();
}

// ---------------------------------------------------------------- log rows

void SubscriptionService::HandleLog(MessageSignalData& data, const Message& request)
{
    LOGROW row;
    row.seqno = TextToUInt64(request.GetParamValue("seqno"));
    row.time = static_cast<uint64_t>(TextToInt64(request.GetParamValue("time")));
    row.priority = TextToUInt32(request.GetParamValue("priority"));
    row.category = request.GetParamValue("category");
    row.event = request.GetParamValue("event");
    if (_storage != nullptr) {
        try {
            if (!_storage->StoreEvent(row.to_json()))
                LogError(*this, "QN6504E StoreEvent() failed");
        } catch (const std::exception& e) {
            LogError(*this, "QN6505E StoreEvent error", e.what());
        }
    } else {
        LogError(*this, "QN6506E StoreEvent no storage");
    }
    LogRow reply;
    const char* seqno = request.GetParameter("seqno");
    reply.SetParameter("seqno", seqno != nullptr ? seqno : "0");
    Reply(data, reply);
}

void SubscriptionService::HandleSubLog(MessageSignalData& data, const Message& request)
{
    SubLog reply;
    const int64_t mark = TextToInt64(request.GetParamValue("mark"));
    const std::string priorityText = request.GetParamValue("priority");
    const uint32_t threshold = TextToUInt32(priorityText);
    // A negative priority must not pass as 0: it is as invalid as 5.
    const bool negative = priorityText.find_first_not_of(" \t") != std::string::npos &&
                          priorityText[priorityText.find_first_not_of(" \t")] == '-' &&
                          TextToInt64(priorityText) != 0;
    if (threshold > 4 || negative) {
        reply.SetParameter("error", "Invalid priority");
        Reply(data, reply);
        return;
    }
    const auto* socket = static_cast<const Socket*>(data.Source());
    LogSubscription subscription{PeerOf(data), threshold, mark, request.GetMessageForwardInfo()};
    const auto [it, added] = _logSubscribers.insert_or_assign(socket, subscription);
    (void)it;
    if (added)
        _logSubscriberCount.fetch_add(1, std::memory_order_relaxed);
    if (const auto connection = data.ConnHandle())
        connection->HoldOpen();
    Reply(data, reply);
    ReplayLog(subscription);
}

void SubscriptionService::HandleUnsubLog(MessageSignalData& data, const Message&)
{
    if (_logSubscribers.erase(static_cast<const Socket*>(data.Source())) > 0)
        _logSubscriberCount.fetch_sub(1, std::memory_order_relaxed);
    UnsubLog reply;
    Reply(data, reply);
}

bool SubscriptionService::HasLogSubscription(const Socket* socket) const
{
    return _logSubscribers.count(socket) > 0;
}

void SubscriptionService::SendRowTo(const LogSubscription& subscriber, const LOGROW& row)
{
    if (row.priority < subscriber.threshold || !_engine)
        return;
    const Peer& peer = subscriber.peer;
    if (peer.tracked) {
        const auto connection = peer.connection.lock();
        if (connection && connection->IsOpen())
            SendLogRow(connection.get(), row, subscriber.route);
        return;
    }
    SendLogRow(peer.reliable ? peer.socket : nullptr, row, subscriber.route);
}

void SubscriptionService::ReplayLog(const LogSubscription& subscriber)
{
    if (subscriber.mark == 0 || _storage == nullptr)
        return;
    std::vector<std::string> rows;
    try {
        _storage->RetrieveEvents(subscriber.mark, subscriber.threshold, rows);
    } catch (const std::exception& e) {
        LogError(*this, "QN6505E StoreEvent error", e.what());
        return;
    }
    std::size_t first = 0;
    if (subscriber.mark < 0) {
        const uint64_t count = subscriber.mark == INT64_MIN ? UINT64_MAX : static_cast<uint64_t>(-subscriber.mark);
        first = count >= rows.size() ? 0 : rows.size() - static_cast<std::size_t>(count);
    }
    // The stored rows go to the connection that asked for them; the other
    // log subscribers have had them already.
    for (std::size_t i = first; i < rows.size(); ++i) {
        LOGROW row;
        if (!row.from_json(rows[i]))
            continue;
        if (subscriber.mark > 0 && row.seqno < static_cast<uint64_t>(subscriber.mark))
            continue;
        SendRowTo(subscriber, row);
    }
}

void SubscriptionService::BroadcastLogRowJson(const std::string& json)
{
    LOGROW row;
    if (!row.from_json(json))
        return;
    BroadcastLogRow(row);
}

void SubscriptionService::BroadcastLogRow(const LOGROW& row)
{
    if (_logSubscriberCount.load(std::memory_order_relaxed) == 0)
        return;
    if (!OnLoopThread()) {
        RunOnLoop([this, row] { BroadcastLogRow(row); });
        return;
    }
    for (const auto& [socket, subscriber] : _logSubscribers)
        SendRowTo(subscriber, row);
}

} // namespace Quintrel
