/*
 * Works a tree of changes depth first without recursion: changed starts run or, while one is
 * active, only queues on the top frame; run takes the queued writes one at a time through enter,
 * which calls the handler.
 */
#include "processing/NamePropagationStack.h"

#include <utility>

namespace XModel::signalnaming {

NamePropagationStack::NamePropagationStack(Handler handler, CycleReporter onCycle)
    : handler_(std::move(handler)), onCycle_(std::move(onCycle))
{
}

void NamePropagationStack::changed(Key key, bool valueChanged)
{
    if (depth_ != 0) {
        frames_[depth_ - 1].writes.push_back({key, valueChanged});
        return;
    }
    try {
        run(key, valueChanged);
    } catch (...) {
        depth_ = 0;
        chain_.clear();
        throw;
    }
}

bool NamePropagationStack::enter(Key key, bool valueChanged)
{
    if (!chain_.insert(key).second) {
        if (onCycle_)
            onCycle_(key);
        // No frame is pushed, and the key stays guarded by the frame already holding it.
        return false;
    }
    // The frame is pushed before the handler runs, so that the writes it
    // makes are queued below it.
    if (depth_ == frames_.size())
        frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.key = key;
    frame.writes.clear();
    frame.next = 0;
    handler_(key, valueChanged);
    return true;
}

void NamePropagationStack::run(Key key, bool valueChanged)
{
    enter(key, valueChanged);
    while (depth_ != 0) {
        Frame& top = frames_[depth_ - 1];
        if (top.next < top.writes.size()) {
            const Pending write = top.writes[top.next++];
            enter(write.key, write.valueChanged); // may move `top`
            continue;
        }
        // The key is released only when its whole queue is worked, so a later sibling may write it
        // again.
        chain_.erase(top.key);
        --depth_;
    }
}

} // namespace XModel::signalnaming
