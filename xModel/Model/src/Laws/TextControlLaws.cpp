/*
 * Holds the laws for values made of text: numeric ids, strings fitted to a length, passwords and
 * lists of router paths. The first two work in snapToStep, which edits the value in place; the
 * password law replaces the shown text, and the router law converts between a list and a compact
 * text. Its two methods belong together: textToValue expands the bracket form that valueToText
 * writes, so a change to that form must be made in both.
 */
#include "Laws/TextControlLaws.h"

#include "Laws/LawNumbers.h"
#include "Laws/UnitSets.h"
#include "Log/Log.h"
#include "Values/ValueText.h"

#include <algorithm>

namespace XModel {

namespace {

std::uint32_t readId(const std::string& text)
{
    // Starts at 0, so the id is defined even if parseValue stores nothing.
    unsigned int n = 0;
    parseValue(n, text);
    return n;
}

} // namespace

NumericIdControlLaw::NumericIdControlLaw(const MString& min, const MString& max)
    : ControlLaw<MString>(UnitsNone(), min, max)
{
}

// Rewrites the id as a plain number and holds it within the limits; an empty limit sets none. With
// a lower limit of "10", "5" becomes "10".
bool NumericIdControlLaw::snapToStep(const MString& lo, const MString& hi, const MString&, bool, bool, const MString&,
                                     MString& value, const ControlLawStringFormat&) const
{
    const std::uint32_t n = readId(value);
    std::string result = lawnumbers::unsignedText(n);
    if (!lo.empty() && n < readId(lo))
        result = lo;
    // Tested after the lower limit and against the number first read, so the upper limit wins if
    // the two cross.
    if (!hi.empty() && n > readId(hi))
        result = hi;
    // Compares texts, not numbers: "007" becomes "7" and counts as a change although the number is
    // the same.
    if (result == value)
        return false;
    value = result;
    return true;
}

StringControlLaw::StringControlLaw(const MString& min, const MString& max) : ControlLaw<MString>(UnitsNone(), min, max)
{
}

bool StringControlLaw::snapToStep(const MString&, const MString&, const MString&, bool, bool, const MString&,
                                  MString& value, const ControlLawStringFormat& format) const
{
    // A negative precision or width (a 32-bit value from outside above
    // 2^31) sets no limit.
    if (format.precision >= 0 && value.size() > static_cast<std::size_t>(format.precision)) {
        // Precision is the greatest length, so 0 empties the text. A text that is cut here is not
        // padded as well.
        value.resize(static_cast<std::size_t>(format.precision));
    } else if (format.width > 0) {
        // Width is the least length: with a width of 8, "abc" gets five blanks. The cap keeps a
        // huge width from outside from allocating that much memory.
        const std::size_t width = std::min<std::size_t>(static_cast<std::size_t>(format.width), kMaxPadWidth);
        if (value.size() < width)
            value.append(width - value.size(), ' ');
    }
    return false;
}

PasswordControlLaw::PasswordControlLaw() : ControlLaw<MString>(UnitsNone(), MString(), MString()) {}

// The mask is the same for any value, so it shows neither the length of a password nor whether one
// is set.
std::string PasswordControlLaw::valueToText(const MString&, const MString&, const MString&, bool, bool,
                                            const ControlLawStringFormat&) const
{
    return kMask;
}

// Overridden as well, so that a value arriving as an AnyValue is masked without being converted.
std::string PasswordControlLaw::anyValueToText(const AnyValue&, const MString&, const MString&, bool, bool,
                                               const ControlLawStringFormat&) const
{
    return kMask;
}

RouterPathControlLaw::RouterPathControlLaw() : ControlLaw<MDString>(UnitsNone(), MDString(), MDString()) {}

// Joins the items with '|' and folds runs of consecutive numbers into prefix[start,count]: "in1",
// "in2", "in3", "out" becomes "in[1,3]|out".
std::string RouterPathControlLaw::valueToText(const MDString& value, const MDString&, const MDString&, bool, bool,
                                              const ControlLawStringFormat&) const
{
    std::string out;
    const auto write = [&out](const std::string& piece) {
        if (!out.empty())
            out += '|';
        out += piece;
    };
    for (std::size_t i = 0; i < value.size();) {
        const std::string& item = value[i];
        // The empty test must come first, since back() on an empty string is undefined.
        if (item.empty() || !lawnumbers::isDigit(item.back())) {
            write(item);
            ++i;
            continue;
        }
        // The number part starts after the last character that is neither a
        // digit nor a blank; one that is only at index 0 does not count.
        std::size_t numberStart = 0;
        // Stopping at 1 keeps the unsigned index from wrapping below 0; an item of one character
        // skips the loop.
        for (std::size_t j = item.size() - 1; j >= 1; --j) {
            if (!lawnumbers::isDigit(item[j]) && !lawnumbers::isBlank(item[j])) {
                numberStart = j + 1;
                break;
            }
        }
        const std::string prefix = item.substr(0, numberStart);
        unsigned int start = 0;
        parseValue(start, item.substr(numberStart));
        std::uint32_t count = 1;
        // Compares whole texts, so after "in1" only "in2" continues the run; "in02" or "in3" ends
        // it.
        while (i + count < value.size() && value[i + count] == prefix + lawnumbers::unsignedText(start + count))
            ++count;
        if (count > 1)
            write(prefix + "[" + lawnumbers::unsignedText(start) + "," + lawnumbers::unsignedText(count) + "]");
        else
            write(item);
        // count is at least 1, so the loop moves on, and a folded run is skipped as a whole.
        i += count;
    }
    return out;
}

// Expands the bracket form again: "in[3,2]" gives "in3" and "in4". A short text can ask for a huge
// count, so both the number of items and their total characters are limited.
MDString RouterPathControlLaw::textToValue(const std::string& text) const
{
    MDString items;
    parseValue(items, text);
    MDString out;
    out.reserve(std::min(items.size(), kMaxItems));
    std::size_t characters = 0;
    // Checks both limits before storing, so the list never exceeds them; false means that the item
    // was refused.
    const auto add = [&](std::string item) {
        if (out.size() >= kMaxItems || characters + item.size() > kMaxCharacters)
            return false;
        characters += item.size();
        out.push_back(std::move(item));
        return true;
    };
    bool whole = true;
    for (const std::string& item : items) {
        const std::size_t open = item.find('[');
        const std::size_t close = open == std::string::npos ? open : item.find(']', open);
        const std::size_t comma = open == std::string::npos ? open : item.find(',', open);
        // Without '[', ',' and ']' in this order the item is taken literally, so "in[3]" stays as
        // it is.
        if (close == std::string::npos || comma == std::string::npos || !(open < comma && comma < close)) {
            whole = add(item);
        } else {
            const std::string prefix = item.substr(0, open);
            unsigned int start = 0;
            unsigned int count = 0;
            parseValue(start, item.substr(open + 1));
            parseValue(count, item.substr(comma + 1));
            // A count of 0 adds nothing, and the first refused item ends the loop, so a huge count
            // does not run to its end.
            for (unsigned int k = 0; k < count && whole; ++k)
                whole = add(prefix + lawnumbers::unsignedText(start + k));
        }
        if (!whole)
            break;
    }
    // A cut list is still returned with the items stored so far; the warning gives its size.
    if (!whole)
        Log::globalMessage(Log::Warning, "ControlLaw",
                           "router path text cut at " + std::to_string(out.size()) + " items of " +
                               std::to_string(characters) + " characters");
    return out;
}

} // namespace XModel
