#include "messages/ListFiles.h"

#include "messages/JsonFormat.h"
#include "messages/NumberText.h"

namespace Quintrel {

namespace {

// The leading number as a stream reads it into an unsigned value: a minus
// sign negates modulo 2^64; 0 when there is none or it is too large.
uint64_t LeadingUInt64(const char* text)
{
    const LeadingDecimal r = ReadLeadingDecimal(text);
    return r.overflow ? 0 : r.WrappedUInt64();
}

bool TextIsNonZeroInteger(const char* text)
{
    return ReadLeadingDecimal(text).Int64OrZero() != 0;
}

} // namespace

const char* const* ListFiles::Names()
{
    static const char* const names[] = {"path", "name", "size", "creationdate", "modifieddate", "checksum",
                                        "readonly", "version", "error", nullptr};
    return names;
}

ListFiles::ListFiles()
{
    SetParameterNames(Names());
}

std::string ListFiles::ToNetworkFormat(bool isRequest) const
{
    if (isRequest && !GetParameter("path"))
        return {};
    Json::Value body(Json::objectValue);
    if (const char* path = GetParameter("path"))
        putString(body, "path", path);
    if (!isRequest) {
        const char* error = GetParameter("error");
        if (error && *error) {
            putString(body, "error", error);
        } else {
            Json::Value& files = body["files"] = Json::Value(Json::arrayValue);
            for (const auto& entry : _entries) {
                Json::Value item(Json::objectValue);
                for (const char* name : {"name", "checksum", "version"})
                    putString(item, name, entry.GetParameter(name));
                for (const char* name : {"size", "creationdate", "modifieddate"}) {
                    const char* text = entry.GetParameter(name);
                    if (text)
                        item[name] = static_cast<Json::UInt64>(LeadingUInt64(text));
                    else
                        putNul(item, name);
                }
                if (const char* readonly = entry.GetParameter("readonly"))
                    item["readonly"] = TextIsNonZeroInteger(readonly);
                else
                    putNul(item, "readonly");
                files.append(std::move(item));
            }
        }
    }
    return WriteLine(isRequest, body);
}

bool ListFiles::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error)) {
        error = "Unparseable JSON";
        return false;
    }
    std::string value;
    if (!NonEmptyString(root, "path", value)) {
        error = "Path is required";
        return false;
    }
    SetParameter("path", value.c_str());
    if (isRequest)
        return true;
    if (const Json::Value* failure = Member(root, "error"); failure && failure->isString()) {
        SetParameter("error", failure->asString().c_str());
        return true;
    }
    const Json::Value* files = Member(root, "files");
    if (!files || !files->isArray())
        return true;
    for (const auto& element : *files) {
        if (!element.isObject())
            continue;
        ListFiles entry;
        for (const char* name : {"size", "creationdate", "modifieddate"})
            if (IntegerText(element, name, value))
                entry.SetParameter(name, value.c_str());
        if (const Json::Value* readonly = Member(element, "readonly"); readonly && readonly->isBool())
            entry.SetParameter("readonly", readonly->asBool() ? "1" : "0");
        for (const char* name : {"name", "version", "checksum"})
            if (const Json::Value* member = Member(element, name); member && member->isString())
                entry.SetParameter(name, member->asString().c_str());
        _entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace Quintrel
