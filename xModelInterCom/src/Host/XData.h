#pragma once

#include "Host/ZorvaInterCom.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace XModel {
class MemoryStream;
}

// The record through which every structured result and argument crosses the
// C interface: a pointer to payload bytes (a big-endian model stream) and
// their count. Records the host receives come from the task allocator below,
// carry owns 0 and point to themselves; the host gives them back only
// through libXDataFreePointer, once each.
//
// Thread contract: a record is a plain value; building one takes no lock.
static_assert(sizeof(XData) == 24, "the host lays XData out as 24 bytes");

namespace XModel::Interop {

// The allocator of every block the host receives; the host hands them back
// to taskFree through libXDataFreePointer. A failed allocation gives null.
void* taskAlloc(std::size_t size) noexcept;
void taskFree(void* block) noexcept;

// A working record inside the library: data null, length 0, owns 1, self
// null. fill copies bytes into a task block (owns as given, 0 at every
// caller); release frees data when length > 0 and owns > 0; handOut moves
// the record into a fresh task block the host then owns.
void init(XData& record) noexcept;
// False, leaving the record empty, when the block cannot be allocated.
bool fill(XData& record, const void* bytes, std::int32_t length, std::int32_t owns) noexcept;
void release(XData& record) noexcept;
// Null when the 24-byte block cannot be allocated; the record's payload is
// freed then, so nothing leaks.
XData* handOut(XData& record) noexcept;
// Frees data, then self; null pointers are skipped. A payload that lies
// in self's block, right behind the record, goes with self. Only a record
// handed out and not yet freed is freed: any other pointer (freed before,
// or a record the host made) is left alone and false is returned.
bool freeHanded(XData* record) noexcept;

// Results for the host: the empty record (data null, length 0); the bytes of
// a finished stream (copied into the record's own block, behind it); one
// text as a model-stream text. Each is null only when memory ran out.
XData* emptyResult() noexcept;
XData* streamResult(const MemoryStream& stream) noexcept;
// A result of `length` payload bytes in one block, as streamResult hands
// one out, for a writer that puts the payload at data itself.
XData* payloadBlock(std::uint32_t length) noexcept;
XData* stringResult(const std::string& text);

} // namespace XModel::Interop
