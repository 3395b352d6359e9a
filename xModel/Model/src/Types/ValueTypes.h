#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace XModel {

// A binary block: any bytes, zero bytes included.
class XMODEL_API MBlock : public std::basic_string<unsigned char> {
public:
    MBlock() = default;
    MBlock(const MBlock&) = default;
    MBlock(MBlock&&) noexcept = default;
    MBlock& operator=(const MBlock&) = default;
    MBlock& operator=(MBlock&&) noexcept = default;
    MBlock(const unsigned char* bytes, std::uint32_t count) : std::basic_string<unsigned char>(bytes, count) {}
    virtual ~MBlock() = default;
};

// A text of 8-bit characters, kept as given (no encoding is assumed).
class XMODEL_API MString : public std::string {
public:
    using std::string::string;
    MString() = default;
    MString(const std::string& text) : std::string(text) {}
    MString(std::string&& text) noexcept : std::string(std::move(text)) {}
};

// An ordered list of texts.
class XMODEL_API MDString : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
};

// The value without data; every MNull is like every other.
class XMODEL_API MNull {
public:
    friend constexpr bool operator==(const MNull&, const MNull&) { return true; }
};

// The fifteen value types by the id the binary stream writes before a value.
// Note the order: the 64-bit integers and Boolean come after Block and String.
enum ValueTypeId : unsigned {
    TypeByte = 0,
    TypeUByte = 1,
    TypeWord = 2,
    TypeUWord = 3,
    TypeLong = 4,
    TypeULong = 5,
    TypeFloat32 = 6,
    TypeFloat64 = 7,
    TypeBlock = 8,
    TypeString = 9,
    TypeLong64 = 10,
    TypeULong64 = 11,
    TypeBoolean = 12,
    TypeDString = 13,
    TypeNull = 14,
};

inline constexpr unsigned kValueTypeCount = 15;

template <class T> struct ValueTypeOf;
template <> struct ValueTypeOf<signed char> { static constexpr unsigned id = TypeByte; };
template <> struct ValueTypeOf<unsigned char> { static constexpr unsigned id = TypeUByte; };
template <> struct ValueTypeOf<short> { static constexpr unsigned id = TypeWord; };
template <> struct ValueTypeOf<unsigned short> { static constexpr unsigned id = TypeUWord; };
template <> struct ValueTypeOf<int> { static constexpr unsigned id = TypeLong; };
template <> struct ValueTypeOf<unsigned int> { static constexpr unsigned id = TypeULong; };
template <> struct ValueTypeOf<float> { static constexpr unsigned id = TypeFloat32; };
template <> struct ValueTypeOf<double> { static constexpr unsigned id = TypeFloat64; };
template <> struct ValueTypeOf<MBlock> { static constexpr unsigned id = TypeBlock; };
template <> struct ValueTypeOf<MString> { static constexpr unsigned id = TypeString; };
template <> struct ValueTypeOf<long long> { static constexpr unsigned id = TypeLong64; };
template <> struct ValueTypeOf<unsigned long long> { static constexpr unsigned id = TypeULong64; };
template <> struct ValueTypeOf<bool> { static constexpr unsigned id = TypeBoolean; };
template <> struct ValueTypeOf<MDString> { static constexpr unsigned id = TypeDString; };
template <> struct ValueTypeOf<MNull> { static constexpr unsigned id = TypeNull; };

template <class T> inline constexpr unsigned valueTypeId = ValueTypeOf<T>::id;

// Scalars live inline in an AnyValue; the others on the heap.
constexpr bool isScalarTypeId(unsigned id)
{
    return id <= TypeFloat64 || (id >= TypeLong64 && id <= TypeBoolean);
}

template <class T> inline constexpr bool isScalarValueType = isScalarTypeId(valueTypeId<T>);

// Calls f with std::type_identity<T> for the value type of the id and returns
// what it returns; an id outside 0 to 14 gets onInvalid's result instead.
// The one place that maps ids to types, so that tables of per-type code
// stay in step with the id order.
template <class F, class Invalid>
[[gnu::always_inline]] inline decltype(auto) visitValueType(unsigned id, F&& f, Invalid&& onInvalid)
{
    switch (id) {
    case TypeByte: return f(std::type_identity<signed char>{});
    case TypeUByte: return f(std::type_identity<unsigned char>{});
    case TypeWord: return f(std::type_identity<short>{});
    case TypeUWord: return f(std::type_identity<unsigned short>{});
    case TypeLong: return f(std::type_identity<int>{});
    case TypeULong: return f(std::type_identity<unsigned int>{});
    case TypeFloat32: return f(std::type_identity<float>{});
    case TypeFloat64: return f(std::type_identity<double>{});
    case TypeBlock: return f(std::type_identity<MBlock>{});
    case TypeString: return f(std::type_identity<MString>{});
    case TypeLong64: return f(std::type_identity<long long>{});
    case TypeULong64: return f(std::type_identity<unsigned long long>{});
    case TypeBoolean: return f(std::type_identity<bool>{});
    case TypeDString: return f(std::type_identity<MDString>{});
    case TypeNull: return f(std::type_identity<MNull>{});
    default: return onInvalid();
    }
}

} // namespace XModel
