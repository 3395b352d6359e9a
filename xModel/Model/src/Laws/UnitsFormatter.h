#pragma once

#include "Types/Export.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace XModel {

// The unit words of a law by decimal prefix kind: the word shown for each
// kind and every word accepted when a text is read back. The kinds are
// relative to the law's base unit (for a milliseconds law "s" is its kilo
// kind), not to the SI prefix a word carries. Filled once by the
// constructor; laws hold copies.
class XMODEL_API UnitsFormatter {
public:
    enum Kind : int { Mega = 0, Kilo = 1, None = 2, Milli = 3, Micro = 4, Auto = 5 };
    static constexpr int kKinds = 6;

    // Each text is a comma-separated list of words; they fill the kinds
    // None, Kilo, Mega, Milli and Micro in this order. Words are not trimmed
    // (a blank after a comma belongs to the next word), empty words are
    // skipped, a word listed again later belongs to the later kind, and the
    // first word of a list is the one shown.
    explicit UnitsFormatter(std::string_view base = {}, std::string_view kilo = {}, std::string_view mega = {},
                            std::string_view milli = {}, std::string_view micro = {});
    UnitsFormatter(const UnitsFormatter&) = default;
    UnitsFormatter& operator=(const UnitsFormatter&) = default;
    virtual ~UnitsFormatter();

    // Kinds outside 0 to 5 have no text.
    virtual bool hasUnitText(int kind) const;
    // A blank and the word shown for the kind, or nothing without one.
    virtual std::string unitSuffix(int kind) const;
    // None for a word the formatter does not hold.
    virtual int prefixOf(std::string_view word) const;
    virtual bool knowsUnit(std::string_view word) const;

    // The word shown for the kind; empty without one.
    const std::string& unitText(int kind) const;
    // unitSuffix appended to `out`, without a temporary.
    void appendUnitSuffix(int kind, std::string& out) const;
    std::size_t wordCount() const { return unitKinds_.size(); }

private:
    struct Entry {
        std::string text;
        bool hasText = false;
    };

    void addWords(std::string_view list, int kind);

    std::map<std::string, int, std::less<>> unitKinds_;
    std::array<Entry, kKinds> entries_;
};

} // namespace XModel
