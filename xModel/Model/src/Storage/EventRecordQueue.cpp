/*
 * Producers reserve room in a counter, take the next ring slot, fill it and mark it ready, while
 * the consumer empties slots in the same order. The counter bounds the queue and the ready flag
 * publishes the bytes. All slots share one memory block.
 */
#include "Storage/EventRecordQueue.h"

#include <cstring>

namespace XModel {

EventRecordQueue::EventRecordQueue(std::uint32_t slotCount, std::uint32_t slotSize)
    : slotCount_(slotCount), mask_(slotCount - 1), slotSize_(slotSize), slots_(new Slot[slotCount]),
      memory_(new char[static_cast<std::size_t>(slotCount) * slotSize]())
{
    for (std::uint32_t i = 0; i < slotCount_; ++i)
        slots_[i].bytes = memory_.get() + static_cast<std::size_t>(i) * slotSize_;
}

EventRecordQueue::Slot* EventRecordQueue::claim(std::uint32_t n)
{
    if (n > slotSize_)
        return nullptr;
    // Counting before checking keeps two producers from both taking the last place; a refused
    // claim gives its count back.
    if (used_.fetch_add(1) >= static_cast<std::int32_t>(mask_)) {
        used_.fetch_sub(1);
        return nullptr;
    }
    Slot& slot = slots_[writeIndex_.fetch_add(1) & mask_];
    slot.length = 0;
    return &slot;
}

bool EventRecordQueue::append(Slot& slot, const char* bytes, std::uint32_t n)
{
    if (slot.length + static_cast<std::uint64_t>(n) > slotSize_)
        return false;
    std::memcpy(slot.bytes + slot.length, bytes, n);
    slot.length += n;
    return true;
}

void EventRecordQueue::commit(Slot& slot)
{
    // Clears what a longer earlier record left, since pop copies the whole slot.
    std::memset(slot.bytes + slot.length, 0, slotSize_ - slot.length);
    slot.ready.store(true, std::memory_order_release);
}

bool EventRecordQueue::push(const char* bytes, std::uint32_t n)
{
    Slot* slot = claim(n);
    if (!slot)
        return false;
    append(*slot, bytes, n);
    commit(*slot);
    return true;
}

bool EventRecordQueue::headReady() const
{
    return used_.load() != 0 && slots_[readIndex_].ready.load(std::memory_order_acquire);
}

bool EventRecordQueue::pop(char* dst)
{
    if (!headReady())
        return false;
    Slot& slot = slots_[readIndex_];
    std::memcpy(dst, slot.bytes, slotSize_);
    slot.length = 0;
    // Must precede the decrement of used_, which lets a producer claim this slot again.
    slot.ready.store(false, std::memory_order_relaxed);
    readIndex_ = (readIndex_ + 1) & mask_;
    used_.fetch_sub(1);
    return true;
}

} // namespace XModel
