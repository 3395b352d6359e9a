#pragma once

#include <boost/signals2/connection.hpp>

#include <mutex>
#include <utility>

namespace Quintrel {

// The cookie of the one handler that feeds a kind of reply: connected once
// per kind, released when the handle disconnects or retires.
//
// Thread contract: any thread may call any member; one mutex per slot
// guards the cookie (and, in ReplySlot, the function). It is never held
// while the engine connects a handler or a cookie is released.
class ReplyCookie {
public:
    ReplyCookie() = default;
    ReplyCookie(const ReplyCookie&) = delete;
    ReplyCookie& operator=(const ReplyCookie&) = delete;

    bool IsConnected() const
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _cookie.connected();
    }
    // Keeps the fresh cookie, unless another thread connected a handler
    // first: then the fresh one is released and false returned.
    bool Adopt(boost::signals2::connection fresh)
    {
        {
            std::lock_guard<std::mutex> lock(_lock);
            if (!_cookie.connected()) {
                _cookie = std::move(fresh);
                return true;
            }
        }
        fresh.disconnect();
        return false;
    }
    // Puts the fresh cookie in place and releases the one it replaces.
    void Replace(boost::signals2::connection fresh)
    {
        {
            std::lock_guard<std::mutex> lock(_lock);
            std::swap(_cookie, fresh);
        }
        fresh.disconnect();
    }
    // The cookie, taken out: the caller releases it (outside its locks).
    boost::signals2::connection Take()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return std::exchange(_cookie, {});
    }
    void Release() { Take().disconnect(); }

protected:
    mutable std::mutex _lock;
    boost::signals2::connection _cookie;
};

// One kind of reply a device handle reports: the caller's function F and
// the cookie of the handler that feeds it. The handler reads the slot on
// every delivery, so a new function takes effect at once and one handler
// per kind is enough.
//
// No caller's code runs under the slot's mutex: a reader gets a copy to
// call outside it, and a replaced or dropped function is destroyed after
// the mutex is released, because what it captured may reach the slot again
// as it goes. F may be a struct of several functions fed by one handler;
// ReplacePart then swaps one of them.
template <typename F>
class ReplySlot : public ReplyCookie {
public:
    ReplySlot() = default;
    explicit ReplySlot(F initial) : _function(std::move(initial)) {}

    void Set(F function)
    {
        F old;
        {
            std::lock_guard<std::mutex> lock(_lock);
            old = std::exchange(_function, std::move(function));
        }
    }
    template <typename Part>
    void ReplacePart(Part F::*part, Part value)
    {
        Part old;
        {
            std::lock_guard<std::mutex> lock(_lock);
            old = std::exchange(_function.*part, std::move(value));
        }
    }
    F Copy() const
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _function;
    }
    // Empties the slot (to F's empty value) and hands the function over to
    // be destroyed by the caller.
    F Drop()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return std::exchange(_function, F{});
    }

    // A one-shot kind: the function and its cookie, both taken at once, so
    // that only the first delivery calls it. Nothing is taken (and the
    // function is empty) when no function is set.
    struct Taken {
        F function;
        boost::signals2::connection cookie;
    };
    Taken TakeOnce()
    {
        Taken taken;
        std::lock_guard<std::mutex> lock(_lock);
        if (!_function)
            return taken;
        taken.function = std::exchange(_function, F{});
        taken.cookie = std::exchange(_cookie, {});
        return taken;
    }

private:
    F _function;
};

} // namespace Quintrel
