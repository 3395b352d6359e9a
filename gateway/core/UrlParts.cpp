/*
 * Cuts a URL text from left to right into scheme, authority, path and query; the fragment stays
 * only in the full URL text. Splitting works on local copies and fills the result only after the
 * last check has passed, while the public entry point resets the result first and records the
 * verdict. A query parameter added later goes into both the query field and the URL text, so the
 * two stay in step. Log masking and percent-encoding work on bare text and need no parsed URL.
 */
#include "core/UrlParts.h"

#include "messages/AsciiCase.h"

#include <algorithm>
#include <string_view>

namespace {

// ASCII only, whatever the locale.
bool IsAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAlnum(char c)
{
    return IsAlpha(c) || (c >= '0' && c <= '9');
}

bool IsSchemeChar(char c)
{
    return IsAlnum(c) || c == '+' || c == '-' || c == '.';
}

// Decimal 1..65535, nothing else.
bool ValidPort(std::string_view text)
{
    // The length is checked before the loop, so the value never exceeds 99999 and cannot overflow.
    // Leading zeros count as digits: "00080" passes, "000080" is too long.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Splits "[user@]host[:port]"; false when it is malformed.
bool SplitAuthority(std::string_view authority, std::string& host, std::string& port)
{
    // The last "@" ends the user part, so "a@b@h" leaves "h". The user part is dropped, not
    // stored.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        // Brackets are handled first because the colons of an IPv6 address would otherwise read as
        // the start of a port.
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = std::string(authority.substr(1, close - 1));
        if (host.empty() || host.find('[') != std::string::npos)
            return false;
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
            if (!ValidPort(portText))
                return false;
        }
    } else {
        // Without a colon, npos makes substr take the whole text as host. An unbracketed "::1"
        // gives an empty host and port text ":1", which ValidPort refuses.
        const std::size_t colon = authority.find(':');
        host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (!ValidPort(portText))
                return false;
        }
        if (host.find_first_of("[]") != std::string::npos)
            return false;
    }
    port = std::string(portText);
    return true;
}

bool Split(UrlParts& parts, std::string_view text)
{
    if (text.size() > UrlParts::MaxLength)
        return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8, would be negative
    // there and be refused as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;

    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0]))
        return false;
    const std::string_view schemeText = text.substr(0, colon);
    if (!std::all_of(schemeText.begin(), schemeText.end(), IsSchemeChar))
        return false;
    const std::string scheme = Quintrel::ToLowerAscii(schemeText);
    if (scheme != "http" && scheme != "https" && scheme != "file")
        return false;
    const bool web = scheme != "file";

    std::string_view rest = text.substr(colon + 1);
    std::string host;
    std::string port;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        if (!SplitAuthority(rest.substr(0, end), host, port))
            return false;
        rest.remove_prefix(end);
    } else if (web) {
        return false;
    }
    if (web && host.empty())
        return false;
    if (port.empty() && web)
        port = scheme == "https" ? "443" : "80";

    const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    std::string path(rest.substr(0, pathEnd));
    rest.remove_prefix(pathEnd);
    if (web && path.empty())
        path = "/";
    std::string query;
    // The path stopped at the first "?" or "#". If that was "#", a later "?" belongs to the
    // fragment and gives no query.
    if (!rest.empty() && rest.front() == '?')
        query = std::string(rest.substr(0, rest.find('#')));

    parts.scheme = scheme;
    parts.host = std::move(host);
    parts.port = std::move(port);
    parts.path = std::move(path);
    parts.query = std::move(query);
    return true;
}

} // namespace

void ParseUrl(UrlParts& parts, const std::string& text)
{
    // The reset comes before the text is read, so `text` must not refer to a string inside
    // `parts`.
    parts = UrlParts{};
    parts.url = text;
    parts.valid = Split(parts, text);
    if (!parts.valid) {
        parts.host.clear();
        parts.port.clear();
        parts.path.clear();
        parts.query.clear();
        parts.scheme.clear();
    }
}

std::string UrlParts::GetPath() const
{
    if (scheme != "file")
        return path;
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos)
        return path;
    const std::size_t start = url.find_first_not_of("/\\", colon + 1);
    return "/" + (start == std::string::npos ? std::string() : url.substr(start));
}

std::string UrlParts::ToString() const
{
    // An IPv6 address gets its brackets back, so the text reads as the URL.
    const std::string shownHost = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return scheme + "://" + shownHost + ":" + port + path + query;
}

UrlParts UrlParts::FromBase(const std::string& base, const std::string& path)
{
    std::string text = base;
    if (text.empty() || text.back() != '/')
        text += '/';
    text += path.empty() || path.front() != '/' ? path : path.substr(1);
    UrlParts parts;
    ParseUrl(parts, text);
    return parts;
}

void UrlParts::AddQueryParameter(const std::string& name, const std::string& value)
{
    const std::string parameter = (query.empty() ? "?" : "&") + PercentEncode(name) + "=" + PercentEncode(value);
    // The URL text gets the parameter where the query ends, before any
    // fragment.
    const std::size_t hash = url.find('#');
    // `query` holds no fragment, so appending to it matches inserting before the "#" here.
    url.insert(hash == std::string::npos ? url.size() : hash, parameter);
    query += parameter;
}

std::string UrlForLog(const std::string& text)
{
    std::string shown = text.substr(0, text.find_first_of("?#"));
    const std::size_t authority = shown.find("//");
    if (authority != std::string::npos) {
        const std::size_t hostEnd = shown.find('/', authority + 2);
        const std::size_t at = shown.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
        if (at != std::string::npos && at > authority)
            shown.erase(authority + 2, at + 1 - (authority + 2));
    }
    return shown;
}

std::string PercentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    // Unsigned bytes keep both table indexes within 0 to 15: 0xC3 gives "%C3".
    for (unsigned char c : text) {
        if (IsAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0f];
        }
    }
    return encoded;
}
