#pragma once

#include "Stream/ModelStream.h"
#include "Stream/StreamEncoding.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValue.h"
#include "Values/AnyValueEntry.h"
#include "Values/ValueMap.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace XModel {

// The stream form of one typed attribute: id, name, default, minimum,
// maximum and value, enum texts and property map. Attributes are stored in
// it, and parameter definitions carry their step and limits in it, one
// value per record.
template <class T>
struct AttributeRecord {
    std::uint16_t id = 0;
    std::string name;
    T defaultValue{};
    T min{};
    T max{};
    T value{};
    std::vector<std::string> enumTexts;
    ValueMap properties;
};

// UInt32 count, then each text.
inline void writeTextList(ModelStream& stream, const std::vector<std::string>& texts)
{
    stream.writeUInt32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts)
        stream.writeString(text);
}

inline void readTextList(ModelStream& stream, std::vector<std::string>& texts)
{
    MDString read;
    stream.readMDString(read);
    texts.assign(read.begin(), read.end());
}

// Every field; the values in T's own encoding (none for Null). The property
// map only from stream version 9, as readers of older streams expect.
template <class T>
void writeAttributeFields(ModelStream& stream, std::uint16_t id, const std::string& name, const T& defaultValue,
                          const T& min, const T& max, const T& value, const std::vector<std::string>& enumTexts,
                          const ValueMap& properties)
{
    stream.writeUInt16(id);
    stream.writeString(name);
    entrydetail::writeValue(stream, defaultValue);
    entrydetail::writeValue(stream, min);
    entrydetail::writeValue(stream, max);
    entrydetail::writeValue(stream, value);
    writeTextList(stream, enumTexts);
    if (stream.getVersion(0) >= 9)
        writeValueMap(stream, properties);
}

// The property map only from stream version 9; an older record leaves the
// map as it was. A record that ends early keeps what was read.
template <class T>
void readAttributeFields(ModelStream& stream, std::uint16_t& id, std::string& name, T& defaultValue, T& min, T& max,
                         T& value, std::vector<std::string>& enumTexts, ValueMap& properties)
{
    id = stream.readUInt16();
    stream.readString(name);
    entrydetail::readValue(stream, defaultValue);
    entrydetail::readValue(stream, min);
    entrydetail::readValue(stream, max);
    entrydetail::readValue(stream, value);
    readTextList(stream, enumTexts);
    if (stream.getVersion(0) >= 9)
        readValueMap(stream, properties);
}

template <class T>
void writeAttributeRecord(ModelStream& stream, const AttributeRecord<T>& r)
{
    writeAttributeFields(stream, r.id, r.name, r.defaultValue, r.min, r.max, r.value, r.enumTexts, r.properties);
}

template <class T>
void readAttributeRecord(ModelStream& stream, AttributeRecord<T>& r)
{
    readAttributeFields(stream, r.id, r.name, r.defaultValue, r.min, r.max, r.value, r.enumTexts, r.properties);
}

// One value carried in a record: id 0, no name, the zero of T as default
// and the value as minimum, maximum and value.
template <class T>
void writeValueAsAttributeRecord(ModelStream& stream, const T& value)
{
    if constexpr (std::is_arithmetic_v<T>) {
        // The same fields in one write, without a record to build: no
        // name, no enum texts and an empty property map are counts of 0.
        unsigned char block[2 + 4 + 4 * sizeof(T) + 4 + 4];
        unsigned char* p = putFixed(block, std::uint16_t{0});
        p = putText(p, {});
        p = putNumber(p, T{});
        for (int i = 0; i < 3; ++i)
            p = putNumber(p, value);
        p = putFixed(p, std::uint32_t{0});
        if (stream.getVersion(0) >= 9)
            p = putFixed(p, std::uint32_t{0});
        stream.writeRaw(block, static_cast<std::uint32_t>(p - block));
    } else {
        AttributeRecord<T> record;
        record.min = value;
        record.max = value;
        record.value = value;
        writeAttributeRecord(stream, record);
    }
}

template <class T>
T readValueFromAttributeRecord(ModelStream& stream)
{
    AttributeRecord<T> record;
    readAttributeRecord(stream, record);
    return record.value;
}

} // namespace XModel
