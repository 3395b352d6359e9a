/*
 * Holds the scans that find where a line starts, how long its routing header is and whether it is
 * a reply; they keep no state and only look at the view they are given.
 */
#include "transport/LineFramer.h"

namespace Quintrel {

std::size_t LineFramer::FirstLineByte(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && !CanStartLine(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// In "[a][b]x" the brackets close at 2 and 5, so the length is 6.
std::size_t LineFramer::RoutingHeaderLength(std::string_view line)
{
    // "[" targets "]" anything "[" sources "]"; neither list may be empty.
    if (line.empty() || line[0] != '[')
        return 0;
    const std::size_t close1 = line.find(']', 1);
    if (close1 == std::string_view::npos || close1 == 1)
        return 0;
    const std::size_t open2 = line.find('[', close1 + 1);
    if (open2 == std::string_view::npos)
        return 0;
    const std::size_t close2 = line.find(']', open2 + 1);
    if (close2 == std::string_view::npos || close2 == open2 + 1)
        return 0;
    return close2 + 1;
}

bool LineFramer::IsReply(std::string_view line)
{
    // Without a valid header this is 0, and the marker is looked for from the line's start.
    std::size_t i = RoutingHeaderLength(line);
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n' ||
                               line[i] == '\v' || line[i] == '\f'))
        ++i;
    return i < line.size() && line[i] == '@';
}

} // namespace Quintrel
