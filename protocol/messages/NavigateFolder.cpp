#include "messages/NavigateFolder.h"

#include <sstream>

namespace Quintrel {

const char* const* NavigateFolder::Names()
{
    static const char* const names[] = {"path", "error", nullptr};
    return names;
}

NavigateFolder::NavigateFolder()
{
    SetParameterNames(Names());
}

std::string NavigateFolder::ToNetworkFormat(bool isRequest) const
{
    if (isRequest || GetParameter("error"))
        return FixedOrderMessage::ToNetworkFormat(isRequest);
    std::ostringstream out;
    GetMessageForwardInfo().PutHeader(out, false, CommandName());
    out << _replyText;
    return out.str();
}

} // namespace Quintrel
