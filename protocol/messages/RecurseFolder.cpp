#include "messages/RecurseFolder.h"

#include "messages/JsonFormat.h"

#include <sstream>

namespace Quintrel {

const char* const* RecurseFolder::Names()
{
    static const char* const names[] = {"path", "value", "error", nullptr};
    return names;
}

RecurseFolder::RecurseFolder()
{
    SetParameterNames(Names());
}

std::string RecurseFolder::ToNetworkFormat(bool isRequest) const
{
    if (isRequest || GetParameter("error"))
        return FixedOrderMessage::ToNetworkFormat(isRequest);
    std::ostringstream out;
    GetMessageForwardInfo().PutHeader(out, false, CommandName());
    out << _replyText;
    return out.str();
}

bool RecurseFolder::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    _replyText.clear();
    Json::Value root;
    if (!isRequest && ReadBody(text, root, error) && root.isArray()) {
        _replyText = JsonFormat::Write(root);
        return true;
    }
    error.clear();
    return FixedOrderMessage::FromNetworkFormat(isRequest, text, error);
}

} // namespace Quintrel
