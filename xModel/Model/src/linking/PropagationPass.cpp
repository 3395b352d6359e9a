/*
 * Works off link writes from a list kept per thread. A Change opens a group, handOn puts steps
 * into the innermost open one, and close moves the group to the list; the outermost close starts
 * run, which takes groups from the back.
 */
#include "linking/PropagationPass.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace XModel::linknode {

bool PropagationPass::handingOn(const ParameterBase& parameter) { return state().handing.count(&parameter) != 0; }

bool PropagationPass::claim(const ParameterBase& target)
{
    State& s = state();
    // Outside a running pass nothing is recorded and every target is free. Inside, a source is
    // already in touched, so in a ring A to B to A the write back to A is refused.
    return !s.running || s.touched.insert(&target).second;
}

PropagationPass::Change::Change(const ParameterBase& source) : source_(&source)
{
    State& s = state();
    s.open.push_back({source_, {}, 0});
    // A count, as one parameter can have several changes in hand; each group gives back one.
    ++s.handing[source_];
    s.touched.insert(source_);
}

void PropagationPass::Change::close()
{
    // Set first because run can throw, and the destructor must then not pop a group that is gone.
    closed_ = true;
    State& s = state();
    Group group = std::move(s.open.back());
    s.open.pop_back();
    if (group.steps.empty())
        release(s, source_);
    else
        s.groups.push_back(std::move(group));
    if (s.running || !s.open.empty())
        return;
    if (s.groups.empty())
        s.touched.clear();
    else
        run(s);
}

PropagationPass::Change::~Change()
{
    if (closed_)
        return;
    State& s = state();
    s.open.pop_back();
    release(s, source_);
    if (!s.running && s.open.empty())
        reset(s);
}

void PropagationPass::handOn(const void* owner, Step step)
{
    State& s = state();
    if (!s.open.empty()) {
        s.open.back().steps.push_back({owner, std::move(step)});
        return;
    }
    if (s.running) {
        Group group{nullptr, {}, 0};
        group.steps.push_back({owner, std::move(step)});
        s.groups.push_back(std::move(group));
        return;
    }
    while (step()) {
    }
}

void PropagationPass::drop(const void* owner)
{
    State& s = state();
    const auto forget = [owner](std::deque<Group>& groups) {
        // Owners are cleared and no entry is erased, so the index and the references that run
        // holds stay valid.
        for (Group& group : groups)
            for (Queued& queued : group.steps)
                if (queued.owner == owner)
                    queued.owner = nullptr;
    };
    forget(s.groups);
    forget(s.open);
}

PropagationPass::State& PropagationPass::state()
{
    thread_local State s;
    return s;
}

void PropagationPass::release(State& s, const ParameterBase* source)
{
    if (source == nullptr)
        return;
    const auto found = s.handing.find(source);
    if (found != s.handing.end() && --found->second == 0)
        s.handing.erase(found);
}

void PropagationPass::reset(State& s)
{
    s.groups.clear();
    s.handing.clear();
    s.touched.clear();
    s.running = false;
}

void PropagationPass::run(State& s)
{
    s.running = true;
    // Queued before the pass ran: the first change's own steps, behind
    // those of the changes that closed inside it.
    std::reverse(s.groups.begin(), s.groups.end());
    try {
        while (!s.groups.empty()) {
            // Groups above this mark were queued by the step. If it adds X and then Y, the
            // reversal puts X at the back, to run next.
            const std::size_t mark = s.groups.size();
            Group& group = s.groups.back();
            if (group.at == group.steps.size()) {
                release(s, group.source);
                s.groups.pop_back();
                continue;
            }
            Queued& queued = group.steps[group.at];
            // The owner is tested again afterwards because the step itself may have dropped it. A
            // step that returns true keeps its place and is called again.
            if (queued.owner == nullptr || !queued.step() || queued.owner == nullptr) {
                queued.step = nullptr;
                ++group.at;
            }
            // What this step queued runs first, in the order it came.
            std::reverse(s.groups.begin() + static_cast<std::ptrdiff_t>(mark), s.groups.end());
        }
    } catch (...) {
        // Clears running too, so that the next change can start a new pass.
        reset(s);
        throw;
    }
    reset(s);
}

} // namespace XModel::linknode
