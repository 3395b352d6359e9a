#include "Values/StringFormat.h"

#include "Stream/ModelStream.h"

#include <algorithm>
#include <charconv>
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
std::string printWithPadding(double value, std::chars_format form, int precision, int maxDigits, char exponentLetter,
                             std::size_t limit)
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

std::string printHex(double value, int precision, std::size_t limit)
{
    std::string text = printWithPadding(value, std::chars_format::hex, precision, kMaxHexDigits, 'p', limit);
    if (isFiniteText(text.c_str()))
        text.insert(text[0] == '-' ? 1 : 0, "0x");
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

std::string printExponent(double value, int precision, std::size_t limit)
{
    std::string text = printWithPadding(value, std::chars_format::scientific, precision, kMaxDecimalDigits, 'e', limit);
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

void stripZeros(std::string& text)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return;
    const std::size_t last = text.find_last_not_of('0');
    text.resize(last == point ? point : last + 1);
}

void formatNumber(double value, std::string& out, const StringFormat& format, std::size_t buffer)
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
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
        if (r.ec == std::errc() && static_cast<std::size_t>(r.ptr - buf) <= limit) {
            std::string text(buf, r.ptr);
            if (format.flags & StringFormat::StripZeros)
                stripZeros(text);
            out += text;
            return;
        }
    }
    // The fixed form does not fit: the exponent form is final.
    out += printExponent(value, precision, limit);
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
