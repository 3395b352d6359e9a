// Feeds arbitrary texts to the URL splitter, as settings, registration
// answers and download requests hand them over. Whatever it accepts must be
// self-consistent: a known scheme, a port in range, a path and query that
// come from the text, and the same split when the text form is read again.

#include "core/UrlParts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    UrlParts parts;
    ParseUrl(parts, text);
    Check(parts.url == text);
    if (!parts.valid) {
        Check(parts.scheme.empty() && parts.host.empty() && parts.path.empty() && parts.query.empty());
        return 0;
    }
    Check(parts.scheme == "http" || parts.scheme == "https" || parts.scheme == "file");
    Check(parts.query.empty() || parts.query.front() == '?');
    Check(parts.query.find('#') == std::string::npos);
    Check(text.find(parts.path) != std::string::npos);
    Check(text.find(parts.query) != std::string::npos);
    const std::string local = parts.GetPath();
    Check(parts.scheme != "file" || (!local.empty() && local.front() == '/'));
    if (parts.scheme != "file") {
        Check(!parts.host.empty() && !parts.path.empty());
        const long port = std::strtol(parts.port.c_str(), nullptr, 10);
        Check(port >= 1 && port <= 65535);
        UrlParts again;
        ParseUrl(again, parts.ToString());
        Check(again.valid && again.port == parts.port && again.path == parts.path && again.query == parts.query);
        UrlParts added = parts;
        added.AddQueryParameter(text.substr(0, 8), text);
        UrlParts reparsed;
        ParseUrl(reparsed, added.url);
        Check(reparsed.valid && reparsed.query == added.query);
    }
    return 0;
}
