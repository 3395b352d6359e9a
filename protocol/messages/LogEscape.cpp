#include "messages/LogEscape.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quintrel {

namespace {

// A byte that every log line writes as it is.
bool IsPlain(unsigned char c)
{
    return c >= 0x20 && c < 0x7f && c != '\\';
}

// Characters that break a line, or turn or hide text, where a console or a
// viewer shows them: the C1 controls (U+0085 is a line break, U+009B starts
// a terminal command), the line and paragraph separators, and the marks and
// overrides of writing direction ("\u202E" shows what follows backwards),
// and the characters that show nothing at all (a byte order mark, the
// zero-width spaces and joiners), so that "\uFEFFlistener" is not read as
// "listener".
bool SteersText(std::uint32_t code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0x061c || (code >= 0x200b && code <= 0x200f) ||
           (code >= 0x2028 && code <= 0x202e) || code == 0x2060 || (code >= 0x2066 && code <= 0x2069) ||
           code == 0xfeff;
}

// The length of the UTF-8 character that starts at `at` and its code point;
// 0 when the bytes there are no well-formed character (a stray continuation,
// a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t ReadUtf8(std::string_view text, std::size_t at, std::uint32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

void AppendHex(std::string& out, std::uint32_t value, int digits, bool upper)
{
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(hex[(value >> shift) & 0xf]);
}

} // namespace

// A text a peer chose would otherwise end the line ("\r\nINFO x" reads as a
// line of its own), rewrite the console, or, written with a backslash of its
// own ("a\\r\\nb"), read the same as a real line break that was escaped.
void AppendLogEscaped(std::string& out, std::string_view text, LogEscapeStyle style)
{
    const bool upper = style == LogEscapeStyle::Hex;
    std::size_t done = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsPlain(c) || (c == '\t' && style == LogEscapeStyle::Hex)) {
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        std::size_t length = 1;
        if (c >= 0x80) {
            length = ReadUtf8(text, i, code);
            if (length > 0 && !SteersText(code)) {
                i += length;
                continue;
            }
        }
        out.append(text, done, i - done);
        if (c == '\\') {
            out.append("\\\\");
        } else if (style == LogEscapeStyle::Named && c == '\r') {
            out.append("\\r");
        } else if (style == LogEscapeStyle::Named && c == '\n') {
            out.append("\\n");
        } else if (style == LogEscapeStyle::Named && c == '\t') {
            out.append("\\t");
        } else if (c >= 0x80 && length > 0) {
            out.append("\\u");
            AppendHex(out, code, 4, upper);
        } else {
            length = 1;
            out.append("\\x");
            AppendHex(out, c, 2, upper);
        }
        i += length;
        done = i;
    }
    out.append(text, done, std::string_view::npos);
}

std::string LogEscaped(std::string_view text, LogEscapeStyle style)
{
    std::string out;
    out.reserve(text.size());
    AppendLogEscaped(out, text, style);
    return out;
}

void EscapeControlCharacters(std::string& line)
{
    // Most lines hold nothing to escape.
    if (std::all_of(line.begin(), line.end(), [](char c) { return IsPlain(static_cast<unsigned char>(c)); }))
        return;
    std::string escaped;
    escaped.reserve(line.size() + 16);
    AppendLogEscaped(escaped, line, LogEscapeStyle::Named);
    line = std::move(escaped);
}

} // namespace Quintrel
