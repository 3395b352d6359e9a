/*
 * Gives each held type its text and converts between Variant and AnyValue. VariantEntry's toString
 * calls the text overloads, whose output fromText can read. On the way in, a switch on the
 * AnyValue's type decides what is held; on the way out, a table keyed by type name picks the
 * conversion. A type without its own case comes in as a string, so a round trip may change the
 * type.
 */
#include "Variant/Variant.h"

#include "Values/AnyValue.h"
#include "Variant/TypedText.h"

#include <charconv>
#include <cstring>

namespace XModel {

namespace variantdetail {

namespace {

template <class I>
std::string decimal(I v)
{
    // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters, so
    // to_chars has room. It writes no NUL; the returned ptr marks the end.
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

} // namespace

std::string text(int v) { return decimal(v); }
std::string text(unsigned int v) { return decimal(v); }
std::string text(long long v) { return decimal(v); }
std::string text(unsigned long long v) { return decimal(v); }
std::string text(const std::string& v) { return v; }
std::string text(bool v) { return v ? "1" : "0"; }

std::string text(double v)
{
    // The longest finite double takes a sign, 309 digits, the point and 6 decimals: 317
    // characters.
    char buf[400];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6).ptr);
}

// Widening to double is exact, so the digits are those of the float's own value.
std::string text(float v) { return text(static_cast<double>(v)); }

std::string text(const std::vector<unsigned char>& v) { return blockToText(v); }

} // namespace variantdetail

Variant::Variant(const AnyValue& value)
{
    // emplace deduces the held type from the as<> type. Exactly one may run: it builds in the raw
    // storage without destroying an earlier entry, so each case needs its break.
    switch (value.getType()) {
    case TypeLong: emplace(value.as<int>()); break;
    case TypeULong: emplace(value.as<unsigned int>()); break;
    case TypeFloat32: emplace(value.as<float>()); break;
    case TypeFloat64: emplace(value.as<double>()); break;
    case TypeBlock: {
        const MBlock& b = value.as<MBlock>();
        emplace(Block(b.begin(), b.end()));
        break;
    }
    case TypeLong64: emplace(value.as<long long>()); break;
    case TypeULong64: emplace(value.as<unsigned long long>()); break;
    case TypeBoolean: emplace(value.as<bool>()); break;
    default: emplace(value.toString(StringFormat::valueText())); break;
    }
}

namespace {

// By type name, as files carry it; get<T> checks that the held type agrees.
struct ToAnyValueRow {
    const char* name;
    AnyValue (*convert)(const Variant&);
};

// Has a row for each of the nine held types; a name that differs from variantdetail::Name would
// make toAnyValue throw for that type.
const ToAnyValueRow kToAnyValue[] = {
    {"int32", [](const Variant& v) { return AnyValue(v.get<int>()); }},
    {"uint32", [](const Variant& v) { return AnyValue(v.get<unsigned int>()); }},
    {"float", [](const Variant& v) { return AnyValue(v.get<float>()); }},
    {"double", [](const Variant& v) { return AnyValue(v.get<double>()); }},
    {"block",
     [](const Variant& v) {
         const Variant::Block& b = v.get<Variant::Block>();
         return AnyValue(MBlock(b.data(), static_cast<std::uint32_t>(b.size())));
     }},
    {"string", [](const Variant& v) { return AnyValue(MString(v.get<std::string>())); }},
    {"int64", [](const Variant& v) { return AnyValue(v.get<long long>()); }},
    {"uint64", [](const Variant& v) { return AnyValue(v.get<unsigned long long>()); }},
    {"bool", [](const Variant& v) { return AnyValue(v.get<bool>()); }},
};

} // namespace

AnyValue toAnyValue(const Variant& variant)
{
    const char* name = variant.typeName();
    // The characters are compared because equal literals need not share an address.
    for (const ToAnyValueRow& row : kToAnyValue)
        if (std::strcmp(row.name, name) == 0)
            return row.convert(variant);
    throw std::invalid_argument("type mismatch");
}

} // namespace XModel
