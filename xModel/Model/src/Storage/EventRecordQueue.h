#pragma once

#include "Types/Export.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace XModel {

// Fixed slots of fixed size between many producers and one consumer. A
// producer claims a slot with two atomic increments and copies its record
// in; the consumer takes slots in claim order. At most slotCount - 1
// records wait at any time. slotCount must be a power of two.
//
// Thread contract: push, claim, append and commit from any thread; pop and
// headReady from the one consumer thread only.
class XMODEL_API EventRecordQueue {
public:
    struct Slot {
        std::atomic<bool> ready{false};
        std::uint32_t length = 0;
        char* bytes = nullptr;
    };

    EventRecordQueue(std::uint32_t slotCount, std::uint32_t slotSize);
    EventRecordQueue(const EventRecordQueue&) = delete;
    EventRecordQueue& operator=(const EventRecordQueue&) = delete;

    std::uint32_t slotSize() const { return slotSize_; }

    // False when the bytes do not fit a slot or no slot is free.
    bool push(const char* bytes, std::uint32_t n);
    // A slot for a record of n bytes, empty and not ready; null as for push.
    Slot* claim(std::uint32_t n);
    bool append(Slot& slot, const char* bytes, std::uint32_t n);
    void commit(Slot& slot);

    // Copies the oldest record's whole slot (slotSize bytes) to dst and
    // frees the slot; false when the oldest claimed slot is not ready yet.
    bool pop(char* dst);
    bool headReady() const;

private:
    std::uint32_t slotCount_;
    std::uint32_t mask_;
    std::uint32_t slotSize_;
    std::uint32_t readIndex_ = 0;
    std::atomic<std::uint32_t> writeIndex_{0};
    std::atomic<std::int32_t> used_{0};
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<char[]> memory_;
};

} // namespace XModel
