#include "messages/SubscribePollWorker.h"

#include "messages/JsonFormat.h"
#include "messages/JsonMembers.h"
#include "messages/LineHeader.h"

#include <cstring>
#include <exception>

namespace Quintrel {

void SubscribePollWorker::AddPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        _targetPaths.append(Json::Value(path));
}

void SubscribePollWorker::AddPath(const Json::Value& path)
{
    _targetPaths.append(path);
}

void SubscribePollWorker::AddTarget(const Json::Value& target)
{
    _targetObjects.append(target);
}

std::string SubscribePollWorker::ToNetworkFormat(bool isRequest) const
{
    const std::string word = CommandName();
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, word);

    Json::Value body(Json::objectValue);
    if (const char* error = GetParameter("error")) {
        body["error"] = error;
    } else {
        if (const char* name = GetParameter("name"))
            body["name"] = name;
        if (const char* format = GetParameter("format"))
            body["format"] = format;
        if (word == "subscribepoll") {
            if (_targetObjects.isArray() && !_targetObjects.empty())
                body["targets"] = _targetObjects;
            else if (!_targetPaths.isNull())
                body["targets"] = _targetPaths;
        } else if (!_targetPaths.isNull() && !GetIsReply()) {
            body["targets"] = _targetPaths;
        }
    }
    if (body.empty())
        TrimLine(line);
    else
        line += JsonFormat::Write(body);
    return line;
}

bool SubscribePollWorker::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        _targetPaths = Json::Value();
        _targetObjects = Json::Value();

        const std::string word = CommandName();
        const bool isSubscribePoll = word == "subscribepoll";
        MessageForwardInfo scratch = GetMessageForwardInfo();
        const std::string rest = scratch.PullHeader(text);
        Json::Value root;
        if (!ParseJson(rest, root, error))
            return false;

        const Json::Value& errorValue = JsonMemberOrNull(root, "error");
        if (errorValue.isString())
            SetJsonParameter("error", errorValue);

        const Json::Value& name = JsonMemberOrNull(root, "name");
        if (name.isString()) {
            // The name is kept as a C text; a NUL would cut it into another.
            if (name.asString().empty() || name.asString().find('\0') != std::string::npos) {
                error = "Name is required";
                return false;
            }
            SetJsonParameter("name", name);
            const Json::Value& format = JsonMemberOrNull(root, "format");
            if (format.isString() && !format.asString().empty())
                SetJsonParameter("format", format);
        } else if ((isSubscribePoll && isRequest) || word == "poll") {
            error = "Name is required";
            return false;
        }

        const Json::Value& targets = JsonMemberOrNull(root, "targets");
        if (!targets.isArray()) {
            if (isSubscribePoll && isRequest) {
                error = "Targets are required";
                return false;
            }
            return true;
        }
        if (targets.empty()) {
            error = "Targets array cannot be empty";
            return false;
        }
        std::string errorText;
        for (const Json::Value& target : targets) {
            const Json::Value& path = JsonMemberOrNull(target, "path");
            if (!path.isString()) {
                _targetPaths.append(target);
                continue;
            }
            const Json::Value& targetError = JsonMemberOrNull(target, "error");
            if (!targetError.isNull()) {
                // A structured error has no text of its own; its compact
                // JSON stands in for it.
                if (!JsonFormat::ScalarToText(targetError, errorText))
                    errorText = JsonFormat::Write(targetError);
                SetJsonParameter("error", Json::Value(errorText));
            }
            _targetObjects.append(target);
            _targetPaths.append(path);
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

} // namespace Quintrel
