/*
 * Turns the naming texts of ports into names, enumeration rules, labels and counts. The number
 * readers share one path: skipBlanksAndSign moves a position past blanks and sign, and readDigits
 * goes on from there and saturates. parseSetEnumRule chains readEnumIndex and expandIndexRanges,
 * handing over the position behind the "|". No state is kept between calls; refusals show in the
 * result or in out parameters.
 */
#include "processing/SignalNamePatterns.h"

#include <cctype>
#include <limits>

namespace XModel::signalnaming {

namespace {

bool isBlank(char c)
{
    // std::isspace is undefined for negative values other than EOF, which bytes above 0x7F become
    // where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // Letters get 10 to 15 whatever the base, so this comparison is what refuses them in decimal,
    // and '8' in octal.
    return v < base ? v : -1;
}

// Digits in `base` from `pos`, saturating at the int32 range; `pos` moves
// past them. Answers whether there was at least one digit.
bool readDigits(std::string_view text, std::size_t& pos, int base, bool negative, std::int32_t& out, bool& overflow)
{
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    const std::size_t first = pos;
    overflow = false;
    for (int d; pos < text.size() && (d = digitValue(text[pos], base)) >= 0; ++pos) {
        // Growth stops once the value is past top + 1, so a long run of digits cannot overflow 64
        // bits, while the loop still moves `pos` past all of them.
        if (magnitude <= top + 1)
            magnitude = magnitude * base + d;
        // The negative side reaches one further: 2147483648 fits after a "-" and overflows without
        // it.
        if (magnitude > top + (negative ? 1 : 0))
            overflow = true;
    }
    if (overflow)
        magnitude = top + (negative ? 1 : 0);
    out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return pos > first;
}

// Blanks and an optional sign; answers whether the sign was "-".
bool skipBlanksAndSign(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    return negative;
}

} // namespace

std::string portNameFor(std::string_view portNameOverride, std::string_view ownName)
{
    return std::string(portNameOverride.empty() ? ownName : portNameOverride);
}

std::string expandNamePattern(std::string_view pattern, std::string_view objectName, std::string_view portName,
                              std::string_view incoming)
{
    std::string out;
    out.reserve(pattern.size() + incoming.size());
    for (const char c : pattern) {
        if (c == '#')
            out += objectName;
        else if (c == '$')
            out += incoming;
        else if (c == '~')
            out += portName;
        else
            out += c;
    }
    return out;
}

std::int32_t leadingDecimal(std::string_view text)
{
    std::size_t pos = 0;
    const bool negative = skipBlanksAndSign(text, pos);
    std::int32_t value = 0;
    bool overflow = false;
    // The answer and `overflow` can be ignored: no digits leave 0, and too large a value is
    // already saturated.
    readDigits(text, pos, 10, negative, value, overflow);
    return value;
}

EnumIndexText readEnumIndex(std::string_view text)
{
    std::size_t pos = 0;
    const bool negative = skipBlanksAndSign(text, pos);
    int base = 10;
    // A hexadecimal digit has to follow the "x"; otherwise "0x|A" reads as a plain 0 that ends
    // before the "x".
    if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        digitValue(text[pos + 2], 16) >= 0) {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && text[pos] == '0') {
        // `pos` stays on the 0, itself an octal digit, so a lone "0" still counts as a number and
        // "08" ends before the 8.
        base = 8;
    }
    EnumIndexText out;
    bool overflow = false;
    if (readDigits(text, pos, base, negative, out.value, overflow))
        out.end = pos;
    else
        out.value = 0;
    return out;
}

std::vector<std::string> expandIndexRanges(std::string_view text, std::size_t start, std::size_t limit, bool& tooMany)
{
    tooMany = false;
    // The literal pieces and ranges first, so that a malformed or empty range
    // anywhere gives no path at all and the size is known before building.
    struct Piece {
        std::string_view literal;
        std::int32_t from = 0;
        std::int32_t to = -1;
        bool range = false;
    };
    std::vector<Piece> pieces;
    std::size_t count = 1;
    // substr throws for a position beyond the end, so a larger `start` is clamped.
    std::size_t pos = start > text.size() ? text.size() : start;
    for (;;) {
        // "Ch[1,2]/Sel[1,2]" becomes "Ch" with 1 to 2, "/Sel" with 1 to 2 and a last, empty
        // literal without a range.
        const std::size_t open = text.find('[', pos);
        if (open == std::string_view::npos) {
            pieces.push_back({text.substr(pos), 0, -1, false});
            break;
        }
        const std::size_t comma = text.find(',', open + 1);
        if (comma == std::string_view::npos)
            return {};
        const std::size_t close = text.find(']', comma + 1);
        if (close == std::string_view::npos)
            return {};
        Piece piece{text.substr(pos, open - pos), leadingDecimal(text.substr(open + 1)),
                    leadingDecimal(text.substr(comma + 1)), true};
        if (piece.from > piece.to)
            return {};
        // Taken in 64 bits, as the full int32 range holds 2^32 numbers. The check above keeps the
        // width at 1 or more, so the division below never meets 0.
        const auto width = static_cast<std::size_t>(static_cast<std::int64_t>(piece.to) - piece.from + 1);
        // Dividing the limit avoids a product that could overflow. With a limit of 4096, two
        // ranges of 100 fail because 100 > 4096 / 100 = 40, while two of 64 just pass.
        if (width > limit || count > limit / width) {
            tooMany = true;
            return {};
        }
        count *= width;
        pieces.push_back(piece);
        pos = close + 1;
    }
    // Each number takes at most 11 characters ("-2147483648").
    std::size_t longest = 0;
    // The sum is an upper bound for the length of one path, so the paths built below stay within
    // the byte cap.
    for (const Piece& piece : pieces)
        longest += piece.literal.size() + (piece.range ? 11 : 0);
    if (count > limit || (longest != 0 && count > maxSetEnumBytes / longest)) {
        tooMany = true;
        return {};
    }
    // One empty path to start from; with an empty list the loops below would have nothing to
    // extend.
    std::vector<std::string> paths{std::string()};
    for (const Piece& piece : pieces) {
        if (!piece.range) {
            for (std::string& p : paths)
                p += piece.literal;
            continue;
        }
        std::vector<std::string> next;
        next.reserve(paths.size() * static_cast<std::size_t>(static_cast<std::int64_t>(piece.to) - piece.from + 1));
        // Numbers run inside the loop over the paths so far, which makes the last range vary
        // fastest. The counter is 64-bit because a 32-bit one could not step past a `to` of
        // 2147483647.
        for (const std::string& p : paths)
            for (std::int64_t n = piece.from; n <= piece.to; ++n) {
                std::string q = p;
                q += piece.literal;
                q += std::to_string(n);
                next.push_back(std::move(q));
            }
        paths = std::move(next);
    }
    return paths;
}

SetEnumParse parseSetEnumRule(std::string_view text)
{
    SetEnumParse out;
    const EnumIndexText index = readEnumIndex(text);
    // The "|" has to follow the digits directly, so "3 |A" is refused; the size test covers "3",
    // where nothing follows.
    if (index.end >= text.size() || text[index.end] != '|')
        return out;
    bool tooMany = false;
    std::vector<std::string> paths = expandIndexRanges(text, index.end + 1, maxSetEnumPaths, tooMany);
    out.tooManyPaths = tooMany;
    // Success gives at least one path, an empty one for "3|", so an empty list can only mean a
    // refusal.
    if (paths.empty())
        return out;
    out.rule = SetEnumRule{index.value, std::move(paths)};
    return out;
}

std::string setEnumParsingError(std::string_view objectName, std::string_view parameterName)
{
    std::string out = "SetEnum parsing error: [";
    out += objectName;
    out += '/';
    out += parameterName;
    return out;
}

std::string enumLabel(const std::vector<std::string>& names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            out += '/';
        out += names[i].empty() ? std::string("No Name") : names[i];
    }
    return out;
}

PortCount readSlotCount(std::string_view text)
{
    PortCount out;
    // An absent text is the normal case and gives 1 silently, whereas "0" and "abc" both read as 0
    // and warn.
    if (text.empty())
        return out;
    const std::int32_t n = leadingDecimal(text);
    if (n < 1) {
        out.warning = "slot count [" + std::string(text) + "] is below 1; 1 is used";
        return out;
    }
    out.count = n;
    return out;
}

std::optional<PortCount> readCrossoverCount(std::string_view text, std::string& error)
{
    std::size_t pos = 0;
    const bool negative = skipBlanksAndSign(text, pos);
    std::int32_t n = 0;
    bool overflow = false;
    if (!readDigits(text, pos, 10, negative, n, overflow)) {
        error = "crossover count [" + std::string(text) + "] is no number";
        return std::nullopt;
    }
    // Tested before the range check below because `n` is saturated by now: "-2147483649" would
    // otherwise pass as a mere count below 1, and "2147483648" as a valid one.
    if (overflow) {
        error = "crossover count [" + std::string(text) + "] is out of range";
        return std::nullopt;
    }
    PortCount out;
    if (n < 1) {
        out.warning = "crossover count [" + std::string(text) + "] is below 1; 1 is used";
        return out;
    }
    out.count = n;
    return out;
}

} // namespace XModel::signalnaming
