#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

#include <string>

// The laws of text values that hold more than free text: identifiers,
// texts held to a length, secrets and lists of router paths.
namespace XModel {

// A text that holds an unsigned 32-bit decimal identifier: a new value is
// rewritten as its number ("0042" becomes "42", "abc" becomes "0") and held
// to the limit texts when they are not empty.
class XMODEL_API NumericIdControlLaw : public ControlLaw<MString> {
public:
    NumericIdControlLaw(const MString& min, const MString& max);

    bool snapToStep(const MString& lo, const MString& hi, const MString& step, bool useMinOut, bool useMaxOut,
                    const MString& current, MString& value, const ControlLawStringFormat& format) const override;
};

// A text cut to the format's precision, or padded with blanks to its width.
// Answers unchanged in either case, as the parameter's constrain step
// expects of it.
class XMODEL_API StringControlLaw : public ControlLaw<MString> {
public:
    // Padding stops here, so a width read from a class file cannot make a
    // text of gigabytes.
    static constexpr std::size_t kMaxPadWidth = 4096;

    StringControlLaw(const MString& min, const MString& max);

    bool snapToStep(const MString& lo, const MString& hi, const MString& step, bool useMinOut, bool useMaxOut,
                    const MString& current, MString& value, const ControlLawStringFormat& format) const override;
};

// A secret: every text of a value is the mask, whatever the value holds, so
// no display, descriptor or log shows it. Values are set from text as with
// any text law.
class XMODEL_API PasswordControlLaw : public ControlLaw<MString> {
public:
    static constexpr const char* kMask = "********";

    PasswordControlLaw();

    std::string valueToText(const MString& value, const MString& lo, const MString& hi, bool useMinOut,
                            bool useMaxOut, const ControlLawStringFormat& format) const override;
    std::string anyValueToText(const AnyValue& value, const MString& lo, const MString& hi, bool useMinOut,
                               bool useMaxOut, const ControlLawStringFormat& format) const override;
    bool masksValues() const override { return true; }
};

// A list of path names written as one text, numbered runs compressed:
// In1, In2, In3, Out5 is written "In[1,3]|Out5" and read back as the four.
class XMODEL_API RouterPathControlLaw : public ControlLaw<MDString> {
public:
    // A text never expands into more items, or more characters in all,
    // than these; a longer run is cut and the cut is logged.
    static constexpr std::size_t kMaxItems = 65536;
    static constexpr std::size_t kMaxCharacters = std::size_t{1} << 22;

    RouterPathControlLaw();

    std::string valueToText(const MDString& value, const MDString& lo, const MDString& hi, bool useMinOut,
                            bool useMaxOut, const ControlLawStringFormat& format) const override;
    MDString textToValue(const std::string& text) const override;
};

} // namespace XModel
