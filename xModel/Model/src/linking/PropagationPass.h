#pragma once

// The link nodes' own: what their files share among themselves; nothing
// else includes it.

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace XModel {

class ParameterBase;

namespace linknode {

// One pass of propagation on this thread, from the first change a link
// node hands on until that change has reached everything it reaches: the
// parameters whose change is being handed on now, and every parameter the
// pass has touched. A change of a parameter that is being handed on is not
// handed on again, and no parameter is written twice in one pass, so links
// of any shape, rings and overlapping object links included, settle after
// one pass. Writes to other devices are answered later and take no part.
//
// A pass is a work list, not a recursion: what a node hands on while the
// pass runs is a step that writes one target per call, queued behind the
// change that led to it, and the first change's call runs the list until it
// is empty. However long a chain of links, the thread's stack stays as deep
// as one write. The list runs depth first, the steps queued while one write
// lands first, so every write comes in the order the recursion would make
// it: a change has gone as far as it goes before the next target is written.
class PropagationPass {
public:
    using Step = std::function<bool()>;

    static bool handingOn(const ParameterBase& parameter);
    // True when the target may be written: the first time the pass meets it.
    static bool claim(const ParameterBase& target);

    // The nodes told of one change of `source` queue what they hand on
    // while it is open; the change counts as being handed on until all of it
    // has run. The first change of a pass runs the pass when it closes.
    class Change {
    public:
        explicit Change(const ParameterBase& source);
        // Runs the pass when this change is the first of one.
        void close();
        // A change whose nodes threw goes, and with the first one the pass.
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        const ParameterBase* source_;
        bool closed_ = false;
    };

    // Hands on: queued behind the change at hand while a pass runs, else
    // run here, each of its writes a pass of its own.
    static void handOn(const void* owner, Step step);
    // What the owner queued is not run: it goes.
    static void drop(const void* owner);

private:
    struct Queued {
        const void* owner;
        Step step;
    };
    struct Group {
        const ParameterBase* source;
        std::vector<Queued> steps;
        std::size_t at;
    };
    struct State {
        bool running = false;
        // The changes whose nodes are being told, innermost last.
        std::deque<Group> open;
        // The work list; its last group runs first. A deque, so that what a
        // step queues never moves the step that runs.
        std::deque<Group> groups;
        std::unordered_map<const ParameterBase*, int> handing;
        std::unordered_set<const ParameterBase*> touched;
    };
    // One for the thread, whichever node's file asks.
    static State& state();
    static void release(State& s, const ParameterBase* source);
    static void reset(State& s);
    static void run(State& s);
};

} // namespace linknode
} // namespace XModel
