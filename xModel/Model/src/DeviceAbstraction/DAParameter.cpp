/*
 * Holds one value of type T for each element of a device-side control and moves those values
 * between callers, listeners and the model stream. The setters for text, doubles and AnyValue
 * convert first and then all go through the virtual setValue, which checks, limits, stores, marks
 * and notifies in that order. Reads go through getValue and the same element check. values_ must
 * hold getCount() elements, so setDimensions and read change the base's count and this vector
 * together.
 */
#include "DeviceAbstraction/DAParameter.h"

#include "Attributes/ValueConversions.h"
#include "Exceptions/ModelExceptions.h"
#include "DeviceAbstraction/ParameterTraits.h"
#include "Values/AnyValueEntry.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace XModel {

namespace {

// Numbers whose stream form is their bits, most significant byte first.
template <class T>
constexpr bool kBulk = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The unsigned integer as wide as T, so that a float or double can be byte-swapped as plain bits.
// Any size other than 1, 2 or 4 falls to 64 bits, so T must then be 8 bytes wide or the copies
// below would overrun it.
template <class T>
using BitsOf = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                  std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                     std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <class B>
B swapped(B bits)
{
    if constexpr (sizeof(B) == 1)
        return bits;
    else if constexpr (sizeof(B) == 2)
        return __builtin_bswap16(bits);
    else if constexpr (sizeof(B) == 4)
        return __builtin_bswap32(bits);
    else
        return __builtin_bswap64(bits);
}

template <class T>
void putBigEndian(unsigned char* out, T value)
{
    BitsOf<T> bits;
    // memcpy avoids aliasing and alignment trouble, since out may point anywhere in a byte run. On
    // a little-endian host the 16-bit value 0x1234 lies in memory as 34 12; after the swap it goes
    // out as 12 34.
    std::memcpy(&bits, &value, sizeof bits);
    if constexpr (std::endian::native == std::endian::little)
        bits = swapped(bits);
    std::memcpy(out, &bits, sizeof bits);
}

template <class T>
T getBigEndian(const unsigned char* in)
{
    BitsOf<T> bits;
    std::memcpy(&bits, in, sizeof bits);
    if constexpr (std::endian::native == std::endian::little)
        bits = swapped(bits);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

template <class T>
DAParameter<T>::DAParameter() : values_(1)
{
}

// The base is built first, so getCount() already gives the checked size when values_ is made:
// width 3 and height 0 give three elements. The default is stored as given, without limiting it to
// the range, and no element is marked pending.
template <class T>
DAParameter<T>::DAParameter(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t wireValue,
                            const T& min, const T& max, const T& defaultValue, std::uint32_t width,
                            std::uint32_t height, std::string widthProperty, std::string heightProperty)
    : DAParameterBase(id, std::move(name), flags, wireValue, width, height, std::move(widthProperty),
                      std::move(heightProperty)),
      min_(min), max_(max), default_(defaultValue), values_(getCount(), defaultValue)
{
}

template <class T>
DAParameter<T>::~DAParameter() = default;

template <class T>
std::uint32_t DAParameter<T>::checkedPosition(const DAParameterIndex& index) const
{
    // Only the combined number is tested, not x and y apart: with width 4 and height 2, (5, 0) is
    // number 5 and reaches the same element as (1, 1), while (0, 2) is number 8 and throws.
    const std::uint32_t p = bitIndex(index);
    if (p >= getCount())
        throw BadDAParameterIndexException(getId(), index);
    return p;
}

template <class T>
T DAParameter<T>::getValue(const DAParameterIndex& index) const
{
    return values_[checkedPosition(index)];
}

template <class T>
bool DAParameter<T>::setValue(const T& value, const DAParameterIndex& index)
{
    const std::uint32_t p = checkedPosition(index);
    // The comparison and the store both use the limited value: for an int with a range of 0 to
    // 100, setting 150 over a stored 100 is no change.
    const T& stored = valueconv::clamp(value, min_, max_);
    bool changed = false;
    // vector<bool> hands out proxies instead of bool references, so a bit is compared and assigned
    // directly here.
    if constexpr (std::is_same_v<T, bool>) {
        changed = values_[p] != stored;
        values_[p] = stored;
    } else {
        // Must come before the store, which overwrites the old value it compares with.
        changed = ParameterTraits<T>::changed(values_[p], stored);
        ParameterTraits<T>::store(values_[p], stored);
    }
    // The mark does not depend on changed: writing an equal value again still makes the element
    // pending.
    if (!isReadOnly())
        markChanged(index);
    // Listeners run inside this call, after the value is stored and marked, and hear of unchanged
    // writes too, with changed false.
    if (!isInputPort() && !isOutputPort())
        notifyBindings(index, changed);
    return changed;
}

template <class T>
bool DAParameter<T>::setAnyValue(const AnyValue& value, const DAParameterIndex& index)
{
    // No conversion is tried: an int value offered to a double parameter is refused before
    // anything is stored.
    if (value.getType() != static_cast<int>(valueTypeId<T>))
        throw BadDAParameterTypeException(getId());
    return setValue(value.as<T>(), index);
}

template <class T>
bool DAParameter<T>::setFromDouble(double x, const DAParameterIndex& index)
{
    return setValue(valueconv::fromNumber<T>(x), index);
}

template <class T>
double DAParameter<T>::getAsDouble(const DAParameterIndex& index) const
{
    return toDouble(getValue(index));
}

template <class T>
bool DAParameter<T>::setFromString(const std::string& text, const DAParameterIndex& index)
{
    return setValue(valueconv::fromText<T>(text), index);
}

template <class T>
std::string DAParameter<T>::toString(const DAParameterIndex& index) const
{
    return formatValue(getValue(index), StringFormat::valueText());
}

template <class T>
void DAParameter<T>::setDimensions(std::uint32_t width, std::uint32_t height)
{
    // Goes first because it throws on an oversized array before values_ is touched, and because
    // getCount() below must be the new count. Values keep their numbers, not their coordinates:
    // going from width 2 to 3, element 2 moves from (0, 1) to (2, 0).
    resizeMarks(width, height);
    values_.resize(getCount(), default_);
}

template <class T>
void DAParameter<T>::write(ModelStream& stream) const
{
    writeCommon(stream);
    entrydetail::writeValue(stream, min_);
    entrydetail::writeValue(stream, max_);
    entrydetail::writeValue(stream, default_);
    stream.writeUInt32(static_cast<std::uint32_t>(values_.size()));
    if constexpr (kBulk<T>) {
        // Every stream writes numbers most significant byte first: the
        // values go out as one run of those bytes.
        std::vector<unsigned char> bytes(values_.size() * sizeof(T));
        for (std::size_t i = 0; i < values_.size(); ++i)
            putBigEndian(bytes.data() + i * sizeof(T), values_[i]);
        stream.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } else {
        for (const T& value : values_)
            entrydetail::writeValue(stream, value);
    }
}

template <class T>
void DAParameter<T>::read(ModelStream& stream)
{
    // Everything is read into locals, so a throw on the way leaves the members alone.
    Common common = readCommon(stream);
    T min{};
    T max{};
    T defaultValue{};
    entrydetail::readValue(stream, min);
    entrydetail::readValue(stream, max);
    entrydetail::readValue(stream, defaultValue);
    // One value per element: the count was held to the marks, whose bytes
    // were there.
    const std::uint32_t n = stream.readUInt32();
    if (n != common.count)
        throw ModelStreamReadException();
    std::vector<T> values;
    if constexpr (kBulk<T>) {
        // n is at most the marks' bytes read already, so this room is
        // bounded by the record; a stream that ends early throws here.
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * sizeof(T));
        stream.readRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        values.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            values[i] = getBigEndian<T>(bytes.data() + static_cast<std::size_t>(i) * sizeof(T));
    } else {
        values.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            T value{};
            entrydetail::readValue(stream, value);
            values.push_back(std::move(value));
        }
    }
    // The stream is finished with by now. Values are taken as recorded, neither limited to the
    // range nor announced to listeners.
    adoptCommon(std::move(common));
    min_ = std::move(min);
    max_ = std::move(max);
    default_ = std::move(defaultValue);
    values_ = std::move(values);
}

template <class T>
void DAParameter<T>::writeValue(ModelStream& stream, const DAParameterIndex& index) const
{
    const T value = getValue(index);
    // The type byte lets readValue take the value back through AnyValue, which needs to know what
    // follows.
    stream.writeUInt8(static_cast<std::uint8_t>(valueTypeId<T>));
    entrydetail::writeValue(stream, value);
}

template <class T>
void DAParameter<T>::readValue(ModelStream& stream, const DAParameterIndex& index)
{
    AnyValue value;
    value.read(stream);
    // Unlike read, this is an ordinary set: the value is limited, marked and announced. The index
    // is checked only now, after the value has been taken from the stream.
    setValue(value.as<T>(), index);
}

// The member bodies live in this source file, so each type used elsewhere needs an instantiation
// here, matching the extern list in the header.
#define XMODEL_DA_PARAMETER(T)                                                                                        \
    template class DAParameter<T>;
XMODEL_DA_PARAMETER(signed char)
XMODEL_DA_PARAMETER(unsigned char)
XMODEL_DA_PARAMETER(short)
XMODEL_DA_PARAMETER(unsigned short)
XMODEL_DA_PARAMETER(int)
XMODEL_DA_PARAMETER(unsigned int)
XMODEL_DA_PARAMETER(float)
XMODEL_DA_PARAMETER(double)
XMODEL_DA_PARAMETER(MBlock)
XMODEL_DA_PARAMETER(MString)
XMODEL_DA_PARAMETER(long long)
XMODEL_DA_PARAMETER(unsigned long long)
XMODEL_DA_PARAMETER(bool)
XMODEL_DA_PARAMETER(MDString)
XMODEL_DA_PARAMETER(MNull)
#undef XMODEL_DA_PARAMETER

DAParameterBase* createDAParameter(std::uint32_t type)
{
    // The visitor passes a tag whose nested type is T. Both lambdas spell out the base pointer as
    // return type, since each DAParameter<T>* would otherwise be a different type.
    return visitValueType(
        type, [](auto t) -> DAParameterBase* { return new DAParameter<typename decltype(t)::type>(); },
        []() -> DAParameterBase* { throw UnknownTypeException(); });
}

} // namespace XModel
