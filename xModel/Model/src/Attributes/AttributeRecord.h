#pragma once

#include "Stream/ModelStream.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValue.h"
#include "Values/AnyValueEntry.h"

#include <cstdint>
#include <string>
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
void writeAttributeRecord(ModelStream& stream, const AttributeRecord<T>& record)
{
    stream.writeUInt16(record.id);
    stream.writeString(record.name);
    entrydetail::writeValue(stream, record.defaultValue);
    entrydetail::writeValue(stream, record.min);
    entrydetail::writeValue(stream, record.max);
    entrydetail::writeValue(stream, record.value);
    writeTextList(stream, record.enumTexts);
    if (stream.getVersion(0) >= 9)
        stream.writeValueMap(record.properties);
}

// The property map only from stream version 9; an older record leaves the
// record's map as it was. A record that ends early keeps what was read.
template <class T>
void readAttributeRecord(ModelStream& stream, AttributeRecord<T>& record)
{
    record.id = stream.readUInt16();
    stream.readString(record.name);
    entrydetail::readValue(stream, record.defaultValue);
    entrydetail::readValue(stream, record.min);
    entrydetail::readValue(stream, record.max);
    entrydetail::readValue(stream, record.value);
    readTextList(stream, record.enumTexts);
    if (stream.getVersion(0) >= 9)
        stream.readValueMap(record.properties);
}

// One value carried in a record: id 0, no name, the zero of T as default
// and the value as minimum, maximum and value.
template <class T>
void writeValueAsAttributeRecord(ModelStream& stream, const T& value)
{
    AttributeRecord<T> record;
    record.min = value;
    record.max = value;
    record.value = value;
    writeAttributeRecord(stream, record);
}

template <class T>
T readValueFromAttributeRecord(ModelStream& stream)
{
    AttributeRecord<T> record;
    readAttributeRecord(stream, record);
    return record.value;
}

} // namespace XModel
