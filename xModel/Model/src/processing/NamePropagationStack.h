#pragma once

// Signal names flow from parameter to parameter: handling one changed name
// writes others, whose changes are handled in turn. Nesting those handlers
// on the call stack makes the depth of a chain of processing objects the
// depth of the thread's stack, so a long chain overflows a worker thread.
// This keeps the chain on the heap instead: a write made while a change is
// being handled is queued below that change, and the queue is worked depth
// first, in the order the writes were made, so names reach the ends of the
// chain in the same order as nested handlers would carry them.
//
// The guard against feedback wiring is the set of changes on the current
// chain: a change that comes back to a key still on it is reported once and
// that branch stops; the rest goes on.

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

namespace XModel::signalnaming {

class NamePropagationStack {
public:
    using Key = const void*;
    // Handles one change; may call `changed` for the writes it makes.
    using Handler = std::function<void(Key key, bool valueChanged)>;
    // Told the key that came back while still on the chain.
    using CycleReporter = std::function<void(Key key)>;

    NamePropagationStack(Handler handler, CycleReporter onCycle);

    // A naming parameter was written. Outside a propagation the change is
    // handled at once with everything it leads to; inside one it is queued
    // below the change being handled. An exception from the handler ends
    // the whole propagation, leaves no key guarded, and reaches the caller
    // of the outermost `changed`.
    void changed(Key key, bool valueChanged);

    bool running() const { return depth_ != 0; }
    // The keys on the chain being handled now.
    bool onChain(Key key) const { return chain_.count(key) != 0; }

private:
    struct Pending {
        Key key;
        bool valueChanged;
    };
    struct Frame {
        Key key;
        std::vector<Pending> writes; // made by this frame's handler, not yet handled
        std::size_t next = 0;
    };

    void run(Key key, bool valueChanged);
    // Handles a change and pushes its frame; false when the key came back.
    bool enter(Key key, bool valueChanged);

    Handler handler_;
    CycleReporter onCycle_;
    // The frames below depth_ are the chain; those above it are kept with
    // their lists' room, so that a long propagation allocates per depth
    // reached, not per change handled.
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::unordered_set<Key> chain_;
};

} // namespace XModel::signalnaming
