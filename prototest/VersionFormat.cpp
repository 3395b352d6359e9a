/*
 * Checks version texts by their class. The GUID form is matched by a cursor that only moves
 * forward, so the work grows no faster than the text, while the four-part form is left to
 * ReadFourPartVersion.
 */
#include "VersionFormat.h"

#include "messages/NumberText.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool IsGuidVersionText(const std::string& text)
{
    std::size_t at = 0;
    // Takes at most one character and never fails, which makes it the optional part of the form.
    // In "--" the second "-" is left for hex to refuse.
    const auto skip = [&](char a, char b) {
        if (at < text.size() && (text[at] == a || text[at] == b))
            ++at;
    };
    const auto hex = [&](std::size_t count) {
        for (; count > 0; --count, ++at)
            if (at >= text.size() || !IsHexDigit(text[at]))
                return false;
        return true;
    };
    skip('(', '{');
    if (!hex(8))
        return false;
    for (int group = 0; group < 3; ++group) {
        skip('-', '-');
        if (!hex(4))
            return false;
    }
    skip('-', '-');
    if (!hex(12))
        return false;
    skip(')', '}');
    // Anything left over fails, such as a thirteenth digit in the last group.
    return at == text.size();
}

std::optional<bool> CheckVersionText(const std::string& versionClass, const std::string& text)
{
    if (versionClass == "velmor.common.version") {
        // Only the yes or no is used here; the numbers read are dropped.
        uint64_t parts[4] = {};
        return Quintrel::ReadFourPartVersion(text, parts);
    }
    if (versionClass == "velmor.common.guid")
        return IsGuidVersionText(text);
    if (versionClass == "velmor.common.string")
        return true;
    return std::nullopt;
}
