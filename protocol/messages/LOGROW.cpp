#include "messages/LOGROW.h"

#include "messages/JsonFormat.h"
#include "messages/JsonMembers.h"

#include <cstring>
#include <limits>

namespace Quintrel {

namespace {

// A missing member reads as 0; anything but a non-negative integer within
// the limit refuses the row (jsoncpp would throw on the conversion).
bool ReadUnsigned(const Json::Value& object, const char* name, uint64_t limit, uint64_t& out)
{
    const Json::Value* value = FindJsonMember(object, name);
    if (value == nullptr || value->isNull()) {
        out = 0;
        return true;
    }
    if (!value->isUInt64() || !value->isIntegral() || value->asUInt64() > limit)
        return false;
    out = value->asUInt64();
    return true;
}

bool ReadText(const Json::Value& object, const char* name, std::string& out)
{
    const Json::Value* value = FindJsonMember(object, name);
    if (value == nullptr) {
        out.clear();
        return true;
    }
    return Quintrel::JsonFormat::ScalarToText(*value, out);
}

} // namespace

bool LOGROW::from_json(const std::string& text)
{
    const auto start = text.find('{');
    if (start == std::string::npos)
        return false;
    Json::Value root;
    std::string error;
    if (!Quintrel::JsonFormat::Read(std::string_view(text).substr(start), root, error) || !root.isObject())
        return false;
    LOGROW row;
    uint64_t priorityValue = 0;
    if (!ReadUnsigned(root, "seqno", std::numeric_limits<uint64_t>::max(), row.seqno) ||
        !ReadUnsigned(root, "time", std::numeric_limits<uint64_t>::max(), row.time) ||
        !ReadUnsigned(root, "priority", std::numeric_limits<uint32_t>::max(), priorityValue) ||
        !ReadText(root, "category", row.category) || !ReadText(root, "event", row.event))
        return false;
    row.priority = static_cast<uint32_t>(priorityValue);
    *this = std::move(row);
    return true;
}

std::string LOGROW::to_json() const
{
    Json::Value root(Json::objectValue);
    root["category"] = category;
    root["event"] = event;
    root["priority"] = Json::Value(static_cast<Json::UInt>(priority));
    root["seqno"] = Json::Value(static_cast<Json::UInt64>(seqno));
    root["time"] = Json::Value(static_cast<Json::UInt64>(time));
    return Quintrel::JsonFormat::Write(root);
}

} // namespace Quintrel
