#pragma once

#include "messages/MessageForwardInfo.h"
#include "messages/QuintrelLoggable.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "services/IServiceEngine.h"
#include "messages/ISignalObserver.h"
#include "services/ISubscriptionService.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Quintrel {

class IServiceEngine;
class IStorage;
class Message;
class MultiSetGetWorker;
class ObjectParamContainer;
class SubscribePollWorker;
class TcpSocket;
struct ConnectionResult;

// Device side of the subscription words. Keeps, per parameter path and
// value format, the connections that subscribed it; every change the store
// reports becomes one "publish" per subscribed connection, holding all the
// formats that connection asked for. Also serves named polled subscriptions
// ("subscribepoll", "poll", "unsubscribepoll") and the device's log rows
// ("sublog", "log", "unsublog"), and drops everything a connection held
// when it closes.
//
// The tables belong to the engine's loop thread: requests and connection
// events arrive there, and store changes or log rows reported on any other
// thread are posted to it.
class QNTL_API SubscriptionService : public IServiceBaseImpl<ISubscriptionService>,
                                     public IGiveMessageMapToMessageReceiver,
                                     public ISignalObserver<ConnectionResult>,
                                     public ISignalObserver<MessageSignalData>,
                                     public QuintrelLoggable {
public:
    // Neither pointer is owned; the store may be null (rows received are
    // then only acknowledged).
    SubscriptionService(IServiceEngine* engine, IStorage* storage);
    // The same, owning the engine's face.
    SubscriptionService(std::unique_ptr<IServiceEngine> engine, IStorage* storage);
    ~SubscriptionService() override;

    // --- controller-side senders
    void SendSubscribe(Socket* socket, const char* path, const char* format) override;
    void SendUnsubscribe(Socket* socket, const char* path) override;
    void SendSubscribeObjects(Socket* socket, ObjectParamContainer& targets, const MessageForwardInfo& route) override;
    void SendUnsubscribeObjects(Socket* socket, ObjectParamContainer& targets,
                                const MessageForwardInfo& route) override;
    void SendSubscribePoll(Socket* socket, const char* name, const std::vector<std::string>& paths,
                           const MessageForwardInfo& route, const char* format) override;
    void SendUnsubscribePoll(Socket* socket, const MessageForwardInfo& route, const char* name) override;
    void SendPoll(Socket* socket, const char* name, const MessageForwardInfo& route) override;
    void SendListPublishers(Socket* socket, const MessageForwardInfo& route) override;
    void SendLogRow(Socket* socket, const LOGROW& row, const MessageForwardInfo& route) override;
    void SendSubLog(Socket* socket, int64_t mark, int priority, const MessageForwardInfo& route) override;
    void SendUnsubLog(Socket* socket, const MessageForwardInfo& route) override;

    // --- device-side pushes
    void BroadcastLogRowJson(const std::string& json) override;
    void BroadcastLogRow(const LOGROW& row) override;
    void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag) override;
    void ValueChanged(const char* path, const char* format, const char* value, bool flag) override;
    void OnConnectionClosed(Socket* socket) override;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override { GiveEntriesTo(receiver); }
    void OnSignal(ConnectionResult& result) override;
    void OnSignal(MessageSignalData& data) override;

    // --- what the tables hold (diagnostics and tests)
    // (path, format, connection) records of the push subscriptions.
    std::size_t SubscriptionCount() const { return _records.load(std::memory_order_relaxed); }
    bool IsSubscribed(const std::string& path, const std::string& format, const Socket* socket) const;
    std::size_t PollCount(const Socket* socket) const;
    bool HasLogSubscription(const Socket* socket) const;

private:
    // Where a push goes: the connection a request came on. A TCP connection
    // is held weakly, so that a write posted after it closed is dropped.
    struct Peer {
        Socket* socket = nullptr;
        std::weak_ptr<TcpSocket> connection;
        bool tracked = false;  // a connection handle was given
        bool reliable = false; // TCP; without a handle the bare socket is used
    };
    struct Subscriber {
        Peer peer;
        MessageForwardInfo route;
    };
    struct PollRecord {
        std::vector<std::string> paths;
        MessageForwardInfo route;
        std::string format;
    };
    struct LogSubscription {
        Peer peer;
        uint32_t threshold = 0;
        int64_t mark = 0;
        MessageForwardInfo route;
    };
    using Connections = std::map<const Socket*, Subscriber>;
    using Formats = std::map<std::string, Connections>;
    using Table = std::map<std::string, Formats>;

    static Peer PeerOf(const MessageSignalData& data);
    bool OnLoopThread() const;
    void NoteLoopThread() { _loopThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    // Runs the job now on the loop's thread, or posts it there.
    void RunOnLoop(std::function<void()> job);
    void Reply(const MessageSignalData& data, Message& reply);
    // Hands a built "publish" line to the loop for writing after the work
    // in hand; lines of one burst share one posted job. The key names the
    // path and formats, so that the connection's queue keeps only the
    // newest unsent line of them.
    void PostPublishLine(const Peer& peer, const std::string& line, const std::string& key);
    void WritePendingPublishes();

    void HandleSubscribe(MessageSignalData& data, const MultiSetGetWorker& request);
    void HandleUnsubscribe(MessageSignalData& data, const MultiSetGetWorker& request);
    void HandleListPublishers(MessageSignalData& data);
    void HandleSubscribePoll(MessageSignalData& data, const SubscribePollWorker& request);
    void HandlePoll(MessageSignalData& data, const SubscribePollWorker& request);
    void HandleUnsubscribePoll(MessageSignalData& data, const Message& request);
    void HandleLog(MessageSignalData& data, const Message& request);
    void HandleSubLog(MessageSignalData& data, const Message& request);
    void HandleUnsubLog(MessageSignalData& data, const Message& request);

    void CheckSubscribable(ObjectParamContainer& tree);
    // True when the path, or the parameter whose attribute it names, may be
    // written but not read; such a value is never subscribed or published.
    bool IsWriteOnly(const std::string& path);
    void Publish(const std::string& path, const std::string& value, const std::string& type, bool flag);
    // The subscriptions a change of path reaches: its own, or, for an
    // attribute (".flags" and its elements too), those of the parameter it
    // belongs to; the table's end when none.
    Table::const_iterator SubscriptionsOf(const std::string& path) const;
    // Every format one connection subscribed, ascending, each with its
    // subscriber; the routing information of the last serves the line.
    using FormatsOfConnection = std::vector<std::pair<const std::string*, const Subscriber*>>;
    void PublishTo(const FormatsOfConnection& formats, const std::string& path, const std::string& value,
                   const std::string& type, bool flag);
    void AddRecord(const std::string& path, const std::string& format, const Subscriber& subscriber);
    void RemoveRecord(const std::string& path, const std::string& format, const Socket* socket);
    void RemoveSubscriptions(const Socket* socket);
    void ReplayLog(const LogSubscription& subscriber);
    void SendRowTo(const LogSubscription& subscriber, const LOGROW& row);

    std::unique_ptr<IServiceEngine> _ownedEngine; // first: the last to go
    IStorage* _storage;
    IServiceEngine* _engine;
    boost::signals2::connection _connectionResultConnection;
    Table _table;
    std::map<const Socket*, std::map<std::string, PollRecord>> _polls;
    std::map<const Socket*, LogSubscription> _logSubscribers;
    // Read on the store's thread before anything else: no subscription, no work.
    std::atomic<std::size_t> _records{0};
    std::atomic<std::size_t> _logSubscriberCount{0};
    std::atomic<std::thread::id> _loopThread{};
    // Jobs posted to the loop check it before they touch the service.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);

    // Publish lines built but not yet handed to their connections (touched
    // on the loop's thread only), and the buffers a change writes into.
    struct PendingPublish {
        Peer peer;
        std::string line;
        std::string key;
    };
    std::vector<PendingPublish> _pendingPublishes;
    std::vector<PendingPublish> _writingPublishes;
    std::string _publishLine;
    std::string _publishKey;
    std::vector<std::string> _publishTexts;

    ObservableSignal<MessageSignalData> _subscribeSignal;
    boost::signals2::connection _subscribeConnection;
    ObservableSignal<MessageSignalData> _unsubscribeSignal;
    boost::signals2::connection _unsubscribeConnection;
    ObservableSignal<MessageSignalData> _subscribePollSignal;
    boost::signals2::connection _subscribePollConnection;
    ObservableSignal<MessageSignalData> _unsubscribePollSignal;
    boost::signals2::connection _unsubscribePollConnection;
    ObservableSignal<MessageSignalData> _pollSignal;
    boost::signals2::connection _pollConnection;
    ObservableSignal<MessageSignalData> _publishSignal;
    boost::signals2::connection _publishConnection;
    ObservableSignal<MessageSignalData> _logSignal;
    boost::signals2::connection _logConnection;
    ObservableSignal<MessageSignalData> _subLogSignal;
    boost::signals2::connection _subLogConnection;
    ObservableSignal<MessageSignalData> _unsubLogSignal;
    boost::signals2::connection _unsubLogConnection;
};

} // namespace Quintrel
