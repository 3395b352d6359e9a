#include "messages/PreparedReplyMessage.h"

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

} // namespace Quintrel
