#include "messages/PreparedReplyMessage.h"

#include "messages/JsonFormat.h"

#include <sstream>

namespace Quintrel {

std::string PreparedReplyMessage::ToNetworkFormat(bool isRequest) const
{
    if (isRequest || GetParameter("error"))
        return FixedOrderMessage::ToNetworkFormat(isRequest);
    std::ostringstream out;
    GetMessageForwardInfo().PutHeader(out, false, CommandName());
    out << _replyText;
    return out.str();
}

bool PreparedReplyMessage::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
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
