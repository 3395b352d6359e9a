#include "messages/LogRow.h"

#include "messages/JsonFormat.h"
#include "messages/LineHeader.h"

#include <cstring>
#include <exception>

namespace Quintrel {

namespace {

const char* const kLogRowParams[] = {"error", "seqno", "time", "priority", "category", "event", nullptr};

struct Item {
    const char* name;
    const char* missing;
    const char* structured;
};

// The five items of a row, in the order they are checked.
const Item Items[] = {
    {"seqno", "Seqno is required.", "Seqno must be a number or text."},
    {"time", "Time is required.", "Time must be a number or text."},
    {"priority", "Priority is required.", "Priority must be a number or text."},
    {"category", "Category is required.", "Category must be a number or text."},
    {"event", "Event is required.", "Event must be a number or text."},
};

} // namespace

LogRow::LogRow()
{
    SetParameterNames(kLogRowParams);
}

std::string LogRow::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    if (isRequest) {
        for (const Item& item : Items) {
            const char* value = GetParameter(item.name);
            if (value == nullptr)
                return std::string();
            body[item.name] = value;
        }
    }
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, CommandName());
    line += JsonFormat::Write(body);
    return line;
}

std::string LogRow::Build(bool isRequest) const
{
    std::string line = ToNetworkFormat(isRequest);
    if (!line.empty())
        line += '\n';
    return line;
}

bool LogRow::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        Json::Value root;
        if (!ReadBody(text, root, error))
            return false;
        if (!isRequest)
            return true;
        std::string value;
        for (const Item& item : Items) {
            const Json::Value* member = root.isObject() ? root.find(item.name, item.name + std::strlen(item.name))
                                                        : nullptr;
            if (member == nullptr || member->isNull()) {
                error = item.missing;
                return false;
            }
            if (!JsonFormat::ScalarToText(*member, value)) {
                error = item.structured;
                return false;
            }
            // Kept as the exact text: a category that looks like JSON stays text.
            SetJsonParameter(item.name, Json::Value(value));
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

} // namespace Quintrel
