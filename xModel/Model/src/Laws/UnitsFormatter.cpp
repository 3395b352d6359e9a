/*
 * Splits comma-separated word lists into a map from word to prefix kind, used for reading, and one
 * shown word per kind, used for writing. The constructor fills both, and the lookups after it
 * change nothing.
 */
#include "Laws/UnitsFormatter.h"

namespace XModel {

UnitsFormatter::UnitsFormatter(std::string_view base, std::string_view kilo, std::string_view mega,
                               std::string_view milli, std::string_view micro)
{
    addWords(base, None);
    addWords(kilo, Kilo);
    addWords(mega, Mega);
    addWords(milli, Milli);
    addWords(micro, Micro);
}

UnitsFormatter::~UnitsFormatter() = default;

void UnitsFormatter::addWords(std::string_view list, int kind)
{
    std::size_t start = 0;
    // The start may equal the size, for an empty list or after a trailing comma; that round finds
    // no word and ends the loop.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        if (comma > start) {
            const std::string_view word = list.substr(start, comma - start);
            auto it = unitKinds_.find(word);
            if (it == unitKinds_.end())
                unitKinds_.emplace(std::string(word), kind);
            else
                it->second = kind;
            Entry& entry = entries_[static_cast<std::size_t>(kind)];
            // Set apart from the map, so a word that moves to a later kind still remains the shown
            // word of its first one.
            if (!entry.hasText) {
                entry.text = std::string(word);
                entry.hasText = true;
            }
        }
        start = comma + 1;
    }
}

bool UnitsFormatter::hasUnitText(int kind) const
{
    return kind >= 0 && kind < kKinds && entries_[static_cast<std::size_t>(kind)].hasText;
}

const std::string& UnitsFormatter::unitText(int kind) const
{
    // Static, so the reference returned for a kind out of range stays valid.
    static const std::string empty;
    return kind >= 0 && kind < kKinds ? entries_[static_cast<std::size_t>(kind)].text : empty;
}

std::string UnitsFormatter::unitSuffix(int kind) const
{
    std::string out;
    appendUnitSuffix(kind, out);
    return out;
}

// Reads unitText directly, so a subclass that overrides unitSuffix does not change what is
// appended here.
void UnitsFormatter::appendUnitSuffix(int kind, std::string& out) const
{
    const std::string& text = unitText(kind);
    if (!text.empty()) {
        out += ' ';
        out += text;
    }
}

// The match is exact in case and blanks. None is also the answer for base words; knowsUnit tells
// the two apart.
int UnitsFormatter::prefixOf(std::string_view word) const
{
    const auto it = unitKinds_.find(word);
    return it == unitKinds_.end() ? None : it->second;
}

bool UnitsFormatter::knowsUnit(std::string_view word) const
{
    return unitKinds_.find(word) != unitKinds_.end();
}

} // namespace XModel
