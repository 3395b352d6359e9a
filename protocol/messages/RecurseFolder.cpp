#include "messages/RecurseFolder.h"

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

} // namespace Quintrel
