#include "processing/NamePropagationStack.h"

#include <utility>

namespace XModel::signalnaming {

NamePropagationStack::NamePropagationStack(Handler handler, CycleReporter onCycle)
    : handler_(std::move(handler)), onCycle_(std::move(onCycle))
{
}

void NamePropagationStack::changed(Key key, bool valueChanged)
{
    if (!frames_.empty()) {
        frames_.back().writes.push_back({key, valueChanged});
        return;
    }
    try {
        run(key, valueChanged);
    } catch (...) {
        frames_.clear();
        chain_.clear();
        throw;
    }
}

bool NamePropagationStack::enter(Key key, bool valueChanged)
{
    if (!chain_.insert(key).second) {
        if (onCycle_)
            onCycle_(key);
        return false;
    }
    // The frame is pushed before the handler runs, so that the writes it
    // makes are queued below it.
    frames_.push_back({key, {}, 0});
    handler_(key, valueChanged);
    return true;
}

void NamePropagationStack::run(Key key, bool valueChanged)
{
    enter(key, valueChanged);
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next < top.writes.size()) {
            const Pending write = top.writes[top.next++];
            enter(write.key, write.valueChanged); // may move `top`
            continue;
        }
        chain_.erase(top.key);
        frames_.pop_back();
    }
}

} // namespace XModel::signalnaming
