#include "messages/MaskSecretMembers.h"

#include "messages/AsciiCase.h"

#include <cstddef>
#include <string_view>

namespace Quintrel {

namespace {

// The names whose values are masked, lower case.
constexpr std::string_view SecretNames[] = {"code",   "current", "new",   "password",        "passphrase",
                                            "secret", "token",   "verificationcode"};

// The white space of the C locale.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsSecretName(std::string_view name)
{
    for (const auto secret : SecretNames)
        if (EqualsIgnoreAsciiCase(name, secret))
            return true;
    return false;
}

constexpr std::size_t LongestName = 16; // "verificationcode"

// One member that starts with the quote at `at`. On a match, `valueBegin`
// is the opening quote of the value and `end` is just past its closing
// quote. Otherwise `resume` is the next place a member could start: no
// quote before it can open one (see MaskSecretMembers).
bool MatchMember(std::string_view line, std::size_t at, std::size_t& valueBegin, std::size_t& end,
                 std::size_t& resume)
{
    const std::size_t n = line.size();
    resume = at + 1;
    // The name: letters only, so its closing quote is the next quote.
    std::size_t p = at + 1;
    while (p < n && p - at - 1 <= LongestName && line[p] != '"')
        ++p;
    if (p >= n || line[p] != '"' || !IsSecretName(line.substr(at + 1, p - at - 1)))
        return false;
    // The name's closing quote may open the next member ("code"new":...).
    const std::size_t nameEnd = p++;
    while (p < n && IsSpace(line[p]))
        ++p;
    if (p >= n || line[p] != ':') {
        resume = nameEnd;
        return false;
    }
    ++p;
    while (p < n && IsSpace(line[p]))
        ++p;
    if (p >= n || line[p] != '"') {
        resume = nameEnd;
        return false;
    }
    valueBegin = p++;
    // The value: plain characters, or a backslash and any character but a
    // line break; it ends at the first quote that is not escaped.
    while (p < n) {
        const char c = line[p];
        if (c == '"') {
            end = p + 1;
            return true;
        }
        if (c != '\\') {
            ++p;
            continue;
        }
        if (p + 1 >= n || line[p + 1] == '\n' || line[p + 1] == '\r')
            break;
        p += 2;
    }
    resume = p;
    return false;
}

} // namespace

// Why skipping to `resume` loses no member and keeps the scan linear. A name
// is at most 16 letters between two quotes, so a failed name costs a bounded
// look. A member that fails in the white space or at the ":" resumes at its
// name's closing quote; each quote closes one name only, so each run of white
// space is walked once. A member that fails inside its value resumes where the
// value failed: the quotes before that point are the name's closing one
// (followed by a ":", so no name), the value's opening one and escaped ones,
// and a name read from any of those would hold a backslash or the ":". So no
// member starts before `resume`, and every byte is looked at a bounded number
// of times.
std::string MaskSecretMembers(const std::string& line)
{
    std::size_t at = line.find('"');
    if (at == std::string::npos)
        return line;
    const std::string_view text(line);
    std::string out;
    out.reserve(line.size());
    std::size_t copied = 0;
    while (at != std::string::npos) {
        std::size_t valueBegin = 0, end = 0, resume = 0;
        if (MatchMember(text, at, valueBegin, end, resume)) {
            out.append(text.substr(copied, valueBegin - copied));
            out.append("\"***\"");
            copied = end;
            resume = end;
        }
        at = resume < line.size() ? line.find('"', resume) : std::string::npos;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace Quintrel
