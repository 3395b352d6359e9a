/*
 * Holds one constant factory object for each value type and finds it by using the type id as an
 * index into a table of pointers. The position in that table is the id, so its order must match
 * the ids the entries report. Name lookup goes through the same range check as factory lookup and
 * turns its exception into a fixed text.
 */
#include "Values/ModelTypeFactory.h"

#include "Exceptions/ModelExceptions.h"

namespace XModel {

namespace {

// Width 0, precision 6, the same as StringFormat::valueText(): 1.5 prints as "1.5", not
// "1.500000".
constexpr StringFormat kCommon{0, 6, StringFormat::StripZeros};

// Hexadecimal with 6 and 13 mantissa digits prints every float and double
// exactly.
constinit const ModelTypeFactory<signed char> kByte{"Byte", kCommon};
constinit const ModelTypeFactory<unsigned char> kUByte{"UByte", kCommon};
constinit const ModelTypeFactory<short> kWord{"Word", kCommon};
constinit const ModelTypeFactory<unsigned short> kUWord{"UWord", kCommon};
constinit const ModelTypeFactory<int> kLong{"Long", kCommon};
constinit const ModelTypeFactory<unsigned int> kULong{"ULong", kCommon};
constinit const ModelTypeFactory<float> kFloat32{"Float32", {0, 6, StringFormat::Hexadecimal}};
constinit const ModelTypeFactory<double> kFloat64{"Float64", {0, 13, StringFormat::Hexadecimal}};
constinit const ModelTypeFactory<MBlock> kBlock{"Block", kCommon};
constinit const ModelTypeFactory<MString> kString{"String", kCommon};
constinit const ModelTypeFactory<long long> kLong64{"Long64", kCommon};
constinit const ModelTypeFactory<unsigned long long> kULong64{"ULong64", kCommon};
constinit const ModelTypeFactory<bool> kBoolean{"Boolean", kCommon};
constinit const ModelTypeFactory<MDString> kDString{"DString", kCommon};
constinit const ModelTypeFactory<MNull> kNull{"Null", kCommon};

// In type-id order.
constinit const ModelTypeFactoryBase* const kFactories[kValueTypeCount] = {
    &kByte, &kUByte, &kWord,   &kUWord,  &kLong,    &kULong,   &kFloat32, &kFloat64,
    &kBlock, &kString, &kLong64, &kULong64, &kBoolean, &kDString, &kNull,
};

} // namespace

const ModelTypeFactoryBase& ModelTypeFactoryBase::get(std::uint32_t type)
{
    // The id is unsigned, so this single comparison also rejects a converted negative: -1 arrives
    // as 4294967295. The last id that passes is 14, kNull.
    if (type >= kValueTypeCount)
        throw UnknownTypeException();
    return *kFactories[type];
}

const char* ModelTypeFactoryBase::getTypeName(std::uint32_t type)
{
    try {
        return get(type).getName();
    } catch (const UnknownTypeException&) {
        // The caught exception still logs "Unknown type" when it goes.
        return "UNKNOWN";
    }
}

} // namespace XModel
