/*
 * Turns property text into typed values and back, independent of the process's locale because
 * numbers go through std::from_chars. variantFromTypedText splits at the first colon, and decode
 * picks a fromText specialization by the type name. Integers pass through readMagnitude, which
 * yields a sign and a 64-bit magnitude, and the signed or unsigned reader then applies the target
 * type's range. typedText and blockToText go the other way. No state is shared, and malformed
 * numbers and blocks are reported by exceptions.
 */
#include "Variant/TypedText.h"

#include "Values/Base64Text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace XModel {

namespace {

// The six characters isspace accepts in the C locale, spelled out so that setlocale cannot change
// which ones are skipped.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Where a number's sign or first digit stands: after the leading white
// space.
std::size_t numberStart(std::string_view text)
{
    // An empty or all-blank text gives text.size(), so callers must check the bound before they
    // read a character.
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// A number before any type's range is applied. The sign is kept apart because the magnitude of
// int64's minimum, 9223372036854775808, is one more than a long long holds. When tooLarge is set,
// value is still 0, since from_chars leaves it untouched on overflow: callers must ask the flag as
// well.
struct Magnitude {
    bool negative = false;
    bool tooLarge = false; // more than 64 bits of magnitude
    std::uint64_t value = 0;
};

// The sign and digits strtol would read; `name` words the failure when
// there are no digits.
Magnitude readMagnitude(std::string_view text, const char* name)
{
    std::size_t i = numberStart(text);
    Magnitude m;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        m.negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // With a digit assured here, from_chars can fail only by overflow, so the one error test below
    // is enough. Only one sign was taken above, so "+-5" stops here at its "-".
    if (first == last || *first < '0' || *first > '9')
        throw std::invalid_argument(std::string("invalid ") + name + " argument");
    const auto [end, error] = std::from_chars(first, last, m.value, 10);
    (void)end;
    m.tooLarge = error == std::errc::result_out_of_range;
    return m;
}

template <class T>
T signedFromText(std::string_view text, const char* name)
{
    const Magnitude m = readMagnitude(text, name);
    // A negative number may go one further than a positive one: for int the limit is 2147483647,
    // or 2147483648 after a "-".
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (m.negative ? 1 : 0);
    if (m.tooLarge || m.value > limit)
        throw std::out_of_range(std::string(name) + " argument out of range");
    // For "-2147483648", value - 1 is 2147483647, which negated and less 1 gives the minimum
    // without overflow. "-0" works too: 0 - 1 wraps round and casts to -1, and -(-1) - 1 is 0.
    if (!m.negative)
        return static_cast<T>(m.value);
    // -limit fits T even when limit itself does not.
    return static_cast<T>(-static_cast<std::int64_t>(m.value - 1) - 1);
}

template <class T>
T unsignedFromText(std::string_view text, const char* name, const char* typeName)
{
    const Magnitude m = readMagnitude(text, name);
    // "-0" is let through as 0. tooLarge must be asked too: value is 0 then, and
    // "-99999999999999999999" would otherwise pass for "-0".
    if (m.negative && (m.tooLarge || m.value != 0))
        throw std::out_of_range("value " + std::string(text) + " is out of range for " + typeName);
    // For uint64_t the comparison can never hold, and tooLarge alone marks the overflow.
    if (m.tooLarge || m.value > std::numeric_limits<T>::max())
        throw std::out_of_range(std::string(name) + " argument out of range");
    return static_cast<T>(m.value);
}

template <class T>
T floatFromText(std::string_view text, const char* name)
{
    std::size_t i = numberStart(text);
    // from_chars takes a "-" but not a "+", and "+-1" is no number.
    if (i < text.size() && text[i] == '+' && !(i + 1 < text.size() && text[i + 1] == '-'))
        ++i;
    T value{};
    // Reading stops at the first character that does not fit, so "2.5kHz" gives 2.5. The general
    // format takes fixed and exponent forms but no hexadecimal: "0x10" reads as 0.
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                              std::chars_format::general);
    (void)end;
    if (error == std::errc::invalid_argument)
        throw std::invalid_argument(std::string("invalid ") + name + " argument");
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range(std::string(name) + " argument out of range");
    return value;
}

} // namespace

template <>
int fromText<int>(std::string_view text)
{
    return signedFromText<int>(text, "stol");
}

template <>
unsigned int fromText<unsigned int>(std::string_view text)
{
    return unsignedFromText<unsigned int>(text, "stoul", "uint32_t");
}

template <>
long long fromText<long long>(std::string_view text)
{
    return signedFromText<long long>(text, "stoll");
}

template <>
unsigned long long fromText<unsigned long long>(std::string_view text)
{
    return unsignedFromText<unsigned long long>(text, "stoull", "uint64_t");
}

template <>
float fromText<float>(std::string_view text)
{
    return floatFromText<float>(text, "stof");
}

template <>
double fromText<double>(std::string_view text)
{
    return floatFromText<double>(text, "stod");
}

template <>
bool fromText<bool>(std::string_view text)
{
    // An exact match with no white space skipped, so " true" is false; nothing throws.
    return text == "true" || text == "1";
}

template <>
Variant::Block fromText<Variant::Block>(std::string_view text)
{
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    // The codec counts in 32 bits.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("block value of " + std::to_string(text.size()) + " characters is too long");
    // Four characters give at most three bytes: "QUJDQQ" needs 6 / 4 * 3 = 3. length goes in as
    // characters and comes back as bytes, which may be fewer than the room made: "QQ==" has room
    // for 3 and gives 1.
    Variant::Block bytes(text.size() / 4 * 3);
    auto length = static_cast<std::int32_t>(text.size());
    if (base64Decode(bytes.data(), text.data(), length) == 0)
        throw std::invalid_argument("block value is not Base64");
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// The largest block taken is 536870911 groups of three, 1610612733 bytes; its 2147483644
// characters still fit a signed 32-bit count.
std::string blockToText(const Variant::Block& bytes)
{
    // The codec counts in 32 bits, its output too.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / 4 * 3)
        throw std::length_error("block value of " + std::to_string(bytes.size()) + " bytes is too long");
    // Each started group of three bytes takes four characters: 2 bytes give (2 + 2) / 3 * 4 = 4,
    // and none give 0.
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    auto length = static_cast<std::int32_t>(bytes.size());
    base64Encode(text.data(), bytes.data(), length);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

namespace {

// The names must stay equal to those in variantdetail::Name, or typedText would write text that
// cannot be read back. The C++ type handed to Variant selects its constructor and so the type
// held.
Variant decode(std::string_view type, std::string_view value)
{
    if (type == "string")
        return Variant(std::string(value));
    if (type == "int32")
        return Variant(fromText<int>(value));
    if (type == "uint32")
        return Variant(fromText<unsigned int>(value));
    if (type == "bool")
        return Variant(fromText<bool>(value));
    if (type == "double")
        return Variant(fromText<double>(value));
    if (type == "float")
        return Variant(fromText<float>(value));
    if (type == "int64")
        return Variant(fromText<long long>(value));
    if (type == "uint64")
        return Variant(fromText<unsigned long long>(value));
    if (type == "block")
        return Variant(fromText<Variant::Block>(value));
    throw std::invalid_argument("unrecognized variant type: " + std::string(type));
}

} // namespace

Variant variantFromTypedText(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return decode(text, text);
    // Later colons belong to the value: "string:a:b" holds "a:b".
    return decode(text.substr(0, colon), text.substr(colon + 1));
}

// Floating-point text has six decimals, so a double of 0.0000001 is written as "double:0.000000"
// and reads back as 0.
std::string typedText(const Variant& value)
{
    const char* type = value.typeName();
    std::string text = value.toString();
    text.insert(0, ":");
    text.insert(0, type);
    return text;
}

} // namespace XModel
