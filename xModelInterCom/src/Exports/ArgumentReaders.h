#pragma once

#include "Host/XData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel {
class MemoryStream;
class ParameterBase;
}

namespace XModel::Interop {

struct ObjectAddress {
    std::uint32_t objectId = 0;
};

struct MemberAddress {
    std::uint16_t memberId = 0;
    std::uint32_t objectId = 0;
};

// The bytes of a host's argument record, copied into a fresh memory stream
// read from its start. The record stays the host's and is never changed.
// A null record, null data with a non-zero length or a negative length is
// refused with an XModelException before any byte is read, so a lying record
// fails its export instead of being read out of bounds.
std::unique_ptr<MemoryStream> argumentStream(const XData* record);

// Readers of the argument payloads. Each clears its target, reads from the
// record's start and fills the target only when the whole payload was read:
// a short payload or a count beyond its bytes throws the stream's read
// exception and leaves the target empty.
ObjectAddress readObjectAddress(const XData* record);
// Every get and set reads one: a whole record is decoded where the host
// keeps it, inline; any other goes to the checked reader, which refuses it.
MemberAddress readCheckedMemberAddress(const XData* record);
inline MemberAddress readMemberAddress(const XData* record)
{
    if (record == nullptr || record->data == nullptr || record->length < 6)
        return readCheckedMemberAddress(record);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record->data);
    MemberAddress address;
    address.memberId = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    address.objectId = (std::uint32_t{bytes[2]} << 24) | (std::uint32_t{bytes[3]} << 16) |
                       (std::uint32_t{bytes[4]} << 8) | std::uint32_t{bytes[5]};
    return address;
}
// Named arguments; a later duplicate name replaces the earlier value.
void readStringMap(const XData* record, std::map<std::string, std::string>& map);
void readStringPairs(const XData* record, std::vector<std::pair<std::string, std::string>>& pairs);
void readStringList(const XData* record, std::vector<std::string>& list);
inline std::vector<std::string> stringListOf(const XData* record)
{
    std::vector<std::string> list;
    readStringList(record, list);
    return list;
}

// A number parameter (Boolean has texts of its own) takes from a host text
// only a number the text holds: its law would read a text without one as 0,
// a value the host never sent. A display text needs its number in front
// (units may follow) or one of the law's out-of-range labels; a raw value
// text must be a number and nothing else. Each throws an XModelException
// naming the text and the parameter.
//
// The number is read whole: a finite decimal number (no NaN, no infinity,
// none beyond the range of a double, no hexadecimal form), after which a
// display text may hold only a blank and its unit, a raw text nothing.
void requireDisplayNumber(const ParameterBase& parameter, const std::string& text);
void requireRawNumber(const ParameterBase& parameter, const std::string& text);
// A number the host passed (units or a normalized position): NaN and the
// infinities are no values.
void requireFiniteNumber(const ParameterBase& parameter, double value);
// The raw value text of a variant: "<type>:<value>" ("float:-7",
// "int32:5") or the value alone; the type must be one a variant has.
std::string variantValueText(const std::string& text);

} // namespace XModel::Interop
