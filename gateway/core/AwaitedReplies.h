#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace Quintrel {
class FormatValuePair;
class ObjectParamContainer;
} // namespace Quintrel

// The requests of one kind sent to one device whose replies have not come
// yet, in the order they were sent. A device handle may spread requests
// over several connections, each answering in its own order, so a reply
// is matched by what it answers: the first waiting request asking exactly
// the reply's paths, else the first whose paths hold all of them (a folder
// answered by its members), else the oldest one.
//
// Not thread-safe: the owner guards it.
class AwaitedReplies {
public:
    using Callback = std::function<void(const Quintrel::ObjectParamContainer&)>;

    // The paths a request asks or a reply answers, sorted.
    static std::vector<std::string> PathsOf(const Quintrel::ObjectParamContainer& values);
    // Calls `visit` for every value of the container, in its order, with
    // the value's path as the container's JSON form names it; read off the
    // container's own entries, without making that form.
    static void ForEachValue(const Quintrel::ObjectParamContainer& values,
                             const std::function<void(std::string path, const Quintrel::FormatValuePair& value)>& visit);

    void Push(std::vector<std::string> paths, Callback callback);
    // Takes back the latest request (it could not be sent).
    void DropLatest();
    // The callback of the request the reply answers, taken out; empty when
    // nothing waits.
    Callback Take(const std::vector<std::string>& replyPaths);
    // The same for the reply itself: its paths are read only when more than
    // one request waits (one waiting alone takes any reply).
    Callback TakeFor(const Quintrel::ObjectParamContainer& reply);
    void Clear() { _waiting.clear(); }
    std::size_t Size() const { return _waiting.size(); }

private:
    struct Request {
        std::vector<std::string> paths;
        Callback callback;
    };
    std::deque<Request> _waiting;
};
