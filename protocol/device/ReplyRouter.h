#pragma once

#include "messages/MessageSignalMap.h"
#include "messages/QntlExport.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quintrel {

class Socket;

// Hands each received message of a word to the device handles that own the
// connection it came on, instead of offering it to every handle's handler.
// One router serves all the handles of one engine: for each word it holds a
// single handler on the engine's signal, and per handle a signal of its
// own. A message that came through a proxy (one with a routing header)
// names its device by name, which only the handles can judge, so it is
// offered to every handle of the word as before.
//
// The handles tell the router which connections they hold (Claim, Release)
// and what they listen to (Connect); their own checks still run on every
// delivery, so a claim that is late or stale only ever withholds or offers
// a message, never makes a handle take another's.
//
// Thread contract: any thread may call any member. One mutex guards the
// maps; it is never held while a handler runs or the engine is called, so
// handlers may connect, claim and release as they go.
class QNTL_API ReplyRouter : public std::enable_shared_from_this<ReplyRouter> {
public:
    using Handler = std::function<void(MessageSignalData&)>;
    // Connects a handler to the engine's signal of a word; an empty
    // connection when no service owns the word.
    using Connector = std::function<boost::signals2::connection(const std::string& word, Handler handler)>;

    explicit ReplyRouter(Connector connect);
    ~ReplyRouter();
    ReplyRouter(const ReplyRouter&) = delete;
    ReplyRouter& operator=(const ReplyRouter&) = delete;

    // Connects the owner's handler for the word. Empty (not connected) when
    // no service owns the word or the router was detached.
    boost::signals2::connection Connect(const void* owner, const std::string& word, Handler handler);
    void Claim(const void* owner, const Socket* connection);
    void Release(const void* owner, const Socket* connection);
    // Drops every claim and handler of the owner (a handle going away).
    void Forget(const void* owner);
    // Lets go of the engine: its signals are disconnected and nothing more
    // connects. Handles that outlive the engine may still claim and forget.
    void Detach();

    // The owners of a connection, in the order they claimed it.
    std::vector<const void*> Owners(const Socket* connection) const;

private:
    using OwnerSignal = boost::signals2::signal<void(MessageSignalData&)>;
    struct Route {
        boost::signals2::scoped_connection engine;
        std::unordered_map<const void*, std::shared_ptr<OwnerSignal>> owners;
    };

    void Dispatch(const std::string& word, MessageSignalData& data);

    mutable std::mutex _lock;
    Connector _connect;
    std::map<std::string, Route> _routes;
    std::unordered_map<const Socket*, std::vector<const void*>> _claims;
};

} // namespace Quintrel
