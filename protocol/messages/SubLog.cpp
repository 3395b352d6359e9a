#include "messages/SubLog.h"

#include "messages/JsonFormat.h"
#include "messages/LineHeader.h"

namespace Quintrel {

namespace {
const char* const kSubLogParams[] = {"error", "mark", "priority", nullptr};
} // namespace

SubLog::SubLog()
{
    SetParameterNames(kSubLogParams);
}

std::string SubLog::ToNetworkFormat(bool isRequest) const
{
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, CommandName());
    Json::Value body(Json::objectValue);
    for (const char* const* name = kSubLogParams; *name != nullptr; ++name) {
        Json::Value value;
        GetJsonParameter(value, *name);
        if (value.isNull() || ((value.isArray() || value.isObject()) && value.empty()))
            continue;
        // A structured value goes out as its compact text, which putInt
        // then sends as a string: nothing is lost and nothing fails.
        const std::string text = GetParameter(*name);
        if (std::string_view(*name) == "error")
            putString(body, *name, text.c_str());
        else
            putInt(body, *name, text.c_str());
    }
    line += JsonFormat::Write(body);
    return line;
}

} // namespace Quintrel
