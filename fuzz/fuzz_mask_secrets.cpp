// Feeds arbitrary lines through the masking every log line and traffic dump
// passes: the masking itself, the dump's layout, the socket previews and the
// log writer. Nothing may crash, no route may get a line the masking did
// not give, masking what was masked changes nothing, and a value masked
// takes its line breaks with it. The input also serves as a secret planted
// behind an escaped member name, as the value of a parameter with a secret
// path, as a number under a secret name and in a URL's user information and
// signature, under the wider names of secrets, in a credential header, as a
// bearer token, in a JSON text held in a string and beside a member naming a
// secret parameter: none of it may stay.

#include "messages/MaskSecretMembers.h"
#include "messages/QuintrelLoggable.h"
#include "transport/LineText.h"
#include "transport/TrafficDump.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string written;
    static const bool routed = [] {
        // The external logger also turns console and files off.
        QuintrelLog::Instance().RegisterExternalLogger([](std::string& line) { written = line; });
        QuintrelLog::Instance().SetLevel(3);
        // Every line must reach the logger: the flood limit would hold back
        // the hundredth line of one kind, and mutated inputs often are.
        QuintrelLog::Instance().SetRepeatLimit(0, 0);
        return true;
    }();
    (void)routed;
    static QuintrelLoggable logger("FUZZ");

    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string masked = Quintrel::MaskSecretMembers(line);
    if (Quintrel::MaskSecretMembers(masked) != masked)
        std::abort();
    if (std::count(masked.begin(), masked.end(), '\n') > std::count(line.begin(), line.end(), '\n'))
        std::abort();

    // The secret as a JSON string value, and as URL text.
    std::string value, urlText;
    for (const char c : line) {
        if (c != '"' && c != '\\' && c != '\n' && c != '\r')
            value += c;
        if (std::string_view("\"\\'<>#/?@&; \t\n\v\f\r").find(c) == std::string_view::npos)
            urlText += c;
    }
    if (Quintrel::MaskSecretMembers("{\"pass\\u0077ord\":\"" + value + "\"}") != "{\"pass\\u0077ord\":\"***\"}")
        std::abort();
    // As the value of a parameter whose path marks it secret, and as a
    // number under a secret name.
    const std::string setLine = "set {\"path\":\"/configuration/network/wifi/password\",\"value\":\"";
    if (Quintrel::MaskSecretMembers(setLine + value + "\"}") != setLine + "***\"}")
        std::abort();
    std::string digits;
    for (const char c : line)
        digits += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    if (!digits.empty() && Quintrel::MaskSecretMembers("{\"GatewayRegistrationCode\":" + digits + "}") !=
                               "{\"GatewayRegistrationCode\":\"***\"}")
        std::abort();
    // Under the wider names, in a credential header and as a bearer token of
    // free text, in a JSON text after a prefix or with an escaped bracket,
    // and beside a member that names a secret parameter.
    for (const char* name : {"pass", "auth", "cookie", "sessionid", "creds", "otp", "pins"}) {
        const std::string member = std::string("{\"") + name + "\":\"";
        if (Quintrel::MaskSecretMembers(member + value + "\"}") != member + "***\"}")
            std::abort();
    }
    std::string headerText;
    for (const char c : value)
        if (c != '\\' && c != '"' && c != '\n' && c != '\r' && c != ' ' && c != '\t')
            headerText += c;
    if (!headerText.empty() &&
        Quintrel::MaskSecretMembers("{\"headers\":\"Authorization: Bearer " + headerText + "\"}") !=
            "{\"headers\":\"Authorization: ***\"}")
        std::abort();
    std::string tokenText;
    for (const char c : urlText)
        if (std::isalnum(static_cast<unsigned char>(c)))
            tokenText += c;
    if (tokenText.size() >= 8 && Quintrel::MaskSecretMembers("sent Bearer " + tokenText + " on") != "sent Bearer *** on")
        std::abort();
    std::string printable;
    for (const char c : value)
        if (static_cast<unsigned char>(c) >= 0x20)
            printable += c;
    const std::string hidden = "\\\"password\\\":\\\"" + printable + "\\\"}\"}";
    const std::string hiddenMasked = "\\\"password\\\":\\\"***\\\"}\"}";
    if (Quintrel::MaskSecretMembers("{\"msg\":\"request was {" + hidden) != "{\"msg\":\"request was {" + hiddenMasked)
        std::abort();
    if (Quintrel::MaskSecretMembers("{\"msg\":\"\\u007b" + hidden) != "{\"msg\":\"{" + hiddenMasked)
        std::abort();
    const std::string parameterLine = "{\"parameter\":\"/configuration/network/wifi/password\",\"value\":\"";
    if (Quintrel::MaskSecretMembers(parameterLine + value + "\"}") != parameterLine + "***\"}")
        std::abort();
    if (!urlText.empty() &&
        Quintrel::MaskSecretMembers("GET https://u:" + urlText + "@h/f?sig=" + urlText + "&x=1") !=
            "GET https://***@h/f?sig=***&x=1")
        std::abort();

    (void)Quintrel::FormatTrafficDump(true, "TLS", "127.0.0.1:4197", line);
    (void)Quintrel::LogPreview(line, line.size());
    (void)Quintrel::LogPreview(line, line.size() / 2);

    written.clear();
    LogInfo(logger, line);
    std::string logged = "FUZZ " + masked;
    Quintrel::EscapeControlCharacters(logged);
    if (written != logged)
        std::abort();
    return 0;
}
