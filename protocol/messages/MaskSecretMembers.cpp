#include "messages/MaskSecretMembers.h"

#include "messages/AsciiCase.h"

#include <cstddef>
#include <string_view>

namespace Quintrel {

namespace {

// The names whose values are masked, lower case: as JSON member names and as
// URL, form and connection-string parameters alike.
constexpr std::string_view SecretNames[] = {
    "code",      "current", "new",   "passphrase",       "passwd", "password", "pwd", "sasprimarykey", "sastoken",
    "secret",    "sharedaccesskey",  "sig", "signature", "token",  "verificationcode"};

bool IsSecretName(std::string_view name)
{
    for (const auto secret : SecretNames)
        if (EqualsIgnoreAsciiCase(name, secret))
            return true;
    return false;
}

constexpr std::size_t LongestName = 16; // "verificationcode"
// Written with escapes, a name may take six bytes per letter ("\u0077").
constexpr std::size_t LongestWrittenName = 6 * LongestName;

// The name of a member as JSON reads it, from just past its opening quote to
// its closing quote (`close`). Only names that could be secret are decoded:
// longer ones, and ones holding a character outside ASCII, give false.
bool ReadName(std::string_view line, std::size_t from, std::string& name, std::size_t& close)
{
    const std::size_t n = line.size();
    name.clear();
    std::size_t p = from;
    while (p < n && p - from <= LongestWrittenName) {
        const char c = line[p];
        if (c == '"') {
            close = p;
            return name.size() <= LongestName;
        }
        if (c != '\\') {
            name.push_back(c);
            ++p;
            continue;
        }
        if (p + 1 >= n)
            return false;
        const char e = line[p + 1];
        if (e == 'u') {
            if (p + 6 > n)
                return false;
            unsigned code = 0;
            for (std::size_t k = p + 2; k < p + 6; ++k) {
                const int digit = HexDigitValue(line[k]);
                if (digit < 0)
                    return false;
                code = code * 16 + static_cast<unsigned>(digit);
            }
            if (code == 0 || code > 0x7f)
                return false;
            name.push_back(static_cast<char>(code));
            p += 6;
            continue;
        }
        // "\"" and "\\" put a character into the name that no secret holds; the
        // name is read on so that its end is known all the same.
        name.push_back(e == '/' ? '/' : '\\');
        p += 2;
    }
    return false;
}

// One member that starts with the quote at `at`. On a match, `valueBegin`
// is the opening quote of the value and `end` is just past its closing
// quote. Otherwise `resume` is the next place a member could start: no
// quote before it can open one (see MaskSecretMembers).
bool MatchMember(std::string_view line, std::size_t at, std::string& name, std::size_t& valueBegin,
                 std::size_t& end, std::size_t& resume)
{
    const std::size_t n = line.size();
    resume = at + 1;
    std::size_t p = 0;
    if (!ReadName(line, at + 1, name, p) || !IsSecretName(name))
        return false;
    // The name's closing quote may open the next member ("code"new":...).
    const std::size_t nameEnd = p++;
    while (p < n && IsAsciiSpace(line[p]))
        ++p;
    if (p >= n || line[p] != ':') {
        resume = nameEnd;
        return false;
    }
    ++p;
    while (p < n && IsAsciiSpace(line[p]))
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

// Why skipping to `resume` loses no member and keeps the scan linear. A name
// is at most 16 letters between two quotes, each written as itself or as an
// escape, so a failed name costs a bounded look. A member that fails in the
// white space or at the ":" resumes at its name's closing quote; a secret
// name holds no quote, so each quote closes one such name only, and each run
// of white space is walked once. A member that fails inside its value resumes
// where the value failed: the quotes before that point are the name's closing
// one (followed by a ":", so no name), the value's opening one and escaped
// ones, and a name read from any of those reads the value's own escapes and
// finds no closing quote before that point. So no member starts before
// `resume`, and every byte is looked at a bounded number of times.
std::string MaskMembers(const std::string& line)
{
    std::size_t at = line.find('"');
    if (at == std::string::npos)
        return line;
    const std::string_view text(line);
    std::string out;
    out.reserve(line.size());
    std::string name;
    std::size_t copied = 0;
    while (at != std::string::npos) {
        std::size_t valueBegin = 0, end = 0, resume = 0;
        if (MatchMember(text, at, name, valueBegin, end, resume)) {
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

// Where the user information of a URL, or a parameter's value, ends: at any
// byte that ends a URL in running text, a JSON string or a log line. A quote
// and a backslash are among them, so the masking never changes how a JSON
// string of the line is read.
bool EndsUrlPart(char c)
{
    return IsAsciiSpace(c) || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '#';
}

bool StartsParameter(char c)
{
    return c == '?' || c == '&' || c == ';' || c == '"' || c == '\'' || IsAsciiSpace(c);
}

bool IsParameterNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '%';
}

// A parameter's name as a URL reads it: "%77" is "w".
bool DecodeParameterName(std::string_view written, std::string& name)
{
    name.clear();
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '%') {
            name.push_back(written[i]);
            continue;
        }
        if (i + 2 >= written.size())
            return false;
        const int high = HexDigitValue(written[i + 1]);
        const int low = HexDigitValue(written[i + 2]);
        if (high < 0 || low < 0)
            return false;
        name.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return name.size() <= LongestName;
}

// The user information of every URL ("scheme://user:password@host") and the
// values of secret parameters ("?sig=...", "&password=...", "SharedAccessKey=...")
// become "***". Each byte is looked at a bounded number of times: a user
// information scan ends at the first "/", and so before the next "://" can
// start but one byte; a parameter's name is at most a few dozen bytes.
std::string MaskUrlParts(const std::string& line)
{
    if (line.find("://") == std::string::npos && line.find('=') == std::string::npos)
        return line;
    const std::size_t n = line.size();
    const std::string_view text(line);
    std::string out;
    out.reserve(n);
    std::string name;
    std::size_t copied = 0;
    std::size_t p = 0;
    while (p < n) {
        const char c = text[p];
        if (c == ':' && p + 2 < n && text[p + 1] == '/' && text[p + 2] == '/') {
            const std::size_t begin = p + 3;
            std::size_t q = begin;
            while (q < n && text[q] != '/' && text[q] != '?' && text[q] != '@' && !EndsUrlPart(text[q]))
                ++q;
            if (q < n && text[q] == '@' && q > begin) {
                out.append(text.substr(copied, begin - copied));
                out.append("***");
                copied = q;
            }
            p = q;
            continue;
        }
        if (c == '=' && p > 0) {
            std::size_t nameBegin = p;
            while (nameBegin > 0 && p - nameBegin <= 3 * LongestName && IsParameterNameByte(text[nameBegin - 1]))
                --nameBegin;
            const bool bounded = nameBegin == 0 || StartsParameter(text[nameBegin - 1]);
            std::size_t q = p + 1;
            if (bounded && nameBegin < p && DecodeParameterName(text.substr(nameBegin, p - nameBegin), name) &&
                IsSecretName(name)) {
                while (q < n && text[q] != '&' && text[q] != ';' && !EndsUrlPart(text[q]))
                    ++q;
                if (q > p + 1) {
                    out.append(text.substr(copied, p + 1 - copied));
                    out.append("***");
                    copied = q;
                }
            }
            p = q;
            continue;
        }
        ++p;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace

std::string MaskSecretMembers(const std::string& line)
{
    return MaskUrlParts(MaskMembers(line));
}

} // namespace Quintrel
