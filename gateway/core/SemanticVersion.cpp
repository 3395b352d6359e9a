/*
 * Turns a version text into three 32-bit numbers and orders versions by them. The strict reading
 * is tried first; when it fails, the loose one starts again from the beginning of the text. A
 * SemanticVersion does this once, in its constructor, then logs which reading applied and keeps
 * the numbers beside the original text. The matched part is a view into the text that was passed
 * in, so it is valid only as long as that text.
 */
#include "core/SemanticVersion.h"

#include "core/ABSLoggable.h"
#include <limits>
#include <tuple>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsLine(char c) { return c == '\n' || c == '\r'; }

// Digits to a number; 0 when it does not fit 32 bits.
std::int32_t ToInt32(std::string_view digits, bool negative)
{
    // The sum is checked after each digit, so it is at most 2147483648 before the next
    // multiplication and cannot overflow 64 bits, however long the text is. Without digits the
    // result is 0.
    std::int64_t value = 0;
    // One more than the largest value, so that the digits of the smallest one pass: "-2147483648"
    // is kept, while "2147483648" gets through the loop and becomes 0 in the last check.
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > Limit)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return 0;
    return static_cast<std::int32_t>(value);
}

// One version number at `pos`: "0", or a digit 1 to 9 and the digits after
// it. False when no number starts there.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int32_t& value)
{
    if (pos >= text.size() || !IsDigit(text[pos]))
        return false;
    const std::size_t start = pos++;
    if (text[start] != '0')
        while (pos < text.size() && IsDigit(text[pos]))
            ++pos;
    // A number that is too large still counts as read, with its digits passed over:
    // "99999999999.1.2" is strict, with major 0.
    value = ToInt32(text.substr(start, pos - start), false);
    return true;
}

// The result is written only after the whole text has passed, so a failed attempt leaves it
// untouched for the loose reading.
bool ReadStrict(std::string_view text, VersionText& out)
{
    std::size_t pos = 0;
    std::int32_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        if (!ReadNumber(text, pos, parts[i]))
            return false;
    }
    // A line end anywhere after the numbers, even as the last character, makes the text loose.
    for (std::size_t i = pos; i < text.size(); ++i)
        if (EndsLine(text[i]))
            return false;
    out.form = VersionText::Form::Strict;
    out.major = parts[0];
    out.minor = parts[1];
    out.patch = parts[2];
    out.matched = text;
    return true;
}

// The leading integer of `text` as the C library reads one: blanks, a sign,
// digits. 0 when there are no digits or the number does not fit.
std::int32_t LeadingInteger(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\v' || text[pos] == '\f'))
        ++pos;
    bool negative = false;
    // One sign at most is taken. After "--5" the second sign stands where a digit should, and the
    // result is 0.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos]))
        ++pos;
    return ToInt32(text.substr(start, pos - start), negative);
}

} // namespace

VersionText ReadVersionText(std::string_view text)
{
    VersionText out;
    if (ReadStrict(text, out))
        return out;
    std::size_t pos = 0;
    while (pos < text.size() && !IsDigit(text[pos]))
        ++pos;
    if (pos == text.size())
        return out;
    const std::size_t start = pos;
    // The position is at a digit, so this cannot fail and the answer is not needed.
    ReadNumber(text, pos, out.major);
    std::size_t end = pos;
    while (end < text.size() && !EndsLine(text[end]))
        ++end;
    // Taking out the dots joins the parts that follow: "2.05.1" leaves "051", which gives minor
    // 51.
    std::string rest;
    for (char c : text.substr(pos, end - pos))
        if (c != '.')
            rest.push_back(c);
    out.minor = LeadingInteger(rest);
    out.form = VersionText::Form::Loose;
    out.matched = text.substr(start, end - start);
    return out;
}

SemanticVersion::SemanticVersion(std::string text) : _text(std::move(text)) { Parse(); }

void SemanticVersion::Parse()
{
    // Views the member text, which must not change before the log lines below have used it.
    const VersionText read = ReadVersionText(_text);
    _major = read.major;
    _minor = read.minor;
    _patch = read.patch;
    switch (read.form) {
    case VersionText::Form::Strict:
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Valid semantic version received for validation: "
                                           << read.matched << "endabsl";
        break;
    case VersionText::Form::Loose:
        ABSLoggable::GetInstance(ABS_WARNING) << "FWUPGRADE: received version for validation is: " << read.matched
                                              << ", but considering it to be:" << ToString() << "endabsl";
        break;
    case VersionText::Form::Invalid:
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Invalid version received:" << _text << "endabsl";
        break;
    }
}

bool SemanticVersion::operator==(const SemanticVersion& other) const
{
    // The texts play no part, so two equal versions may still differ in Text(). An invalid text
    // equals "0.0.0".
    return std::tie(_major, _minor, _patch) == std::tie(other._major, other._minor, other._patch);
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const
{
    // The first number that differs decides, compared as a number: 1.10.0 is above 1.9.9.
    return std::tie(_major, _minor, _patch) <=> std::tie(other._major, other._minor, other._patch);
}

std::string SemanticVersion::ToString() const
{
    return std::to_string(_major) + "." + std::to_string(_minor) + "." + std::to_string(_patch);
}
