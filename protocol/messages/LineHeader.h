#pragma once

#include "messages/MessageForwardInfo.h"

#include <sstream>
#include <string>

namespace Quintrel {

// Start of a line with its own body writer: routing header, "@" for a reply,
// the word and one blank. Most lines carry no routing header; they skip the
// stream the header writer needs.
inline void AppendLineHeader(std::string& out, const MessageForwardInfo& info, bool isRequest,
                             const std::string& word)
{
    if (!info.Targets().empty() && !info.Sources().empty()) {
        std::ostringstream header;
        info.PutMessageForwardHeader(header);
        out += header.str();
    }
    if (!isRequest)
        out += '@';
    out += word;
    out += ' ';
}

// Removes white space at both ends (a line whose body is left out ends with
// its word, not with the blank before the body).
inline void TrimLine(std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        line.clear();
        return;
    }
    const auto last = line.find_last_not_of(" \t\r\n");
    line = line.substr(first, last - first + 1);
}

} // namespace Quintrel
