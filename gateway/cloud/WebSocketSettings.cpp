#include "cloud/WebSocketSettings.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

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

const std::string PortPath = "/gateway/connectioninfo/webendpointport";
constexpr const char* NotStarted = "the WebSocket server does not start";

// The port, 1 to 65535, 8182 when absent or empty; any other value stops the
// server's start.
bool ReadPort(ConfigManager& config, unsigned short& port)
{
    std::uint64_t value = 0;
    std::string refusal;
    if (!config.ReadNumberSetting({PortPath, WebSocketSettings::DefaultPort, 1, 65535}, value, refusal, NotStarted)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << refusal << "endabsl";
        return false;
    }
    port = static_cast<unsigned short>(value);
    return true;
}

bool ReadAddress(ConfigManager& config, boost::asio::ip::address& address)
{
    std::string text;
    const ConfigManager::Held held = config.ReadSettingText(AddressPath, text);
    boost::system::error_code error;
    if (held != ConfigManager::Held::Other)
        address = boost::asio::ip::make_address(text.empty() ? DefaultAddress : text, error);
    if (held == ConfigManager::Held::Other || error) {
        ABSLoggable::GetInstance(ABS_CRITICAL)
            << ConfigManager::RefusedSettingText(
                   AddressPath, text,
                   held == ConfigManager::Held::Other ? "an IP address, written as a JSON text" : "an IP address",
                   NotStarted)
            << "endabsl";
        return false;
    }
    return true;
}

// The text of a setting that is a text; a value of another kind is refused
// and reads as empty.
std::string ReadText(ConfigManager& config, const std::string& path)
{
    std::string text;
    const ConfigManager::Held held = config.ReadSettingText(path, text);
    if (held == ConfigManager::Held::Text)
        return text;
    if (held == ConfigManager::Held::Other)
        ABSLoggable::GetInstance(ABS_WARNING)
            << ConfigManager::RefusedSettingText(path, text, "a JSON text", "none serves") << "endabsl";
    return {};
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
    const std::string originsText = ReadText(*config, OriginsPath);
    unsigned short port = 0;
    boost::asio::ip::address address;
    // Both are checked, so one start-up names every bad setting.
    const bool portRead = ReadPort(*config, port);
    const bool addressRead = ReadAddress(*config, address);
    // A refused bound is named, and its default serves.
    const std::size_t maxValues = config->GetNumberSetting(WebSocketMaxValuesSetting);
    const std::size_t maxQueuedTotal =
        config->GetNumberSetting({MaxQueuedTotalPath, WebSocketSettings::DefaultMaxQueuedTotalBytes, 1, MostQueuedBytes,
                                  Quintrel::SettingUnit::Bytes});
    const std::size_t maxClients =
        config->GetNumberSetting({MaxClientsPath, WebSocketSettings::DefaultMaxClients, 1, MostClients});
    const std::size_t firstRequest = config->GetNumberSetting(
        {FirstRequestPath, static_cast<std::uint64_t>(WebSocketSettings::DefaultFirstRequestTimeout.count()), 1,
         MostFirstRequestSeconds, Quintrel::SettingUnit::Seconds});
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
