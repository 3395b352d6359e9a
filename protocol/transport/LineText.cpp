#include "transport/LineText.h"

#include "messages/MaskSecretMembers.h"

#include <algorithm>

#include <cstdio>
#include <locale>

namespace Quintrel {

namespace {

void Trim(std::string& s)
{
    const auto& loc = std::locale::classic();
    size_t b = 0;
    while (b < s.size() && std::isspace(s[b], loc))
        ++b;
    size_t e = s.size();
    while (e > b && std::isspace(s[e - 1], loc))
        --e;
    s = s.substr(b, e - b);
}

} // namespace

bool SplitCommandLine(const std::string& line, std::string& command, std::string& body)
{
    command = line;
    auto p = line.find_first_of("{[");
    if (p != std::string::npos) {
        body = line.substr(p);
        command = line.substr(0, p);
    }
    auto end = body.find_first_of("\r\n");
    if (end != std::string::npos)
        body.erase(end);
    Trim(command);
    Trim(body);
    if (command.empty())
        return false;
    if (command[0] == '@') {
        command.erase(0, 1);
        return true;
    }
    return false;
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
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
    const std::size_t k = counted == 0 ? 0 : counted - 1;
    std::string masked = MaskSecretMembers(line);
    masked.resize(std::min<std::size_t>({k, 60, masked.size()}));
    // Masking shortens the line, so the cut may no longer drop its end.
    if (!masked.empty() && masked.back() == '\n')
        masked.pop_back();
    return masked;
}

} // namespace Quintrel
