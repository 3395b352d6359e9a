#include "Values/ValueMap.h"

#include "Stream/ModelStream.h"
#include "Values/AnyValue.h"

namespace XModel {

void readValueMap(ModelStream& stream, std::map<std::string, AnyValue>& map)
{
    const std::uint32_t count = stream.readUInt32();
    // Each entry takes at least a 4-byte name length and a type byte.
    stream.requireBytes(std::uint64_t{count} * 5);
    std::map<std::string, AnyValue> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        MString name;
        stream.readMString(name);
        AnyValue value;
        value.read(stream);
        // A repeated name keeps the value read last.
        read.insert_or_assign(std::move(name), value);
    }
    map.swap(read);
}

void writeValueMap(ModelStream& stream, const std::map<std::string, AnyValue>& map)
{
    stream.writeUInt32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [name, value] : map) {
        stream.writeMString(name);
        value.write(stream);
    }
}

} // namespace XModel
