/*
 * Writes and reads the "event" line: the path and value as strings, and the free arguments through
 * the parameter container it derives from.
 */
#include "messages/EventCommand.h"

namespace Quintrel {

const char* const* EventCommand::Names()
{
    static const char* const names[] = {"path", "value", "error", nullptr};
    return names;
}

EventCommand::EventCommand()
{
    SetParameterNames(Names());
}

std::string EventCommand::ToNetworkFormat(bool isRequest) const
{
    const bool hasPath = IsParameterSet("path");
    if (isRequest && !hasPath)
        return {};
    Json::Value body(Json::objectValue);
    for (const char* name : {"path", "value"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    // Replies are written without arguments, whatever the container holds.
    if (isRequest)
        ToNetworkParms(body);
    return WriteLine(isRequest, body);
}

bool EventCommand::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    // An empty path counts as missing: a request is refused for it, while a reply is read on
    // without a path.
    if (NonEmptyString(root, "path", value))
        SetParameter("path", value.c_str());
    else if (isRequest) {
        error = "Name is required";
        return false;
    }
    if (NonEmptyString(root, "value", value))
        SetParameter("value", value.c_str());
    // Read whatever the direction; a body without the member leaves the container as it was.
    if (const Json::Value* arguments = Member(root, "arguments"))
        FromNetworkParms(*arguments);
    return true;
}

} // namespace Quintrel
