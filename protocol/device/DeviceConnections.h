#pragma once

#include "messages/QntlExport.h"
#include "transport/TcpSocket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace Quintrel {

class Socket;

// The connections one device handle holds, their marks, the choice of the
// connection a request, a subscription or a file transfer goes on, and the
// reply time-outs over them. It starts nothing and talks to no peer: a
// choice says when the handle should open one more connection or try its
// proxy, and the handle does so.
//
// The subscription mark is kept by identity: it names the connection the
// device sends its updates on and stays while the connection is held, so
// that later subscriptions go where the first ones went. The transfer mark
// is the connection's own (the file transfer service sets it while a
// transfer runs on it): requests, discos and further transfers keep off
// such a connection while it lasts.
//
// Thread contract: any thread may call any member. One mutex guards the
// list and the marks; it is held only inside a member and never while a
// connection is closed or written, so it nests under any lock of the
// caller. Connections come out as shared pointers: one stays usable after
// another thread removed it.
class QNTL_API DeviceConnections {
public:
    // What a choice found. The connection may be empty (nothing fits).
    struct Choice {
        std::shared_ptr<TcpSocket> connection;
        // One more connection of the handle's own would serve better.
        bool askForAnother = false;
        // None of its own is free: a proxy's connection would do instead.
        bool tryProxy = false;
    };

    void Add(const std::shared_ptr<TcpSocket>& connection);
    // Forgets the connection and its marks. True when this removal left
    // the set empty (it held connections before).
    bool Remove(const std::shared_ptr<TcpSocket>& connection);
    // Forgets every connection and subscription mark and hands the
    // connections over, for the caller to close where they live.
    std::vector<std::shared_ptr<TcpSocket>> TakeAll();
    // Takes them all and closes them here.
    void CloseAll();

    bool Has(const Socket* socket) const;
    bool Empty() const;
    std::size_t Count() const;
    bool AnyOpen() const;
    bool AnySecure() const;
    std::vector<std::shared_ptr<TcpSocket>> All() const;
    // Those no file transfer runs on: where discos and proofs may go.
    std::vector<std::shared_ptr<TcpSocket>> NotTransferBusy() const;
    void SetQueueLimit(uint64_t lines);

    // Requests: the least loaded plain connection; else the subscription
    // connection (another is asked for when it is the only one); else a
    // transfer-busy one, with another asked for and the proxy worth a try
    // when there is none at all.
    Choice ForRequest() const;
    // Subscriptions: the marked connection; else the least loaded plain
    // one, else a busy one, which takes the mark. Another is asked for
    // whenever the chosen one is alone or busy.
    Choice ForSubscription();
    // File transfers: never a busy connection. The least loaded plain one
    // (another asked for unless a second plain one exists); else the least
    // loaded subscription connection, with another asked for and the proxy
    // worth a try when none of its own is open.
    Choice ForTransfer() const;
    // The least loaded open connection that runs TLS and carries no file
    // transfer; else the least loaded one that runs TLS and carries one (a
    // line waits there between blocks, where a plain connection would not
    // take it at all); empty when no connection runs TLS.
    std::shared_ptr<TcpSocket> SecureForRequest() const;

    bool IsSubscriptionConnection(const TcpSocket& connection) const;
    bool IsTransferBusy(const TcpSocket& connection) const;
    void SetTransferBusy(const std::shared_ptr<TcpSocket>& connection, bool busy);

    // Times in 100 ns ticks. The connections whose request has waited
    // limit or longer for its reply (lock-step time-out).
    std::vector<std::shared_ptr<TcpSocket>> WaitingSince(int64_t now, int64_t limit) const;
    // Every connection (true for none) has a request out for limit or
    // longer and has never had a reply: the device does not answer.
    bool NoneAnswered(int64_t now, int64_t limit) const;

private:
    bool MarkedForSubscriptions(const TcpSocket& connection) const;
    bool MarkedBusy(const TcpSocket& connection) const;

    mutable std::mutex _lock;
    std::vector<std::shared_ptr<TcpSocket>> _connections;
    std::set<const TcpSocket*> _subscriptionMarks;
};

} // namespace Quintrel
