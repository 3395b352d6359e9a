#include "Link/ModelPath.h"

#include <algorithm>

namespace XModel {
namespace {

std::size_t skipLeadingSpace(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size() &&
           (text[position] == ' ' || text[position] == '\t' || text[position] == '\r' || text[position] == '\n'))
        ++position;
    return position;
}

// The text from `position` up to the next "/" or the end.
std::string_view segmentAt(std::string_view text, std::size_t position)
{
    const std::size_t end = std::min(text.find('/', position), text.size());
    return text.substr(position, end - position);
}

} // namespace

ModelPath::ModelPath(std::string device, std::string_view path) : device(std::move(device))
{
    const std::size_t position = skipLeadingSpace(path);
    if (position < path.size())
        parseSegments(path, position, true);
}

ModelPath::ModelPath(std::string_view text)
{
    std::size_t position = skipLeadingSpace(text);
    if (position >= text.size())
        return;
    if (text.substr(position, 2) == "//") {
        const std::string_view name = segmentAt(text, position + 2);
        if (!name.empty()) {
            device = std::string(name);
            parseSegments(text, position + 2 + name.size(), false);
        } else {
            parseSegments(text, position + 2, true);
        }
        return;
    }
    parseSegments(text, position, true);
}

void ModelPath::parseSegments(std::string_view text, std::size_t position, bool mayStartWithSeparator)
{
    if (mayStartWithSeparator) {
        // The first segment: its "/" is optional.
        if (position < text.size() && text[position] == '/')
            ++position;
        const std::string_view first = segmentAt(text, position);
        if (!first.empty())
            segments.emplace_back(first);
        position += first.size();
    }
    // Then "/seg" repeatedly, up to the end, a trailing "/" or an empty
    // segment.
    while (position < text.size() && text[position] == '/') {
        ++position;
        if (position >= text.size() || text[position] == '/')
            return;
        const std::string_view next = segmentAt(text, position);
        segments.emplace_back(next);
        position += next.size();
    }
}

bool ModelPath::isPrefixOf(const ModelPath& other) const
{
    return device == other.device && segments.size() <= other.segments.size() &&
           std::equal(segments.begin(), segments.end(), other.segments.begin());
}

bool ModelPath::isPrefixOf(const ModelPath& other, ModelPath& rest) const
{
    if (!isPrefixOf(other))
        return false;
    rest.device.clear();
    rest.segments.assign(other.segments.begin() + static_cast<std::ptrdiff_t>(segments.size()), other.segments.end());
    return true;
}

std::string ModelPath::toString(bool localOnly) const
{
    std::string text;
    if (!device.empty() && !localOnly)
        text += "//" + device;
    for (const std::string& segment : segments)
        text += "/" + segment;
    if (segments.empty())
        text += "/";
    return text;
}

} // namespace XModel
