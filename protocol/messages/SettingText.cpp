#include "messages/SettingText.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace Quintrel {

namespace {

// The digits alone, as a number; false for anything else or beyond 64 bits.
bool Digits(std::string_view text, std::uint64_t& out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWord(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ignoreCase ? Lower(a[i]) != Lower(b[i]) : a[i] != b[i])
            return false;
    return true;
}

struct Suffix {
    const char* text;
    std::uint64_t milliseconds;
};
constexpr Suffix DurationSuffixes[] = {{"ms", 1}, {"s", 1000}};

std::uint64_t UnitMilliseconds(SettingUnit unit)
{
    return unit == SettingUnit::Seconds ? 1000 : 1;
}

const char* UnitWord(SettingUnit unit)
{
    switch (unit) {
    case SettingUnit::Bytes:
        return " bytes";
    case SettingUnit::Milliseconds:
        return " milliseconds";
    case SettingUnit::Seconds:
        return " seconds";
    case SettingUnit::None:
        break;
    }
    return "";
}

} // namespace

bool NumberRule::Read(std::string_view text, std::uint64_t& out) const
{
    std::uint64_t value = 0;
    const bool duration = unit == SettingUnit::Milliseconds || unit == SettingUnit::Seconds;
    if (!Digits(text, value)) {
        if (!duration)
            return false;
        // The digits, then a unit exactly as written here.
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        const std::string_view suffix = text.substr(digits);
        const Suffix* found = nullptr;
        for (const Suffix& s : DurationSuffixes)
            if (suffix == s.text)
                found = &s;
        std::uint64_t number = 0;
        if (found == nullptr || !Digits(text.substr(0, digits), number))
            return false;
        const std::uint64_t own = UnitMilliseconds(unit);
        if (number > std::numeric_limits<std::uint64_t>::max() / found->milliseconds)
            return false;
        const std::uint64_t milliseconds = number * found->milliseconds;
        // A duration that is no whole number of the setting's unit names
        // another value than the one written.
        if (milliseconds % own != 0)
            return false;
        value = milliseconds / own;
    }
    if (value < min || value > max)
        return false;
    out = value;
    return true;
}

std::string NumberRule::Takes() const
{
    const std::string range = "from " + std::to_string(min) + " to " + std::to_string(max) + UnitWord(unit);
    switch (unit) {
    case SettingUnit::Milliseconds:
        return "a duration " + range + " (a whole number, or with ms or s: 60s)";
    case SettingUnit::Seconds:
        return "a duration " + range + " (a whole number, or with s: 60s)";
    default:
        return "a whole number " + range;
    }
}

bool WordRule::Read(std::string_view text, std::size_t& index) const
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (SameWord(text, words[i], ignoreCase)) {
            index = i;
            return true;
        }
    }
    return false;
}

std::string WordRule::Takes() const
{
    std::string text = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    if (ignoreCase)
        text += " (in any case)";
    return text;
}

bool ReadTrueFalse(std::string_view text, bool& out)
{
    if (text == "true" || text == "false") {
        out = text == "true";
        return true;
    }
    return false;
}

const char* TrueFalseTakes()
{
    return "true or false";
}

bool ReadAddressPort(std::string_view text, AddressPort& out)
{
    std::string_view address;
    std::string_view port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    std::uint64_t number = 0;
    if (address.empty() || !NumberRule{1, 65535}.Read(port, number))
        return false;
    out.address = std::string(address);
    out.port = static_cast<std::uint16_t>(number);
    return true;
}

std::string SettingRefusalText(std::string_view name, std::string_view text, std::string_view takes,
                               std::string_view serves)
{
    std::string refusal = "Setting ";
    refusal.append(name);
    refusal += " '";
    refusal.append(text);
    refusal += "' is refused: ";
    refusal.append(takes);
    if (!serves.empty()) {
        refusal += "; ";
        refusal.append(serves);
    }
    return refusal;
}

} // namespace Quintrel
