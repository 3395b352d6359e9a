// The value-map form of the model stream, defined with the values it holds.
#include "Stream/ModelStream.h"
#include "Values/AnyValue.h"

namespace XModel {

void ModelStream::readValueMap(std::map<std::string, AnyValue>& map)
{
    const std::uint32_t count = readUInt32();
    // Each entry takes at least a 4-byte name length and a type byte.
    requireBytes(std::uint64_t{count} * 5);
    std::map<std::string, AnyValue> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        MString name;
        readMString(name);
        AnyValue value;
        value.read(*this);
        // A repeated name keeps the value read last.
        read.insert_or_assign(std::move(name), value);
    }
    map.swap(read);
}

void ModelStream::writeValueMap(const std::map<std::string, AnyValue>& map)
{
    writeUInt32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [name, value] : map) {
        writeMString(name);
        value.write(*this);
    }
}

} // namespace XModel
