#include "messages/ListCommand.h"

#include <exception>

namespace Quintrel {

namespace {
const char* const kListCommandParams[] = {"command", "error", nullptr};
} // namespace

ListCommand::ListCommand()
{
    SetParameterNames(kListCommandParams);
}

std::string ListCommand::ToNetworkFormat(bool isRequest) const
{
    if (!_sourceText.empty())
        return _sourceText;
    return ToJson(isRequest);
}

bool ListCommand::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        MessageForwardInfo scratch = GetMessageForwardInfo();
        std::string rest = scratch.PullHeader(text);
        Json::Value root;
        if (!ParseJson(rest, root, error))
            return false;
        std::string command;
        if (!NonEmptyString(root, "command", command)) {
            error = "Missing list command name.";
            return false;
        }
        SetParameter("command", command.c_str());
        _sourceText = std::move(rest);
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

} // namespace Quintrel
