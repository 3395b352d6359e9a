#pragma once

namespace Quintrel {

// Something that wants to be told of each value a signal emits.
template <typename T>
class ISignalObserver {
public:
    virtual ~ISignalObserver() = default;
    virtual void OnSignal(T& value) = 0;
};

} // namespace Quintrel
