/*
 * Writes and reads the body that the event subscription words share, so that a derived class has
 * little more to add than its word.
 */
#include "messages/EventWorker.h"

namespace Quintrel {

const char* const* EventWorker::Names()
{
    static const char* const names[] = {"path", "error", nullptr};
    return names;
}

EventWorker::EventWorker()
{
    SetParameterNames(Names());
}

std::string EventWorker::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    for (const char* name : {"path", "error"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    return WriteLine(isRequest, body);
}

// The direction is not looked at: a missing or empty path leaves the parameter unset and is no
// reason to refuse, even in a request.
bool EventWorker::FromNetworkFormat(bool, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    if (NonEmptyString(root, "path", value))
        SetParameter("path", value.c_str());
    // An empty "error" is still an error member.
    if (const Json::Value* member = Member(root, "error"); member && member->isString())
        SetParameter("error", member->asString().c_str());
    return true;
}

} // namespace Quintrel
