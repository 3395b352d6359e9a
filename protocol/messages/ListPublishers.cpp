#include "messages/ListPublishers.h"

#include "messages/JsonFormat.h"
#include "messages/JsonMembers.h"
#include "messages/LineHeader.h"

#include <exception>

namespace Quintrel {

namespace {
const char* const kListPublishersParams[] = {"command", "path", "format", "error", nullptr};
} // namespace

ListPublishers::ListPublishers()
{
    SetParameterNames(kListPublishersParams);
}

void ListPublishers::AddPublisher(const char* path, const char* format)
{
    if (path == nullptr)
        return;
    _publishers[path].emplace_back(format != nullptr && *format != '\0' ? format : "variant");
}

std::string ListPublishers::ToNetworkFormat(bool isRequest) const
{
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, CommandName());
    Json::Value body(Json::objectValue);
    for (const auto& [path, formats] : _publishers) {
        if (formats.empty()) {
            body[path] = "variant";
        } else if (formats.size() == 1) {
            body[path] = formats.front();
        } else {
            Json::Value list(Json::arrayValue);
            for (const std::string& format : formats)
                list.append(format);
            body[path] = std::move(list);
        }
    }
    // Set last: the option name wins over a path that happens to be "command".
    body["command"] = "publishers";
    line += JsonFormat::Write(body);
    return line;
}

bool ListPublishers::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        Json::Value root;
        if (!ReadBody(text, root, error))
            return false;
        const Json::Value* command = root.isObject() ? FindJsonMember(root, "command")
                                                     : nullptr;
        if (command == nullptr || !command->isString() || command->asString() != "publishers") {
            error = "Missing list command name: publishers";
            return false;
        }
        std::string format;
        for (auto it = root.begin(); it != root.end(); ++it) {
            const std::string path = it.name();
            if (path == "command")
                continue;
            std::vector<std::string> formats;
            if (it->isArray()) {
                // Elements without a text (nested structures) are skipped.
                for (const Json::Value& element : *it)
                    if (JsonFormat::ScalarToText(element, format))
                        formats.push_back(format);
            } else if (it->isNull()) {
                formats.emplace_back("variant");
            } else if (JsonFormat::ScalarToText(*it, format)) {
                formats.push_back(format);
            } else {
                continue; // an object names no format
            }
            _publishers[path] = std::move(formats);
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

} // namespace Quintrel
