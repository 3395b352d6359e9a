#include "cloud/WebSocketSettings.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include "messages/NumberText.h"

#include <boost/algorithm/string/predicate.hpp>

namespace {

const std::string AddressPath = "/gateway/connectioninfo/webendpointaddress";
const std::string OriginsPath = "/gateway/connectioninfo/webendpointorigins";
const std::string MaxValuesPath = "/gateway/connectioninfo/webendpointmaxvalues";
const std::string MaxQueuedTotalPath = "/gateway/connectioninfo/webendpointmaxqueuedtotal";
const std::string MaxClientsPath = "/gateway/connectioninfo/webendpointmaxclients";
const std::string FirstRequestPath = "/gateway/connectioninfo/webendpointfirstrequesttimeout";
const std::string PerAddressPath = "/gateway/connectioninfo/webendpointmaxclientsperaddress";
constexpr const char* DefaultAddress = "127.0.0.1";
// The largest values the bounds take: a message holds at most 16 MiB, so
// no more values than that; a few thousand clients are a busy local server.
constexpr std::uint64_t MostValues = 16u * 1024u * 1024u;
constexpr std::uint64_t MostQueuedBytes = 64ull << 30;
constexpr std::uint64_t MostClients = 100000;
constexpr std::uint64_t MostFirstRequestSeconds = 3600;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The port as a signed decimal at the start of the text (blanks and a sign
// allowed, the rest ignored), 8182 for an empty text.
bool ParseWebSocketPort(const std::string& text, unsigned short& port)
{
    if (text.empty()) {
        port = WebSocketSettings::DefaultPort;
        return true;
    }
    const Quintrel::LeadingDecimal number = Quintrel::ReadLeadingDecimal(text);
    if (!number.found) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "WebSocket port setting is not a number: " << text << "endabsl";
        return false;
    }
    if (number.negative || number.overflow || number.magnitude < 1 || number.magnitude > 65535) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "WebSocket port setting out of range (1 to 65535): " << text
                                               << "endabsl";
        return false;
    }
    port = static_cast<unsigned short>(number.magnitude);
    return true;
}

bool ReadAddress(const std::string& text, boost::asio::ip::address& address)
{
    boost::system::error_code error;
    address = boost::asio::ip::make_address(text.empty() ? DefaultAddress : text, error);
    if (error) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "WebSocket address setting is not an IP address: " << text
                                               << "endabsl";
        return false;
    }
    return true;
}

} // namespace

const NumberSetting WebSocketMaxValuesSetting{MaxValuesPath, WebSocketSettings::DefaultMaxValues, 1, MostValues};

bool IsOriginAllowed(const std::vector<std::string>& allowed, std::string_view origin)
{
    for (const std::string& entry : allowed)
        if (boost::algorithm::iequals(entry, origin))
            return true;
    return false;
}

std::vector<std::string> SplitOriginList(std::string_view text)
{
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        size_t first = start;
        size_t last = comma;
        while (first < last && IsBlank(text[first]))
            ++first;
        while (last > first && IsBlank(text[last - 1]))
            --last;
        if (last > first)
            entries.emplace_back(text.substr(first, last - first));
        start = comma + 1;
    }
    return entries;
}

bool ReadWebSocketSettings(WebSocketSettings& settings)
{
    ConfigManager* config = ConfigManager::GetInstance();
    // An absent setting reads as an empty one: each has its default.
    std::string portText;
    std::string addressText;
    std::string originsText;
    if (!config->GetWebServerPort(portText))
        portText.clear();
    if (!config->GetValueFromStorage(AddressPath, addressText))
        addressText.clear();
    if (!config->GetValueFromStorage(OriginsPath, originsText))
        originsText.clear();

    unsigned short port = 0;
    boost::asio::ip::address address;
    // Both are checked, so one start-up names every bad setting.
    const bool portRead = ParseWebSocketPort(portText, port);
    const bool addressRead = ReadAddress(addressText, address);
    // A refused bound is named, and its default serves.
    const std::size_t maxValues = config->GetNumberSetting(WebSocketMaxValuesSetting);
    const std::size_t maxQueuedTotal =
        config->GetNumberSetting({MaxQueuedTotalPath, WebSocketSettings::DefaultMaxQueuedTotalBytes, 1, MostQueuedBytes});
    const std::size_t maxClients =
        config->GetNumberSetting({MaxClientsPath, WebSocketSettings::DefaultMaxClients, 1, MostClients});
    const std::size_t firstRequest = config->GetNumberSetting(
        {FirstRequestPath, static_cast<std::uint64_t>(WebSocketSettings::DefaultFirstRequestTimeout.count()), 1,
         MostFirstRequestSeconds});
    // Empty: half the places; all of them on a loopback address, where
    // every client comes from the host itself and so from one address.
    const bool loopback = addressRead && address.is_loopback();
    const std::size_t perAddress =
        config->GetNumberSetting({PerAddressPath, loopback ? maxClients : (maxClients + 1) / 2, 1, MostClients});
    if (!portRead || !addressRead)
        return false;
    settings.maxClients = maxClients;
    settings.maxClientsPerAddress = perAddress;
    settings.firstRequestTimeout = std::chrono::seconds(firstRequest);
    settings.maxValues = maxValues;
    settings.maxQueuedTotalBytes = maxQueuedTotal;
    settings.endpoint = boost::asio::ip::tcp::endpoint(address, port);
    settings.allowedOrigins = SplitOriginList(originsText);
    return true;
}
