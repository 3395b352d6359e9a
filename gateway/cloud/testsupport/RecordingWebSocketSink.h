#pragma once

#include "cloud/WebSocketSession.h"

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A WebSocketSink that keeps what the sessions report, for tests. The sink's
// calls come on the server's strand; the readers may be called from any
// thread. `onCommand`, when set, runs after a command is recorded (on the
// strand), as the end point's handlers would.
class RecordingWebSocketSink {
public:
    using Connection = std::shared_ptr<IClientConnection>;
    struct Command {
        std::string requestId;
        Connection connection;
        Json::Value message;
    };

    static constexpr std::chrono::seconds Patience{20};

    std::function<void(const Command&)> onCommand;
    // Answers the sessions' question whether a client holds state above
    // them; unset, none does. Set it on the strand.
    std::function<bool(const Connection&)> keepsState;

    WebSocketSink Sink()
    {
        WebSocketSink sink;
        sink.onRegister = [this](const std::string& key, const Connection& connection) {
            Update([&] { _registered.emplace_back(key, connection); });
        };
        sink.onCommand = [this](const std::string& requestId, const Connection& connection, const Json::Value& message) {
            const Command command{requestId, connection, message};
            Update([&] { _commands.push_back(command); });
            if (onCommand)
                onCommand(command);
        };
        sink.onDisconnected = [this](const Connection& connection) {
            Update([&] { _disconnected.push_back(connection); });
        };
        sink.keepsState = [this](const Connection& connection) { return keepsState && keepsState(connection); };
        return sink;
    }

    std::vector<std::pair<std::string, Connection>> Registered() const { return Read(_registered); }
    std::vector<Command> Commands() const { return Read(_commands); }
    std::vector<Connection> Disconnected() const { return Read(_disconnected); }

    // Waits until at least so many reports of the kind have come; false when
    // they did not in time.
    bool WaitForRegistered(std::size_t n) const { return WaitFor([&] { return _registered.size() >= n; }); }
    bool WaitForCommands(std::size_t n) const { return WaitFor([&] { return _commands.size() >= n; }); }
    bool WaitForDisconnected(std::size_t n) const { return WaitFor([&] { return _disconnected.size() >= n; }); }

    // Lets go of every connection it holds.
    void Forget()
    {
        Update([&] {
            _registered.clear();
            _commands.clear();
            _disconnected.clear();
        });
    }

private:
    template <typename Done>
    bool WaitFor(Done done) const
    {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, Patience, done);
    }
    template <typename Change>
    void Update(Change change)
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            change();
        }
        _changed.notify_all();
    }
    template <typename T>
    T Read(const T& list) const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return list;
    }

    mutable std::mutex _lock;
    mutable std::condition_variable _changed;
    std::vector<std::pair<std::string, Connection>> _registered;
    std::vector<Command> _commands;
    std::vector<Connection> _disconnected;
};
