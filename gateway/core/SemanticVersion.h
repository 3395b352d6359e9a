#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// How a version text reads. Strict: the whole text is major.minor.patch,
// each part "0" or a number without a leading zero, then any suffix (a
// pre-release or build tag, not kept) on one line. Loose: otherwise the
// first number anywhere in the text is the major part, and what follows it
// on its line, with its dots taken out, gives the minor part as a leading
// integer (blanks and a sign allowed); the patch is 0. Invalid: no digit.
// A number "0" ends at the zero, so "007" reads as major 0 and minor 7. A
// part that is not a number or does not fit 32 bits counts as 0. This is a
// plain scanner: version texts come from devices and packages.
struct VersionText {
    enum class Form { Strict, Loose, Invalid };
    Form form = Form::Invalid;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    // The part of the text that was read: the whole text when strict, from
    // the first number to the end of its line when loose.
    std::string_view matched;
};

VersionText ReadVersionText(std::string_view text);

// A version as a device reports it or a package declares it, in three
// numbers. Versions compare by their numbers only: "1.2.3-beta" equals
// "1.2.3". Reading a version logs how it was read.
class SemanticVersion {
public:
    explicit SemanticVersion(std::string text);

    const std::string& Text() const { return _text; }
    std::int32_t Major() const { return _major; }
    std::int32_t Minor() const { return _minor; }
    std::int32_t Patch() const { return _patch; }

    bool operator==(const SemanticVersion& other) const;
    std::strong_ordering operator<=>(const SemanticVersion& other) const;

    // "major.minor.patch" in decimal.
    std::string ToString() const;

private:
    void Parse();

    std::string _text;
    std::int32_t _major = 0;
    std::int32_t _minor = 0;
    std::int32_t _patch = 0;
};
