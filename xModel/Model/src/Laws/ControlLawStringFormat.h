#pragma once

#include "Types/Export.h"
#include "Values/StringFormat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

// The number format a request for a display text carries: the digits and
// notation of StringFormat, whether the unit word follows, and which unit
// prefix the number is shown with. Text form ".6fZU[A]": "U" appends units,
// "D" defers to the law's own format, "[M]", "[K]", "[N]", "[m]", "[u]" or
// "[A]" picks the prefix (the last letter of a group wins). The flags 0x8000,
// 0x40000 and 0x80000 have no letter and come only from the stream form or
// a constructor.
//
// Copies carry every field, the own units text included.
class XMODEL_API ControlLawStringFormat : public StringFormat {
public:
    static constexpr std::uint32_t UseDefinitionFormat = 0x8000;
    static constexpr std::uint32_t UseLawFormat = 0x10000;
    static constexpr std::uint32_t AppendUnits = 0x20000;
    static constexpr std::uint32_t Fixed = 0x40000;
    static constexpr std::uint32_t OwnUnitsText = 0x80000;

    enum Prefix : std::int32_t { Mega = 0, Kilo = 1, None = 2, Milli = 3, Micro = 4, Auto = 5 };

    // The precision read from a stream or a text is kept at or below this:
    // a 32-bit value from outside must not turn into a negative precision.
    static constexpr std::int32_t kMaxPrecision = 0x7FFFFFFF;

    ControlLawStringFormat(std::int32_t precision = 6, std::uint32_t flags = StripZeros | AppendUnits,
                           std::int32_t type = Auto, std::int32_t width = 0);
    ControlLawStringFormat(const ControlLawStringFormat&) = default;
    ControlLawStringFormat& operator=(const ControlLawStringFormat&) = default;
    virtual ~ControlLawStringFormat() = default;

    bool isFixed() const { return (flags & Fixed) != 0; }
    bool appendsUnits() const { return (flags & AppendUnits) != 0; }
    void setStripZeros(bool on) { flags = on ? (flags | StripZeros) : (flags & ~StripZeros); }

    // Precision, flags, width (UInt32 each), type (UInt8), units text. A
    // stream that ends early leaves the format as it was.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    void parseLetter(char letter, std::istream& in) override;
    void writeSuffix(std::ostream& out) const override;

    std::unique_ptr<ControlLawStringFormat> clone() const { return std::make_unique<ControlLawStringFormat>(*this); }
    // Reads the text form over the current fields: the flags are those of
    // the text, width, precision and type keep their values unless the text
    // gives them.
    void fromString(const std::string& text);

    friend bool operator==(const ControlLawStringFormat& a, const ControlLawStringFormat& b)
    {
        return static_cast<const StringFormat&>(a) == static_cast<const StringFormat&>(b) && a.type == b.type &&
               a.unitsText == b.unitsText;
    }

    std::int32_t type = Auto;
    std::string unitsText;
};

} // namespace XModel
