/*
 * Writes and reads the "deletefile" line, whose body holds at most "path" and "error".
 */
#include "messages/DelFile.h"

namespace Quintrel {

const char* const* DelFile::Names()
{
    static const char* const names[] = {"path", "error", nullptr};
    return names;
}

DelFile::DelFile()
{
    SetParameterNames(Names());
}

std::string DelFile::ToNetworkFormat(bool isRequest) const
{
    // The empty string tells the caller that there is no line to send. A reply may go out without
    // a path.
    if (isRequest && !IsParameterSet("path"))
        return {};
    Json::Value body(Json::objectValue);
    for (const char* name : {"path", "error"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    return WriteLine(isRequest, body);
}

bool DelFile::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    if (NonEmptyString(root, "path", value))
        SetParameter("path", value.c_str());
    else if (isRequest) {
        error = "Path is required";
        return false;
    }
    // Unlike the path, an error is taken even when it is empty, so a reply with "error": "" still
    // has that parameter set.
    if (const Json::Value* member = Member(root, "error"); member && member->isString())
        SetParameter("error", member->asString().c_str());
    return true;
}

} // namespace Quintrel
