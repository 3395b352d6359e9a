/*
 * Moves a number format between its fields, a binary stream and a short text form. Each override
 * adds its own part to the base class's work: writing appends the type and units after the base
 * fields, and letters and suffix go to the base version first. Reading from a stream does not use
 * the base version, so its field order must stay in step with what write() puts out.
 */
#include "Laws/ControlLawStringFormat.h"

#include "Stream/ModelStream.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace XModel {

namespace {

constexpr char kPrefixLetters[] = "MKNmuA";

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

ControlLawStringFormat::ControlLawStringFormat(std::int32_t precision, std::uint32_t flags, std::int32_t type,
                                               std::int32_t width)
    : StringFormat(width, precision, flags), type(type)
{
}

void ControlLawStringFormat::write(ModelStream& stream) const
{
    StringFormat::write(stream);
    stream.writeUInt8(static_cast<std::uint8_t>(type));
    stream.writeString(unitsText);
}

void ControlLawStringFormat::read(ModelStream& stream)
{
    // Everything is read into locals first: a stream that throws midway has then changed no field.
    const std::uint32_t p = stream.readUInt32();
    const std::uint32_t f = stream.readUInt32();
    const std::uint32_t w = stream.readUInt32();
    const std::uint8_t t = stream.readUInt8();
    std::string units;
    stream.readString(units);
    // 0xFFFFFFFF becomes 2147483647 here; a bare cast would give -1.
    precision = static_cast<std::int32_t>(std::min<std::uint32_t>(p, kMaxPrecision));
    flags = f;
    width = static_cast<std::int32_t>(std::min<std::uint32_t>(w, 0x7FFFFFFF));
    type = t;
    unitsText = std::move(units);
}

void ControlLawStringFormat::parseLetter(char letter, std::istream& in)
{
    StringFormat::parseLetter(letter, in);
    switch (letter) {
    case 'U': flags |= AppendUnits; break;
    case 'D': flags |= UseLawFormat; break;
    case '[':
        // The end of the text also closes a group, so "[N" works. Unknown letters are skipped.
        for (int c = in.get(); c != std::char_traits<char>::eof() && c != ']'; c = in.get()) {
            if (isBlank(c))
                continue;
            if (c == 'k')
                c = 'K';
            // The length 6 leaves out the terminating NUL, so the index stays within 0 to 5.
            if (const char* at = std::char_traits<char>::find(kPrefixLetters, 6, static_cast<char>(c)))
                type = static_cast<std::int32_t>(at - kPrefixLetters);
        }
        break;
    default: break;
    }
}

void ControlLawStringFormat::writeSuffix(std::ostream& out) const
{
    StringFormat::writeSuffix(out);
    if (flags & AppendUnits)
        out << 'U';
    if (flags & UseLawFormat)
        out << 'D';
    // A type read as 200 would index past the letters, so it writes no group.
    if (type >= 0 && type < 6)
        out << '[' << kPrefixLetters[type] << ']';
}

void ControlLawStringFormat::fromString(const std::string& text)
{
    std::istringstream in(text);
    readText(in);
}

} // namespace XModel
