#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace XModel {

class ModelStream;

// How a floating-point value is printed: precision digits after the point
// (of the mantissa for the exponent and hexadecimal forms) and the flags
// below. The width is carried and written in the text form but takes no part
// in printing.
//
// Numbers are printed the same whatever locale the host process has set.
class XMODEL_API StringFormat {
public:
    static constexpr std::uint32_t StripZeros = 1;
    static constexpr std::uint32_t Exponent = 2;
    static constexpr std::uint32_t Hexadecimal = 4; // wins over Exponent

    // Buffer sizes of the printed forms, terminator included.
    static constexpr std::size_t kFloatBuffer = 40;
    static constexpr std::size_t kDoubleBuffer = 80;

    // The common text format: six decimals, trailing zeros stripped (".6fZ").
    static constexpr StringFormat valueText() { return StringFormat(0, 6, StripZeros); }

    constexpr StringFormat() = default;
    constexpr StringFormat(std::int32_t width, std::int32_t precision, std::uint32_t flags)
        : width(width), precision(precision), flags(flags)
    {
    }

    // Precision, flags, width, each as UInt32, in this order.
    virtual void write(ModelStream& stream) const;
    virtual void read(ModelStream& stream);
    // The text form, such as ".6fZ" or "10.3e".
    virtual void readText(std::istream& in);
    virtual void writeText(std::ostream& out) const;
    // A character readText does not know; the base takes "Z" as StripZeros.
    virtual void parseLetter(char letter, std::istream& in);
    virtual void writeSuffix(std::ostream& out) const;

    std::string text() const;

    static void formatFloat(float value, std::string& out, const StringFormat& format);
    static void formatDouble(double value, std::string& out, const StringFormat& format);

    friend bool operator==(const StringFormat& a, const StringFormat& b)
    {
        return a.width == b.width && a.precision == b.precision && a.flags == b.flags;
    }

    std::int32_t width = 0;
    std::int32_t precision = 6;
    std::uint32_t flags = 0;
};

} // namespace XModel
