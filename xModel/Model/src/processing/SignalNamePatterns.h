#pragma once

// The texts that class files attach to ports for signal naming: name
// patterns, enumeration-label rules and the slot and crossover counts.
// They come from outside (class files), so every reader here is total: it
// answers a value, an absence or an error text, never an exception, and no
// input makes it loop or allocate without bound.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace XModel::signalnaming {

// The name a pattern's "~" stands for: a port-name override when one is
// given, else the port's own name.
std::string portNameFor(std::string_view portNameOverride, std::string_view ownName);

// One left-to-right pass: "#" gives the owner object's name, "$" the
// incoming name, "~" the port name; every other character is copied. A
// replacement is never scanned again, so names holding these characters
// pass through unchanged.
std::string expandNamePattern(std::string_view pattern, std::string_view objectName, std::string_view portName,
                              std::string_view incoming);

// Optional blanks and sign, then decimal digits; no digits give 0. Values
// beyond the int32 range saturate.
std::int32_t leadingDecimal(std::string_view text);

// An enumeration index at the start of a text: optional blanks and sign,
// then decimal digits, hexadecimal after "0x", octal after a leading 0.
// `end` is the position after the digits, or 0 when there were none.
struct EnumIndexText {
    std::int32_t value = 0;
    std::size_t end = 0;
};
EnumIndexText readEnumIndex(std::string_view text);

// A rule "k|path" whose path may hold ranges [a,b]; the paths are relative
// to the object that owns the naming parameter, in expansion order (the
// first range varies slowest).
struct SetEnumRule {
    std::int32_t index = 0;
    std::vector<std::string> paths;
};

// How many paths one rule may name. A range such as [0,2000000000] in a
// class file would otherwise build billions of paths.
inline constexpr std::size_t maxSetEnumPaths = 4096;
// And how many characters they may hold together, for long path texts.
inline constexpr std::size_t maxSetEnumBytes = std::size_t{1} << 20;

struct SetEnumParse {
    std::optional<SetEnumRule> rule; // empty: the rule is malformed
    bool tooManyPaths = false;       // malformed because it names more than maxSetEnumPaths
};
SetEnumParse parseSetEnumRule(std::string_view text);

// The ranges of a path pattern from `start` on, each [a,b] replaced by every
// decimal number from a to b. A "[" without a "," and "]" after it, or an
// empty range, gives no path. Gives none either (and sets `tooMany`) when
// the paths would exceed `limit` or maxSetEnumBytes characters.
std::vector<std::string> expandIndexRanges(std::string_view text, std::size_t start, std::size_t limit, bool& tooMany);

// The error for a malformed rule, naming the naming parameter.
std::string setEnumParsingError(std::string_view objectName, std::string_view parameterName);

// The label of one enumeration entry from the names of the naming
// parameters that label it, an empty one shown as "No Name".
std::string enumLabel(const std::vector<std::string>& names);

// The slot count of a selector output or the fan-out of a crossover input.
// Both divide or step by the count, so a count below 1 counts as 1 and
// leaves one warning for the caller to log.
struct PortCount {
    std::int32_t count = 1;
    std::string warning; // empty when the text was usable as it stood
};

// "XModel.SignalNaming.Slots": empty gives 1; otherwise the leading decimal
// integer (no digits give 0, which counts as 1 with a warning).
PortCount readSlotCount(std::string_view text);

// "XModel.SignalNaming.Crossover.In": the text must start (after blanks)
// with a number within the int32 range; otherwise the answer is empty and
// `error` says why, so that the caller treats the property as absent.
std::optional<PortCount> readCrossoverCount(std::string_view text, std::string& error);

} // namespace XModel::signalnaming
