/*
 * Splits a received line into command word and body, builds error replies and shortens lines for
 * the log. The string form of SplitCommandLine calls the view form, which lets SplitCommandWord
 * cut at the first bracket and then BodyBeforeReturn end the body. No state is kept between calls,
 * and the views handed back last only as long as the text they point into.
 */
#include "transport/LineText.h"

#include "messages/AsciiCase.h"
#include "messages/MaskSecretMembers.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

namespace Quintrel {

bool SplitCommandWord(std::string_view line, std::string_view& command, std::string_view& rest, bool lineFeedFree)
{
    command = line;
    const auto p = line.find_first_of("{[");
    if (p != std::string_view::npos) {
        rest = line.substr(p);
        command = line.substr(0, p);
    }
    // Without a bracket, rest is still the caller's default, and that is cut at a "\n" as well.
    if (!rest.empty() && !lineFeedFree) {
        if (const void* hit = std::memchr(rest.data(), '\n', rest.size()))
            rest = rest.substr(0, static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data()));
    }
    command = TrimAsciiSpace(command);
    if (command.empty())
        return false;
    // Tested after trimming, so "  @Disco" counts as a reply too.
    if (command[0] == '@') {
        command.remove_prefix(1);
        return true;
    }
    return false;
}

bool SplitCommandLine(std::string_view line, std::string_view& command, std::string_view& body, bool lineFeedFree)
{
    const bool reply = SplitCommandWord(line, command, body, lineFeedFree);
    body = BodyBeforeReturn(body);
    return reply;
}

bool SplitCommandLine(const std::string& line, std::string& command, std::string& body)
{
    std::string_view word;
    std::string_view text(body);
    const bool reply = SplitCommandLine(std::string_view(line), word, text);
    command.assign(word);
    // text still views body when the line had no body of its own.
    body = std::string(text);
    return reply;
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    // Unsigned, so that bytes from 0x80 up (UTF-8) do not compare below 0x20 and pass through
    // unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string ErrorReplyObject(const std::string& text)
{
    return "{\"error\":\"" + JsonEscape(text) + "\"}";
}

std::string LogPreview(const std::string& line, std::size_t counted)
{
    // A count of 0 must not wrap to a huge size. For "get {}\n" a count of 7 keeps 6 bytes, "get
    // {}".
    const std::size_t k = counted == 0 ? 0 : counted - 1;
    std::string masked = MaskSecretMembers(line);
    masked.resize(std::min<std::size_t>({k, 60, masked.size()}));
    // Masking shortens the line, so the cut may no longer drop its end.
    if (!masked.empty() && masked.back() == '\n')
        masked.pop_back();
    return masked;
}

} // namespace Quintrel
