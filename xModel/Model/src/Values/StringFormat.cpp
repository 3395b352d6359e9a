#include "Values/StringFormat.h"

#include "Stream/ModelStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

namespace XModel {

namespace {

// Every digit of a double's exact decimal expansion lies within this many
// places (and within this many hexadecimal places for the hex form), so a
// larger precision only adds zeros.
constexpr int kMaxDecimalDigits = 770;
constexpr int kMaxHexDigits = 13;

bool isFiniteText(const char* first)
{
    // to_chars writes "nan", "-nan", "inf", "-inf" for the special values,
    // as the C library's printf does on Linux.
    const char c = first[0] == '-' ? first[1] : first[0];
    return c != 'n' && c != 'i';
}

// Prints with to_chars at a precision no larger than needed, then pads the
// mantissa with zeros up to the requested precision (never more than the
// buffer can show): the caller cuts the text to its buffer, which gives the
// same text printf gives there.
[[gnu::noinline]] std::string printWithPadding(double value, std::chars_format form, int precision, int maxDigits,
                                               char exponentLetter, std::size_t limit)
{
    char buf[kMaxDecimalDigits + 400];
    const int used = std::min(precision, maxDigits);
    const auto r = std::to_chars(buf, buf + sizeof buf, value, form, used);
    std::string text(buf, r.ptr);
    if (precision > used && isFiniteText(buf)) {
        const std::size_t pad = std::min<std::size_t>(static_cast<std::size_t>(precision - used), limit);
        text.insert(text.find(exponentLetter), pad, '0');
    }
    return text;
}

[[gnu::noinline]] std::string printHex(double value, int precision, std::size_t limit)
{
    std::string text = printWithPadding(value, std::chars_format::hex, precision, kMaxHexDigits, 'p', limit);
    if (isFiniteText(text.c_str()))
        text.insert(text[0] == '-' ? 1 : 0, "0x");
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

[[gnu::noinline]] std::string printExponent(double value, int precision, std::size_t limit)
{
    std::string text = printWithPadding(value, std::chars_format::scientific, precision, kMaxDecimalDigits, 'e', limit);
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// The end of the fixed text [first, last) without its fraction's trailing
// zeros (and without the point when nothing is left after it).
[[gnu::always_inline]] inline char* strippedEnd(char* first, char* last)
{
    char* point = std::find(first, last, '.');
    if (point == last)
        return last;
    while (last[-1] == '0')
        --last;
    return last == point + 1 ? point : last;
}

// The fixed text of `value` at `precision` decimals, when it can be had
// without the exact conversion, which costs several times more. A whole
// number below 2^53 (steps and indices are, as are many displayed values)
// is exact as an integer. Otherwise the shortest round-trip text is the
// nearest point of the 10^-precision grid whenever it has no more decimals
// than asked and the value's ulp is below the grid step: the value then lies
// within half a step of it, so exact rounding gives the same digits. Zeros
// pad the fraction to the precision unless `padded` asks only for the
// length the padded text would have: the caller that strips the zeros again
// is spared writing them. Null when the exact form is needed.
[[gnu::always_inline]] inline char* shortFixed(double value, int precision, char* first, char* last,
                                               std::size_t* padded = nullptr)
{
    if (!std::isfinite(value))
        return nullptr;
    // A negative zero keeps its sign through the floating-point form.
    constexpr double kWholeLimit = 9007199254740992.0; // 2^53
    const bool whole =
        std::fabs(value) < kWholeLimit && value == std::trunc(value) && !(value == 0 && std::signbit(value));
    if (!whole) {
        // 10^-p rounded to a double; a step that rounds onto the power of
        // two compared with it only sends the value to the exact path.
        static constexpr double kStep[] = {1,    1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                           1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
        if (precision >= static_cast<int>(std::size(kStep)))
            return nullptr;
        int exponent = 0;
        std::frexp(value, &exponent);
        if (!(std::ldexp(1.0, exponent - 53) < kStep[precision]))
            return nullptr;
    }
    const auto r = whole ? std::to_chars(first, last, static_cast<std::int64_t>(value))
                         : std::to_chars(first, last, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return nullptr;
    char* end = r.ptr;
    char* point = std::find(first, end, '.');
    const int decimals = point == end ? 0 : static_cast<int>(end - point - 1);
    if (decimals > precision)
        return nullptr;
    if (decimals == precision)
        return padded != nullptr ? (*padded = static_cast<std::size_t>(end - first), end) : end;
    const std::size_t pad = static_cast<std::size_t>(precision - decimals) + (point == end ? 1 : 0);
    if (padded != nullptr) {
        // The shortest text has no trailing zeros in its fraction.
        *padded = static_cast<std::size_t>(end - first) + pad;
        return end;
    }
    if (static_cast<std::size_t>(last - end) < pad)
        return nullptr;
    if (point == end)
        *end++ = '.';
    return std::fill_n(end, precision - decimals, '0');
}

// The fixed text shortFixed or the exact conversion put into [buf, end)
// appended, stripped of its fraction's trailing zeros when asked; when the
// text is longer than the limit (`length`: the padded text's), the exponent
// form instead, which is final.
[[gnu::always_inline]] inline void appendFixed(double value, std::string& out, int precision, std::size_t limit,
                                               bool strip, char* buf, char* end, std::size_t length)
{
    if (length <= limit) {
        // By count: the range form goes through the general replace.
        out.append(buf, static_cast<std::size_t>((strip ? strippedEnd(buf, end) : end) - buf));
        return;
    }
    out += printExponent(value, precision, limit);
}

// Every form, in a room that takes the longest fixed text.
[[gnu::noinline]] void formatInFull(double value, std::string& out, const StringFormat& format, std::size_t buffer)
{
    const std::size_t limit = buffer - 1;
    // printf takes a negative precision as if none were given.
    const int precision = format.precision < 0 ? 6 : format.precision;
    if (format.flags & StringFormat::Hexadecimal) {
        out += printHex(value, precision, limit);
        return;
    }
    if (format.flags & StringFormat::Exponent) {
        out += printExponent(value, precision, limit);
        return;
    }
    if (precision < static_cast<int>(buffer)) {
        char buf[400];
        const bool strip = (format.flags & StringFormat::StripZeros) != 0;
        // Stripped only after the length check: the limit is that of the
        // padded text. The shortcut does not write the zeros stripping would
        // take away again; it gives the padded length instead.
        std::size_t padded = 0;
        char* end = shortFixed(value, precision, buf, buf + sizeof buf, strip ? &padded : nullptr);
        if (end == nullptr) {
            // The exact form, padded already.
            const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
            if (r.ec == std::errc()) {
                appendFixed(value, out, precision, limit, strip, buf, r.ptr, static_cast<std::size_t>(r.ptr - buf));
                return;
            }
        } else {
            appendFixed(value, out, precision, limit, strip, buf, end,
                        strip ? padded : static_cast<std::size_t>(end - buf));
            return;
        }
    }
    // The fixed form does not fit: the exponent form is final.
    out += printExponent(value, precision, limit);
}

void formatNumber(double value, std::string& out, const StringFormat& format, std::size_t buffer)
{
    // Most texts are fixed and short, and the shortcut gives them: it is
    // tried in a small room first, so that the large room and the other
    // forms are set up only for the rest. A text the small room cannot take
    // is made again in full, the same text.
    const int precision = format.precision < 0 ? 6 : format.precision;
    if ((format.flags & (StringFormat::Hexadecimal | StringFormat::Exponent)) == 0 &&
        precision < static_cast<int>(buffer)) {
        char buf[48];
        const bool strip = (format.flags & StringFormat::StripZeros) != 0;
        std::size_t padded = 0;
        if (char* end = shortFixed(value, precision, buf, buf + sizeof buf, strip ? &padded : nullptr)) {
            appendFixed(value, out, precision, buffer - 1, strip, buf, end,
                        strip ? padded : static_cast<std::size_t>(end - buf));
            return;
        }
    }
    formatInFull(value, out, format, buffer);
}

std::int32_t readDecimal(std::istream& in)
{
    // Digits only, whatever locale the stream carries; a number beyond the
    // 32-bit range saturates as stream extraction does.
    std::int64_t value = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
        value = value * 10 + (in.get() - '0');
        value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

void StringFormat::write(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(precision));
    stream.writeUInt32(flags);
    stream.writeUInt32(static_cast<std::uint32_t>(width));
}

void StringFormat::read(ModelStream& stream)
{
    // All three or nothing: a short stream leaves the format as it was.
    const auto p = static_cast<std::int32_t>(stream.readUInt32());
    const std::uint32_t f = stream.readUInt32();
    const auto w = static_cast<std::int32_t>(stream.readUInt32());
    precision = p;
    flags = f;
    width = w;
}

void StringFormat::readText(std::istream& in)
{
    flags = 0;
    for (int c = in.peek(); c != std::char_traits<char>::eof(); c = in.peek()) {
        if (c == '.') {
            in.get();
            precision = readDecimal(in);
        } else if (c == 'f') {
            in.get();
            flags &= ~Exponent;
        } else if (c == 'e') {
            in.get();
            flags |= Exponent;
        } else if (c == 'a') {
            in.get();
            flags |= Hexadecimal;
        } else if (c >= '0' && c <= '9') {
            width = readDecimal(in);
        } else {
            parseLetter(static_cast<char>(in.get()), in);
        }
    }
}

void StringFormat::writeText(std::ostream& out) const
{
    std::string text;
    char buf[16];
    if (width != 0)
        text.append(buf, std::to_chars(buf, buf + sizeof buf, width).ptr);
    text += '.';
    text.append(buf, std::to_chars(buf, buf + sizeof buf, precision).ptr);
    text += (flags & Hexadecimal) ? 'a' : (flags & Exponent) ? 'e' : 'f';
    out << text;
    writeSuffix(out);
}

void StringFormat::parseLetter(char letter, std::istream&)
{
    if (letter == 'Z')
        flags |= StripZeros;
}

void StringFormat::writeSuffix(std::ostream& out) const
{
    if (flags & StripZeros)
        out << 'Z';
}

std::string StringFormat::text() const
{
    std::ostringstream out;
    writeText(out);
    return out.str();
}

void StringFormat::formatFloat(float value, std::string& out, const StringFormat& format)
{
    formatNumber(value, out, format, kFloatBuffer);
}

void StringFormat::formatDouble(double value, std::string& out, const StringFormat& format)
{
    formatNumber(value, out, format, kDoubleBuffer);
}

} // namespace XModel
