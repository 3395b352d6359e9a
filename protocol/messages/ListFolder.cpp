#include "messages/ListFolder.h"

#include <sstream>

namespace Quintrel {

const char* const* ListFolder::Names()
{
    static const char* const names[] = {"path", "value", "error", nullptr};
    return names;
}

ListFolder::ListFolder()
{
    SetParameterNames(Names());
}

std::string ListFolder::ToNetworkFormat(bool isRequest) const
{
    if (isRequest || GetParameter("error"))
        return FixedOrderMessage::ToNetworkFormat(isRequest);
    std::ostringstream out;
    GetMessageForwardInfo().PutHeader(out, false, CommandName());
    out << _replyText;
    return out.str();
}

} // namespace Quintrel
