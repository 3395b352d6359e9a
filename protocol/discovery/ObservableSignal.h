#pragma once

#include "messages/ISignalObserver.h"

#include <boost/signals2/signal.hpp>

#include <map>
#include <mutex>

namespace Quintrel {

// A signal with a registry of the observers attached to it. Services hold
// one per command word; the word-map entry points at the inner boost signal,
// so that handlers connected through the map and observers attached here
// share one slot list and run in the order of connection.
template <typename T>
class ObservableSignal {
public:
    using Signal = boost::signals2::signal<void(T&)>;

    ObservableSignal() = default;
    ObservableSignal(const ObservableSignal&) = delete;
    ObservableSignal& operator=(const ObservableSignal&) = delete;

    // Observers are told nothing after the signal is gone; handlers connected
    // elsewhere are dropped by the inner signal's own destructor.
    ~ObservableSignal()
    {
        std::lock_guard<std::mutex> lock(_registryLock);
        for (auto& [connection, observer] : _registry)
            connection.disconnect();
        _registry.clear();
    }

    // Connects the observer at the back of the slot list. A null observer
    // gets an empty connection: there is nothing to call.
    boost::signals2::connection AddObserver(ISignalObserver<T>* observer)
    {
        if (!observer)
            return {};
        boost::signals2::connection connection =
            _signal.connect([observer](T& value) { observer->OnSignal(value); });
        std::lock_guard<std::mutex> lock(_registryLock);
        _registry[connection] = observer;
        return connection;
    }

    // Disconnects an observer connection and forgets its record.
    void RemoveObserver(boost::signals2::connection connection)
    {
        connection.disconnect();
        std::lock_guard<std::mutex> lock(_registryLock);
        _registry.erase(connection);
    }

    // The observer a connection calls; null when the connection is not one
    // of this signal's observers.
    ISignalObserver<T>* FindObserver(const boost::signals2::connection& connection) const
    {
        std::lock_guard<std::mutex> lock(_registryLock);
        const auto it = _registry.find(connection);
        return it == _registry.end() ? nullptr : it->second;
    }

    // Calls every connected slot on this thread, in the order of connection.
    void operator()(T& value) { _signal(value); }
    void Emit(T& value) { _signal(value); }

    Signal& GetSignal() { return _signal; }
    std::size_t SlotCount() const { return _signal.num_slots(); }

private:
    Signal _signal;
    mutable std::mutex _registryLock;
    std::map<boost::signals2::connection, ISignalObserver<T>*> _registry;
};

} // namespace Quintrel
