#include "Host/XData.h"

#include "Stream/MemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace XModel::Interop {

namespace {

char* inlinePayloadOf(XData* block) noexcept
{
    return reinterpret_cast<char*>(block + 1);
}

// The records handed to the host and not yet given back. A pointer the host
// frees twice, or one to a record it made itself (a copy included), is not
// here, and its fields are never read: reading them could already touch a
// freed block. Built once and never destroyed, so that a host freeing its
// records from an exit handler still finds it.
class HandedRecords {
public:
    static HandedRecords& instance()
    {
        static auto* records = new HandedRecords;
        return *records;
    }
    // False when the set cannot grow; the caller then hands nothing out.
    bool add(const XData* record) noexcept
    {
        try {
            std::lock_guard lock(mutex_);
            live_.insert(record);
            return true;
        } catch (...) {
            return false;
        }
    }
    bool take(const XData* record) noexcept
    {
        std::lock_guard lock(mutex_);
        return live_.erase(record) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_set<const XData*> live_;
};

} // namespace

void* taskAlloc(std::size_t size) noexcept
{
    // A zero-byte request still yields a block, so a handed-out record of an
    // empty payload may carry non-null data, as the host expects.
    return std::malloc(size == 0 ? 1 : size);
}

void taskFree(void* block) noexcept
{
    std::free(block);
}

void init(XData& record) noexcept
{
    record.data = nullptr;
    record.length = 0;
    record.owns = 1;
    record.self = nullptr;
}

bool fill(XData& record, const void* bytes, std::int32_t length, std::int32_t owns) noexcept
{
    auto* block = static_cast<char*>(taskAlloc(length > 0 ? static_cast<std::size_t>(length) : 0));
    if (block == nullptr) {
        init(record);
        return false;
    }
    if (length > 0)
        std::memcpy(block, bytes, static_cast<std::size_t>(length));
    record.data = block;
    record.length = length;
    record.owns = owns;
    record.self = nullptr;
    return true;
}

void release(XData& record) noexcept
{
    if (record.length > 0 && record.owns > 0)
        taskFree(record.data);
    record.data = nullptr;
    record.length = 0;
}

XData* handOut(XData& record) noexcept
{
    auto* block = static_cast<XData*>(taskAlloc(sizeof(XData)));
    if (block == nullptr) {
        // The host will never see the payload: free it here instead.
        taskFree(record.data);
        init(record);
        return nullptr;
    }
    if (!HandedRecords::instance().add(block)) {
        taskFree(block);
        taskFree(record.data);
        init(record);
        return nullptr;
    }
    record.self = block;
    record.owns = 0;
    *block = record;
    release(record);
    return block;
}

bool freeHanded(XData* record) noexcept
{
    if (record == nullptr)
        return true;
    if (!HandedRecords::instance().take(record))
        return false;
    // A stream result carries its payload right behind the record, in the
    // record's block, and goes with one free. A payload block of its own
    // never starts there: malloc keeps a header in front of every block, so
    // none starts right where another's 24 bytes end.
    if (record->self != nullptr && record->data == inlinePayloadOf(record->self)) {
        taskFree(record->self);
        return true;
    }
    if (record->data != nullptr)
        taskFree(record->data);
    if (record->self != nullptr)
        taskFree(record->self);
    return true;
}

XData* emptyResult() noexcept
{
    XData record;
    init(record);
    return handOut(record);
}

XData* payloadBlock(std::uint32_t length) noexcept
{
    // Record and payload in one block: one allocation here and one free in
    // libXDataFreePointer for every record handed out, where a change
    // callback hands out one per change.
    auto* block = static_cast<XData*>(taskAlloc(sizeof(XData) + length));
    if (block == nullptr)
        return nullptr;
    if (!HandedRecords::instance().add(block)) {
        taskFree(block);
        return nullptr;
    }
    block->data = inlinePayloadOf(block);
    block->length = static_cast<std::int32_t>(length);
    block->owns = 0;
    block->self = block;
    return block;
}

XData* streamResult(const MemoryStream& stream) noexcept
{
    const std::uint32_t length = stream.size();
    XData* block = payloadBlock(length);
    if (block != nullptr && length > 0)
        std::memcpy(block->data, stream.data(), length);
    return block;
}

XData* stringResult(const std::string& text)
{
    MemoryStream stream(100);
    stream.writeString(text);
    return streamResult(stream);
}

} // namespace XModel::Interop
