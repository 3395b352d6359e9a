#include "messages/ExecCommand.h"

namespace Quintrel {

const char* const* ExecCommand::Names()
{
    static const char* const names[] = {"path", "command", "result", "status", "requestid", "error", nullptr};
    return names;
}

ExecCommand::ExecCommand()
{
    SetParameterNames(Names());
}

std::string ExecCommand::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    for (const char* name : {"command", "path", "requestid", "error"})
        if (const char* value = GetParameter(name))
            putString(body, name, value);
    if (isRequest) {
        ToNetworkParms(body);
    } else {
        if (const char* status = GetParameter("status"))
            putString(body, "status", status);
        // A structured result travels as JSON, a text result as a string.
        Json::Value result;
        GetJsonParameter(result, "result");
        if (!result.isNull())
            body["result"] = result;
    }
    return WriteLine(isRequest, body);
}

bool ExecCommand::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::vector<const char*> names = {"command", "path", "requestid", "error"};
    if (!isRequest)
        names.push_back("status");
    for (const char* name : names)
        if (const Json::Value* member = Member(root, name); member && member->isString())
            SetParameter(name, member->asString().c_str());
    if (!isRequest)
        if (const Json::Value* result = Member(root, "result")) {
            if (result->isString())
                SetParameter("result", result->asString().c_str());
            else if (result->isArray() || result->isObject())
                SetJsonParameter("result", *result);
        }
    if (const Json::Value* arguments = Member(root, "arguments"))
        FromNetworkParms(*arguments);
    return true;
}

} // namespace Quintrel
