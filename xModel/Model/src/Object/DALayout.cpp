#include "Object/DALayout.h"

#include "Stream/MemoryStream.h"

namespace XModel {

void DALayoutElement::write(MemoryStream& stream) const
{
    stream.writeUInt32(definition ? definition->ordinal() : ordinal);
    stream.writeString(name);
    index.write(stream);
}

void DALayoutElement::read(ModelStream& stream)
{
    ordinal = stream.readUInt32();
    stream.readString(name);
    index.read(stream);
}

void DALayout::write(MemoryStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(type));
    stream.writeUInt32(static_cast<std::uint32_t>(elements.size()));
    for (const DALayoutElement& e : elements)
        e.write(stream);
}

void DALayout::read(ModelStream& stream, const DefinitionLookup& lookup)
{
    DALayout read;
    read.type = static_cast<std::int32_t>(stream.readUInt32());
    const std::uint32_t count = stream.readUInt32();
    // Grown one element at a time: the count is checked by the bytes that
    // are really there, not trusted to size anything.
    for (std::uint32_t i = 0; i < count; ++i) {
        DALayoutElement e;
        e.read(stream);
        e.definition = lookup ? lookup(e.ordinal) : nullptr;
        read.elements.push_back(std::move(e));
    }
    *this = std::move(read);
}

} // namespace XModel
