#include "messages/ListDiscovered.h"

#include "messages/JsonFormat.h"
#include "messages/LineHeader.h"

#include <exception>

namespace Quintrel {

namespace {
const char* const kListDiscoveredParams[] = {"command", nullptr};
} // namespace

ListDiscovered::ListDiscovered()
{
    SetParameterNames(kListDiscoveredParams);
    // Seeded with its own name until the sender sets the option.
    SetParameter("command", "command");
}

std::string ListDiscovered::ToNetworkFormat(bool isRequest) const
{
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, CommandName());
    Json::Value body(Json::objectValue);
    // Without a "command" (removed by the caller) the object stays empty.
    if (const char* command = GetParameter("command"))
        body["command"] = command;
    line += JsonFormat::Write(body);
    return line;
}

bool ListDiscovered::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        Json::Value root;
        if (!ReadBody(text, root, error))
            return false;
        std::string command;
        if (NonEmptyString(root, "command", command))
            SetParameter("command", command.c_str());
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

} // namespace Quintrel
