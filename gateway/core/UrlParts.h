#pragma once

#include <cstddef>
#include <string>

// A URL split into the parts the HTTP client and the downloads use. Only
// "http", "https" and "file" URLs are valid; the scheme is matched without
// regard to case and stored in lower case.
//
// Form read: scheme ":" ["//" [user "@"] host [":" port]] [path] ["?" query]
// ["#" fragment]. The host of an "http" or "https" URL must not be empty; a
// bracketed IPv6 host keeps its brackets out of `host`. A port must be 1 to
// 65535 in decimal; without one the scheme's default (80, 443) is given, and
// a "file" URL has none. Blanks and control characters anywhere make the URL
// invalid. Nothing is decoded.
struct UrlParts {
    // Texts longer than this are refused.
    static constexpr std::size_t MaxLength = 8192;

    bool valid = false;
    std::string host;
    // Decimal text.
    std::string port;
    // From "?" up to, not including, the first "#"; empty without a "?".
    std::string query;
    // From the "/" after the host; "/" for an "http" or "https" URL that
    // names none.
    std::string path;
    // "http", "https", "file", or empty.
    std::string scheme;
    // The whole URL as given (with the query parameters added since).
    std::string url;

    // The path a request or a file access uses. For "file": the text after
    // the first ":" with its leading "/" and "\" taken away and one "/" put
    // back, so "file:///tmp/a" and "file:/tmp/a" both give "/tmp/a".
    // Otherwise the path field.
    std::string GetPath() const;

    // For log lines: scheme "://" host ":" port, then path and query (an
    // IPv6 host in brackets).
    std::string ToString() const;

    // The base, one "/" (unless the base ends with one), then `path`
    // without its leading "/", parsed.
    static UrlParts FromBase(const std::string& base, const std::string& path);

    // Appends "?name=value" to the query (or "&name=value" after the first),
    // in the query field and in the URL text, with both percent-encoded
    // except for the unreserved characters, so a value cannot add or end a
    // parameter.
    void AddQueryParameter(const std::string& name, const std::string& value);
};

// Fills `parts` from `text`; every field is reset first. `parts.valid` tells
// whether the text was split and names one of the three schemes.
void ParseUrl(UrlParts& parts, const std::string& text);

// A URL text as the log may show it: without its user part, query and
// fragment, which may carry credentials or tokens. Works on any text, valid
// URL or not.
std::string UrlForLog(const std::string& text);

// Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~".
std::string PercentEncode(const std::string& text);
