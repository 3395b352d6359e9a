#include "Link/ICMessageBinary.h"

#include "Exceptions/ModelExceptions.h"

#include <limits>

namespace XModel {

void writeValueWithMembers(ModelStream& stream, const ValueWithMembers& value)
{
    value.value.write(stream);
    stream.writeUInt32(static_cast<std::uint32_t>(value.members.size()));
    for (const auto& [name, member] : value.members) {
        stream.writeString(name);
        member.write(stream);
    }
}

void readValueWithMembers(ModelStream& stream, ValueWithMembers& value)
{
    ValueWithMembers read;
    read.value.read(stream);
    // Members are read one at a time and nothing is sized from the count, so
    // a count larger than the bytes left fails at the first missing byte.
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        stream.readString(name);
        AnyValue member;
        member.read(stream);
        read.members.emplace(std::move(name), std::move(member));
    }
    value.swap(read);
}

ICMessagePtr readICMessage(LinkStreamIn& stream)
{
    const std::uint32_t start = stream.readPosition();
    std::string tag;
    stream.readString(tag);
    // The tag is read again with the record's fields.
    stream.rewind();
    stream.skip(start);
    return makeLinkRecord(tag, [&](auto& record) {
        forEachLinkField(record, [&](const char*, auto& field) { readLinkField(stream, field); });
    });
}

ICMessagePtr decodeICMessageBinary(const void* bytes, std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw ModelStreamReadException(0);
    LinkStreamIn stream(static_cast<std::uint32_t>(size));
    stream.writeRaw(bytes, static_cast<std::uint32_t>(size));
    return readICMessage(stream);
}

} // namespace XModel
