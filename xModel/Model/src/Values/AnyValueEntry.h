#pragma once

#include "Exceptions/ModelExceptions.h"
#include "Stream/ModelStream.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/StringFormat.h"
#include "Values/ValueText.h"

#include <string>

namespace XModel {

// The typed payload behind an AnyValue.
class XMODEL_API AnyValueEntryBase {
public:
    virtual ~AnyValueEntryBase() = default;
    // A heap copy, owned by the caller.
    virtual AnyValueEntryBase* clone() const = 0;
    // Same type id and an equal value.
    virtual bool equals(const AnyValueEntryBase& other) const = 0;
    // Same type: by value; other types: by type id.
    virtual bool less(const AnyValueEntryBase& other) const = 0;
    virtual bool greater(const AnyValueEntryBase& other) const = 0;
    // Takes the other's value; another type id throws AnyValueTypeException.
    virtual void assign(const AnyValueEntryBase& other) = 0;
    virtual double toDouble() const = 0;
    virtual void setFromDouble(double x) = 0;
    virtual std::string toString(const StringFormat& format) const = 0;
    virtual void fromString(const std::string& text) = 0;
    virtual int getType() const = 0;
    virtual bool isNumeric() const = 0;
    // The value without its type id.
    virtual void write(ModelStream& stream) const = 0;
    // A failed read leaves the value as it was.
    virtual void read(ModelStream& stream) = 0;

protected:
    AnyValueEntryBase() = default;
    AnyValueEntryBase(const AnyValueEntryBase&) = default;
    AnyValueEntryBase& operator=(const AnyValueEntryBase&) = default;
};

namespace entrydetail {

template <class T>
void writeValue(ModelStream& s, const T& v)
{
    if constexpr (std::is_same_v<T, signed char>) s.writeInt8(v);
    else if constexpr (std::is_same_v<T, unsigned char>) s.writeUInt8(v);
    else if constexpr (std::is_same_v<T, short>) s.writeInt16(v);
    else if constexpr (std::is_same_v<T, unsigned short>) s.writeUInt16(v);
    else if constexpr (std::is_same_v<T, int>) s.writeInt32(v);
    else if constexpr (std::is_same_v<T, unsigned int>) s.writeUInt32(v);
    else if constexpr (std::is_same_v<T, float>) s.writeFloat(v);
    else if constexpr (std::is_same_v<T, double>) s.writeDouble(v);
    else if constexpr (std::is_same_v<T, MBlock>) s.writeBlock(v);
    else if constexpr (std::is_same_v<T, MString>) s.writeMString(v);
    else if constexpr (std::is_same_v<T, long long>) s.writeInt64(v);
    else if constexpr (std::is_same_v<T, unsigned long long>) s.writeUInt64(v);
    else if constexpr (std::is_same_v<T, bool>) s.writeUInt8(v ? 1 : 0);
    else if constexpr (std::is_same_v<T, MDString>) s.writeMDString(v);
    else static_assert(std::is_same_v<T, MNull>);
}

// Reads into a fresh value so that a failure leaves the target alone.
template <class T>
void readValue(ModelStream& s, T& v)
{
    if constexpr (std::is_same_v<T, signed char>) v = s.readInt8();
    else if constexpr (std::is_same_v<T, unsigned char>) v = s.readUInt8();
    else if constexpr (std::is_same_v<T, short>) v = s.readInt16();
    else if constexpr (std::is_same_v<T, unsigned short>) v = s.readUInt16();
    else if constexpr (std::is_same_v<T, int>) v = s.readInt32();
    else if constexpr (std::is_same_v<T, unsigned int>) v = s.readUInt32();
    else if constexpr (std::is_same_v<T, float>) v = s.readFloat();
    else if constexpr (std::is_same_v<T, double>) v = s.readDouble();
    else if constexpr (std::is_same_v<T, long long>) v = s.readInt64();
    else if constexpr (std::is_same_v<T, unsigned long long>) v = s.readUInt64();
    else if constexpr (std::is_same_v<T, bool>) v = s.readUInt8() != 0;
    else if constexpr (std::is_same_v<T, MBlock>) s.readBlock(v);
    else if constexpr (std::is_same_v<T, MString>) {
        MString text;
        s.readMString(text);
        v.swap(text);
    } else if constexpr (std::is_same_v<T, MDString>) s.readMDString(v);
    else static_assert(std::is_same_v<T, MNull>);
}

// Ordering within one type: IEEE order for floating point, unsigned bytes
// for blocks and texts, false before true, string lists item by item. Null
// values have no order.
template <class T>
bool lessValue(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, MNull>)
        return false;
    else
        return a < b;
}

} // namespace entrydetail

// One entry class per value type; the value is its only field.
template <class T>
class XMODEL_API AnyValueEntry final : public AnyValueEntryBase {
public:
    static constexpr unsigned kType = valueTypeId<T>;

    AnyValueEntry() : value() {}
    explicit AnyValueEntry(T v) : value(std::move(v)) {}
    AnyValueEntry(const AnyValueEntry&) = default;

    AnyValueEntryBase* clone() const override { return new AnyValueEntry(value); }

    bool equals(const AnyValueEntryBase& other) const override
    {
        if (other.getType() != static_cast<int>(kType))
            return false;
        // Every value of one type equals another only by content: string
        // lists compare item by item, so a changed list is seen as changed.
        return value == static_cast<const AnyValueEntry&>(other).value;
    }

    bool less(const AnyValueEntryBase& other) const override
    {
        if (other.getType() != static_cast<int>(kType))
            return static_cast<int>(kType) < other.getType();
        return entrydetail::lessValue(value, static_cast<const AnyValueEntry&>(other).value);
    }

    bool greater(const AnyValueEntryBase& other) const override
    {
        if (other.getType() != static_cast<int>(kType))
            return static_cast<int>(kType) > other.getType();
        return entrydetail::lessValue(static_cast<const AnyValueEntry&>(other).value, value);
    }

    void assign(const AnyValueEntryBase& other) override
    {
        if (other.getType() != static_cast<int>(kType))
            throw AnyValueTypeException();
        if (&other != this)
            value = static_cast<const AnyValueEntry&>(other).value;
    }

    double toDouble() const override { return XModel::toDouble(value); }
    void setFromDouble(double x) override { XModel::fromDouble(x, value); }
    std::string toString(const StringFormat& format) const override { return formatValue(value, format); }
    void fromString(const std::string& text) override { parseValue(value, text); }
    int getType() const override { return static_cast<int>(kType); }
    bool isNumeric() const override { return isScalarTypeId(kType); }
    void write(ModelStream& stream) const override { entrydetail::writeValue(stream, value); }

    void read(ModelStream& stream) override
    {
        if constexpr (isScalarTypeId(kType)) {
            T v{};
            entrydetail::readValue(stream, v);
            value = v;
        } else {
            entrydetail::readValue(stream, value);
        }
    }

    T value;
};

} // namespace XModel
