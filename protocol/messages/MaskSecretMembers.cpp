#include "messages/MaskSecretMembers.h"

#include "messages/AsciiCase.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace Quintrel {

namespace {

// The names of URL, form and connection-string parameters whose values are
// masked, lower case, compared whole: such text is full of "key=value" pairs
// ("status_code=202") that carry no secret.
constexpr std::string_view SecretParameterNames[] = {
    "code",      "current", "new",   "passphrase",       "passwd", "password", "pwd", "sasprimarykey", "sastoken",
    "secret",    "sharedaccesskey",  "sig", "signature", "token",  "verificationcode"};

bool IsSecretParameterName(std::string_view name)
{
    for (const auto secret : SecretParameterNames)
        if (EqualsIgnoreAsciiCase(name, secret))
            return true;
    return false;
}

// A JSON member name or a model parameter name marks a secret when it holds
// one of these words anywhere ("GatewayRegistrationCode", "SasPrimaryKey",
// "wifipassword"), or is one of the short names of a verification-code
// change or a signature.
constexpr std::string_view SecretWords[] = {"password", "passwd", "passphrase", "secret", "token",
                                            "credential", "code",     "key",        "cookie", "bearer"};
constexpr std::string_view SecretShortNames[] = {"current", "new", "pwd", "sig", "signature"};
// Codes that report an outcome, not a secret.
constexpr std::string_view OutcomeCodes[] = {"errorcode", "statuscode", "resultcode", "reasoncode", "exitcode",
                                             "returncode", "responsecode"};

// True when `word` (lower case) occurs in `text` in any ASCII case.
bool HoldsIgnoringCase(std::string_view text, std::string_view word)
{
    if (word.size() > text.size())
        return false;
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < word.size() && ToLowerAscii(text[at + k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

bool EndsIgnoringCase(std::string_view text, std::string_view word)
{
    return text.size() >= word.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - word.size()), word);
}

// Words that mark a secret only when they stand as a whole word of a name,
// since inside longer words they are common ("pin" in "ping" and "spinner",
// "pass" in "bypass" and "passthrough", "auth" in "author", "otp" in
// "hotplug"): "wifi_psk", "SimPin", "PIN", "Authorization", "auth",
// "pass_word", "SessionId", "sessionid", "creds", "otp".
constexpr std::string_view SecretWholeWords[] = {"psk",  "pin",     "pins",      "pwd",  "authorization",
                                                 "auth", "pass",    "session",   "sessionid", "cred",
                                                 "creds", "otp",    "totp"};

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// True when a word of the name (lower case) is a secret whole word. Words
// are split at every character other than an ASCII letter or digit, where
// lower case turns to upper ("wifiPsk"), before the last capital of a run
// that goes on in lower case ("SIMPin" is "SIM" and "Pin"), and between
// letters and digits ("pin2").
bool HoldsSecretWord(std::string_view name)
{
    std::string word;
    auto ends = [&] {
        if (word.empty())
            return false;
        for (const auto secret : SecretWholeWords)
            if (word == secret)
                return true;
        word.clear();
        return false;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) {
            if (ends())
                return true;
            continue;
        }
        if (!word.empty()) {
            const char last = name[i - 1];
            const bool lowerToUpper = IsAsciiUpper(c) && !IsAsciiUpper(last) && IsAsciiLetter(last);
            const bool capitalsToWord =
                IsAsciiUpper(c) && IsAsciiUpper(last) && i + 1 < name.size() && IsAsciiLetter(name[i + 1]) &&
                !IsAsciiUpper(name[i + 1]);
            const bool letterDigit = IsAsciiDigit(c) != IsAsciiDigit(last);
            if ((lowerToUpper || capitalsToWord || letterDigit) && ends())
                return true;
        }
        word.push_back(ToLowerAscii(c));
    }
    return ends();
}

bool IsSecretName(std::string_view name)
{
    if (name.size() < 3)
        return false;
    for (const auto outcome : OutcomeCodes)
        if (EndsIgnoringCase(name, outcome))
            return false;
    for (const auto word : SecretWords)
        if (HoldsIgnoringCase(name, word))
            return true;
    for (const auto secret : SecretShortNames)
        if (EqualsIgnoreAsciiCase(name, secret))
            return true;
    return HoldsSecretWord(name);
}

// The four hexadecimal digits of an escape such as "\u0077" that start at
// `at`; false when they are not all there.
bool ReadHex4(std::string_view written, std::size_t at, unsigned& code)
{
    if (at + 4 > written.size())
        return false;
    code = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const int digit = HexDigitValue(written[k]);
        if (digit < 0)
            return false;
        code = code * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

// A member name longer than this is not looked at.
constexpr std::size_t LongestName = 128;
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
            unsigned code = 0;
            if (!ReadHex4(line, p + 2, code))
                return false;
            if (code == 0 || code > 0x7f)
                return false;
            name.push_back(static_cast<char>(code));
            p += 6;
            continue;
        }
        // A name that holds an escaped quote is taken for no secret: the
        // look ends at that quote, where the next member may start, so every
        // byte is read by the look from one quote only.
        if (e == '"')
            return false;
        // "\\" puts a character into the name that no secret word holds.
        name.push_back(e == '/' ? '/' : '\\');
        p += 2;
    }
    return false;
}

bool StartsNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// The bytes of a bare value (a number, or a literal such as "true"): what
// follows one up to the next comma, bracket, quote or white space.
bool IsNumberByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '_';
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
    if (p < n && StartsNumber(line[p])) {
        // A number is masked as a string is: a code may be sent as one.
        valueBegin = p;
        while (p < n && IsNumberByte(line[p]))
            ++p;
        end = p;
        return true;
    }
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
// is read from one quote up to the next one, escaped or not, and for at most
// LongestWrittenName bytes, so the looks from all quotes together read each
// byte about once. A member that fails in the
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

// "verificationcode", each letter possibly percent-escaped.
constexpr std::size_t LongestParameterName = 3 * 16;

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
            while (nameBegin > 0 && p - nameBegin <= LongestParameterName && IsParameterNameByte(text[nameBegin - 1]))
                --nameBegin;
            const bool bounded = nameBegin == 0 || StartsParameter(text[nameBegin - 1]);
            std::size_t q = p + 1;
            if (bounded && nameBegin < p && DecodeParameterName(text.substr(nameBegin, p - nameBegin), name) &&
                IsSecretParameterName(name)) {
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

// The headers that carry credentials, as a log line may quote a request
// ("Authorization: Bearer eyJ...", "Proxy-Authorization: Basic ...",
// "Cookie: sid=...", "Set-Cookie: ..."), lower case; each is found where a
// word starts, in any case, and its value is masked up to the end of the
// header: a line break, a quote or a backslash (an escape inside a JSON
// string, such as the "\r\n" before the next header).
constexpr std::string_view SecretHeaders[] = {"authorization", "cookie"};

bool EndsHeaderValue(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == '\\';
}

// A bearer token in running text ("Bearer eyJhbGciOi..."): the characters a
// token is written with. Only tokens of this length or longer are taken, so
// "the bearer of it" stays as it is.
constexpr std::size_t ShortestBearerToken = 8;

bool IsTokenByte(char c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
           c == '/' || c == '=';
}

bool StartsWordAt(std::string_view text, std::size_t at, std::string_view word)
{
    if (at > 0 && IsAsciiLetter(text[at - 1]))
        return false;
    if (at + word.size() > text.size())
        return false;
    return EqualsIgnoreAsciiCase(text.substr(at, word.size()), word);
}

// The values of credential headers and bearer tokens in free text become
// "***". One walk: each header or token found is skipped whole.
std::string MaskHeaders(const std::string& line)
{
    const std::string_view text(line);
    const std::size_t n = text.size();
    std::string out;
    std::size_t copied = 0;
    std::size_t p = 0;
    auto mask = [&](std::size_t begin, std::size_t end) {
        if (out.empty())
            out.reserve(n);
        out.append(text.substr(copied, begin - copied));
        out.append("***");
        copied = end;
    };
    while (p < n) {
        const char c = ToLowerAscii(text[p]);
        if (c != 'a' && c != 'c' && c != 'b') {
            ++p;
            continue;
        }
        std::size_t q = p;
        bool found = false;
        for (const auto header : SecretHeaders) {
            if (!StartsWordAt(text, p, header))
                continue;
            q = p + header.size();
            while (q < n && (text[q] == ' ' || text[q] == '\t'))
                ++q;
            if (q >= n || text[q] != ':')
                break;
            ++q;
            while (q < n && (text[q] == ' ' || text[q] == '\t'))
                ++q;
            const std::size_t begin = q;
            while (q < n && !EndsHeaderValue(text[q]))
                ++q;
            if (q > begin)
                mask(begin, q);
            found = true;
            break;
        }
        if (!found && StartsWordAt(text, p, "bearer")) {
            q = p + 6;
            const std::size_t blanks = q;
            while (q < n && text[q] == ' ')
                ++q;
            const std::size_t begin = q;
            while (q < n && IsTokenByte(text[q]))
                ++q;
            if (q > blanks && begin > blanks && q - begin >= ShortestBearerToken)
                mask(begin, q);
            found = true;
        }
        p = found ? std::max(q, p + 1) : p + 1;
    }
    if (copied == 0)
        return line;
    out.append(text.substr(copied));
    return out;
}

// The text of a JSON string from just past its opening quote to its closing
// quote, escapes read ("\u0077" is "w", any other escape stands for its
// own character).
std::string DecodeString(std::string_view written)
{
    std::string text;
    text.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '\\' || i + 1 >= written.size()) {
            text.push_back(written[i]);
            continue;
        }
        const char e = written[++i];
        unsigned code = 0;
        if (e == 'u' && ReadHex4(written, i + 1, code)) {
            text.push_back(code > 0 && code <= 0x7f ? static_cast<char>(code) : '?');
            i += 4;
        } else {
            text.push_back(e);
        }
    }
    return text;
}

// True when the last word of a model path marks a secret: "/a/b/password",
// "\\a\\SasPrimaryKey", "dev:/a/wifipassword/." alike.
bool IsSecretPath(std::string_view path)
{
    auto separator = [](char c) { return c == '/' || c == '\\' || c == ':'; };
    std::size_t end = path.size();
    while (end > 0) {
        while (end > 0 && separator(path[end - 1]))
            --end;
        std::size_t begin = end;
        while (begin > 0 && !separator(path[begin - 1]))
            --begin;
        const std::string_view word = path.substr(begin, end - begin);
        if (word != ".")
            return !word.empty() && IsSecretName(word);
        end = begin;
    }
    return false;
}

// The values of parameters whose path marks a secret, and the whole values
// of secret members that are objects or arrays, become "***". An object that
// names a "path" (or "name", "parameter", "param") whose last word marks a
// secret has each of its "value" and "values" members masked, wherever in
// the object the path stands:
// set {"path":"/configuration/network/wifi/password","value":"..."}.
// One walk over the line with a stack of the open objects and arrays (no
// recursion); brackets that do not close by the end of the line close
// there. Only the outer TrackedDepth levels are followed one by one: what
// nests deeper belongs to the value it stands in, whole (a secret member's
// string or number in there is still masked by MaskMembers). Strings are
// read as JSON reads them; any closing bracket closes the innermost open
// one, so every masked span holds whole strings and whole brackets, and
// masking it again finds the same spans.
constexpr std::size_t TrackedDepth = 256;

// The members that name the parameter an object's "value" belongs to.
bool NamesParameter(std::string_view name)
{
    return name == "path" || name == "name" || name == "parameter" || name == "param";
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The line with each span written as "***"; spans inside one masked
// already are part of it.
std::string WriteMasked(std::string_view text, std::vector<Span> masked)
{
    std::sort(masked.begin(), masked.end(), [](const Span& a, const Span& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Span& span : masked) {
        if (span.begin < copied)
            continue;
        out.append(text.substr(copied, span.begin - copied));
        out.append("\"***\"");
        copied = span.end;
    }
    out.append(text.substr(copied));
    return out;
}

// The walk of MaskParameterValues: each byte class a step of its own.
class ParameterValueWalk {
public:
    explicit ParameterValueWalk(std::string_view text) : _text(text) {}

    // The spans to mask, once the whole line is walked.
    std::vector<Span> Run()
    {
        std::size_t p = 0;
        while (p < _text.size()) {
            const char c = _text[p];
            if (_untracked > 0 && c != '"')
                p = SkipUntracked(p, c);
            else if (c == '"') {
                const std::size_t end = String(p);
                if (end == std::string_view::npos)
                    break; // A string that does not close ends the walk.
                p = end;
            } else if (c == '{' || c == '[')
                p = Open(p, c);
            else if (c == '}' || c == ']') {
                if (!_open.empty())
                    Close(p + 1);
                ++p;
            } else
                p = Other(p, c);
        }
        while (!_open.empty())
            Close(_text.size());
        return std::move(_masked);
    }

private:
    enum class Role { None, Secret, Value };
    enum class Expect { Name, Colon, Value, Next };
    struct Frame {
        bool object = false;
        std::size_t begin = 0;
        Role role = Role::None;
        Expect expect = Expect::Name;
        Role member = Role::None;
        bool namesPath = false;
        bool secretPath = false;
        std::vector<Span> values;
    };

    // The innermost open bracket, when it is an object.
    Frame* Object() { return !_open.empty() && _open.back().object ? &_open.back() : nullptr; }

    std::size_t SkipUntracked(std::size_t p, char c)
    {
        if (c == '{' || c == '[')
            ++_untracked;
        else if (c == '}' || c == ']')
            --_untracked;
        return p + 1;
    }

    // The string that opens at p; where the walk goes on, or npos when it
    // does not close.
    std::size_t String(std::size_t p)
    {
        std::size_t q = p + 1;
        bool broken = false;
        while (q < _text.size() && _text[q] != '"') {
            if (_text[q] == '\\' && q + 1 < _text.size() && (_text[q + 1] == '\n' || _text[q + 1] == '\r'))
                broken = true;
            q += _text[q] == '\\' ? 2 : 1;
        }
        if (q >= _text.size())
            return std::string_view::npos;
        Frame* frame = Object();
        const std::string_view written = _text.substr(p + 1, q - p - 1);
        if (_untracked > 0 || frame == nullptr) {
            // Inside a value nested too deep to follow, or an array's item.
        } else if (broken) {
            // An escaped line break: no string, as MaskMembers reads it.
            frame->expect = Expect::Next;
        } else if (frame->expect == Expect::Name) {
            Name(*frame, written);
        } else if (frame->expect == Expect::Value) {
            if (frame->namesPath && IsSecretPath(DecodeString(written)))
                frame->secretPath = true;
            TakeValue(Span{p, q + 1});
        }
        return q + 1;
    }

    static void Name(Frame& frame, std::string_view written)
    {
        frame.member = Role::None;
        frame.namesPath = false;
        if (written.size() <= LongestWrittenName) {
            const std::string name = DecodeString(written);
            if (IsSecretName(name))
                frame.member = Role::Secret;
            else if (name == "value" || name == "values")
                frame.member = Role::Value;
            else
                frame.namesPath = NamesParameter(name);
        }
        frame.expect = Expect::Colon;
    }

    std::size_t Open(std::size_t p, char c)
    {
        if (_open.size() >= TrackedDepth) {
            ++_untracked;
            return p + 1;
        }
        Role role = Role::None;
        if (const Frame* frame = Object(); frame != nullptr && frame->expect == Expect::Value)
            role = frame->member;
        Frame frame;
        frame.object = c == '{';
        frame.begin = p;
        frame.role = role;
        _open.push_back(std::move(frame));
        return p + 1;
    }

    // A byte that is neither a quote nor a bracket.
    std::size_t Other(std::size_t p, char c)
    {
        Frame* frame = Object();
        if (frame == nullptr)
            return p + 1;
        if (c == ':' && frame->expect == Expect::Colon) {
            frame->expect = Expect::Value;
        } else if (c == ',') {
            frame->expect = Expect::Name;
        } else if (frame->expect == Expect::Value && StartsNumber(c)) {
            std::size_t q = p;
            while (q < _text.size() && IsNumberByte(_text[q]))
                ++q;
            TakeValue(Span{p, q});
            return q;
        } else if (!IsAsciiSpace(c) && frame->expect != Expect::Next) {
            // A literal, or text that is no JSON: no member to take.
            frame->expect = Expect::Next;
        }
        return p + 1;
    }

    // A value of the innermost object just read: where it goes.
    void TakeValue(Span span)
    {
        Frame* frame = Object();
        if (frame == nullptr || frame->expect != Expect::Value)
            return;
        // A secret member's string or number is MaskMembers' to mask.
        if (frame->member == Role::Value)
            frame->values.push_back(span);
        frame->expect = Expect::Next;
    }

    void Close(std::size_t end)
    {
        Frame frame = std::move(_open.back());
        _open.pop_back();
        if (frame.secretPath)
            _masked.insert(_masked.end(), frame.values.begin(), frame.values.end());
        const Span whole{frame.begin, end};
        Frame* outer = Object();
        if (frame.role == Role::Secret)
            _masked.push_back(whole);
        else if (frame.role == Role::Value && outer != nullptr)
            outer->values.push_back(whole);
        if (outer != nullptr)
            outer->expect = Expect::Next;
    }

    const std::string_view _text;
    std::vector<Frame> _open;
    std::vector<Span> _masked;
    // Brackets open beyond the tracked depth.
    std::size_t _untracked = 0;
};

std::string MaskParameterValues(const std::string& line)
{
    if (line.find('{') == std::string::npos)
        return line;
    std::vector<Span> masked = ParameterValueWalk(line).Run();
    if (masked.empty())
        return line;
    return WriteMasked(line, std::move(masked));
}

// How deep texts held in strings are followed. Each level doubles the
// escapes of a quote inside it, so a member written 20 levels deep takes
// more than a line may hold (1 MiB): the levels a line can carry are all
// followed, and the walk's depth stays bounded.
constexpr int EmbeddedDepth = 20;

void AppendUtf8(unsigned code, std::string& text)
{
    if (code < 0x80) {
        text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        text.push_back(static_cast<char>(0xc0 | (code >> 6)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        text.push_back(static_cast<char>(0xe0 | (code >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        text.push_back(static_cast<char>(0xf0 | (code >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

// The text of a JSON string as JSON reads it, from the bytes between its
// quotes; false for what JSON refuses (an unknown escape, a control
// character, a lone surrogate), which is then left as it is.
bool ReadJsonString(std::string_view written, std::string& text)
{
    text.clear();
    text.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (++i >= written.size())
            return false;
        switch (written[i]) {
        case '"': text.push_back('"'); break;
        case '\\': text.push_back('\\'); break;
        case '/': text.push_back('/'); break;
        case 'b': text.push_back('\b'); break;
        case 'f': text.push_back('\f'); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        case 'u': {
            unsigned code = 0;
            if (!ReadHex4(written, i + 1, code))
                return false;
            i += 4;
            if (code >= 0xdc00 && code <= 0xdfff)
                return false;
            if (code >= 0xd800 && code <= 0xdbff) {
                unsigned low = 0;
                if (i + 2 >= written.size() || written[i + 1] != '\\' || written[i + 2] != 'u' ||
                    !ReadHex4(written, i + 3, low) || low < 0xdc00 || low > 0xdfff)
                    return false;
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                i += 6;
            }
            AppendUtf8(code, text);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// The text written as the inside of a JSON string: quotes, backslashes and
// control characters escaped, every other byte as it is.
void WriteJsonString(std::string_view text, std::string& out)
{
    static constexpr char Hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (byte < 0x20) {
            out.append("\\u00");
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
}

std::string MaskOnce(const std::string& line, int depth);

// A text held in a string ("data":"{\"password\":\"x\"}", a device's
// answer passed on in a cloud message, "request was {\"pin\":1}", a bracket
// written "\u007b") is masked as a line of its own: the string's text is
// read, masked, and written back as a string when that hid something. Only
// strings with an escape are read: one without holds no quote, and the
// level above has already masked its text as written. The strings of the line are taken from its first quote
// on, each up to its closing quote, as JSON reads them. Each level reads its
// strings once, and what it masks inside one is no longer than the string,
// so a line costs its length once per level.
std::string MaskEmbeddedJson(const std::string& line, int depth)
{
    if (line.find('\\') == std::string::npos)
        return line;
    const std::string_view text(line);
    const std::size_t n = text.size();
    std::string out;
    std::string inner;
    std::size_t copied = 0;
    std::size_t p = text.find('"');
    while (p != std::string_view::npos) {
        std::size_t q = p + 1;
        while (q < n && text[q] != '"')
            q += text[q] == '\\' ? 2 : 1;
        if (q >= n)
            break;
        const std::string_view written = text.substr(p + 1, q - p - 1);
        if (written.find('\\') != std::string_view::npos && ReadJsonString(written, inner)) {
            const std::string masked = MaskOnce(inner, depth + 1);
            if (masked != inner) {
                if (out.empty())
                    out.reserve(n);
                out.append(text.substr(copied, p + 1 - copied));
                WriteJsonString(masked, out);
                copied = q;
            }
        }
        p = text.find('"', q + 1);
    }
    if (copied == 0)
        return line;
    out.append(text.substr(copied));
    return out;
}

std::string MaskOnce(const std::string& line, int depth)
{
    std::string masked = MaskParameterValues(MaskHeaders(MaskUrlParts(MaskMembers(line))));
    return depth < EmbeddedDepth ? MaskEmbeddedJson(masked, depth) : masked;
}

} // namespace

bool IsSecretParameterPath(std::string_view path)
{
    return IsSecretPath(path);
}

std::string MaskSecretMembers(const std::string& line)
{
    // One masking can bring out what another reads: a connection-string value
    // masked inside a quoted run can leave a member name the member masking
    // did not take for one before (its control bytes went with the value).
    // So the line is masked again until it stays as it is; each run only
    // hides more, and masking what was masked changes nothing. A line without
    // a secret is read once. JSON texts inside strings are masked one run at
    // a time too, so the runs of the line serve theirs.
    std::string masked = MaskOnce(line, 0);
    if (masked == line)
        return masked;
    for (int run = 1; run < 16; ++run) {
        std::string again = MaskOnce(masked, 0);
        if (again == masked)
            break;
        masked = std::move(again);
    }
    return masked;
}

} // namespace Quintrel
