#include "messages/AsciiCase.h"
#include "messages/MessageForwardInfo.h"

#include <sstream>

namespace Quintrel {

namespace {

} // namespace

MessageForwardInfo::MessageForwardInfo(const std::string& targets, const std::string& sources,
                                       const std::string& deviceName)
    : _deviceName(deviceName)
{
    SplitPaths(targets, _targets);
    SplitPaths(sources, _sources);
}

void MessageForwardInfo::SplitPaths(const std::string& text, std::vector<std::string>& list)
{
    list.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto amp = text.find('&', pos);
        if (amp == std::string::npos)
            amp = text.size();
        list.emplace_back(TrimAsciiSpace(std::string_view(text).substr(pos, amp - pos)));
        pos = amp + 1;
    }
}

std::string MessageForwardInfo::GetPaths(const std::vector<std::string>& list)
{
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += '&';
        out += list[i];
    }
    return out;
}

std::string MessageForwardInfo::PullHeader(const std::string& line)
{
    if (line.empty() || line[0] != '[')
        return line;
    const auto close1 = line.find(']', 1);
    if (close1 == std::string::npos)
        return line;
    const auto open2 = line.find('[', close1 + 1);
    if (open2 == std::string::npos)
        return line;
    const auto close2 = line.find(']', open2 + 1);
    if (close2 == std::string::npos)
        return line;
    const std::string targetText = line.substr(1, close1 - 1);
    if (targetText.empty())
        return line;
    const std::string sourceText = line.substr(open2 + 1, close2 - open2 - 1);
    if (sourceText.empty())
        return line;
    SplitPaths(targetText, _targets);
    SplitPaths(sourceText, _sources);
    return std::string(TrimAsciiSpace(std::string_view(line).substr(close2 + 1)));
}

void MessageForwardInfo::PutMessageForwardHeader(std::ostream& out) const
{
    if (!HasHeader())
        return;
    // A line that reached its final destination still names this device as
    // its only target; a reply built from it goes back along the sources.
    if (_targets.size() == 1 && _targets.front() == _deviceName)
        out << '[' << GetPaths(_sources) << "][" << GetPaths(_targets) << "] ";
    else
        out << '[' << GetPaths(_targets) << "][" << GetPaths(_sources) << "] ";
}

void MessageForwardInfo::PutHeader(std::ostream& out, bool isRequest, const std::string& word) const
{
    PutMessageForwardHeader(out);
    if (!isRequest)
        out << '@';
    out << word << ' ';
}

std::string MessageForwardInfo::HeaderText(bool isRequest, const std::string& word) const
{
    if (HasHeader()) {
        std::ostringstream out;
        PutHeader(out, isRequest, word);
        return out.str();
    }
    std::string text;
    text.reserve(word.size() + 2);
    if (!isRequest)
        text += '@';
    text += word;
    text += ' ';
    return text;
}

std::string MessageForwardInfo::ImmediateDestination() const
{
    return _targets.empty() ? std::string() : _targets.front();
}

std::string MessageForwardInfo::GetSource() const
{
    if (_sources.empty() || _sources.back().empty())
        return {};
    const std::string& last = _sources.back();
    if (last[0] != '$')
        return last;
    const auto end = last.find('$', 1);
    return last.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

bool MessageForwardInfo::TransitionTargetToSource(std::string& next)
{
    if (_targets.size() < 2)
        return false;
    _sources.insert(_sources.begin(), _targets.front());
    _targets.erase(_targets.begin());
    next = _targets.front();
    return true;
}

} // namespace Quintrel
