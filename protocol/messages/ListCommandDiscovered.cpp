#include "messages/ListCommandDiscovered.h"

#include "messages/JsonFormat.h"
#include "messages/JsonMembers.h"
#include "messages/LineHeader.h"

#include <exception>

namespace Quintrel {

namespace {
const char* const kListCommandDiscoveredParams[] = {
    "command", "classname", "container", "descriptorversion", "devicestate", "dhcp", "error",
    "family", "fingerprint", "gateway", "guid", "ip", "label", "locating", "location", "mac",
    "manufacturer", "model", "mode", "name", "port", "protocolversion", "replyport", "serialnumber",
    "subnetmask", "version", nullptr};
} // namespace

ListCommandDiscovered::ListCommandDiscovered()
{
    SetParameterNames(kListCommandDiscoveredParams);
}

std::string ListCommandDiscovered::ToNetworkFormat(bool isRequest) const
{
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, "list");
    Json::Value body(Json::objectValue);
    body["command"] = "discovered";
    Json::Value& endpoints = body["endpoints"] = Json::Value(Json::arrayValue);
    for (const Endpoint& endpoint : _endpoints) {
        Json::Value object(Json::objectValue);
        for (const MessageParameter& parameter : endpoint) {
            const std::string& name = parameter.ParameterName();
            if (name == "port")
                putUint(object, name.c_str(), parameter.ParameterValue(0));
            else
                putString(object, name.c_str(), parameter.ParameterValue(0));
        }
        endpoints.append(std::move(object));
    }
    line += JsonFormat::Write(body);
    return line;
}

bool ListCommandDiscovered::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        Json::Value root;
        if (!ReadBody(text, root, error))
            return false;
        std::string command;
        if (!NonEmptyString(root, "command", command)) {
            error = "Missing list command name.";
            return false;
        }
        SetParameter("command", command.c_str());
        if (isRequest)
            return true;
        const Json::Value* endpoints = FindJsonMember(root, "endpoints");
        if (endpoints == nullptr || !endpoints->isArray()) {
            error = "endpoints is not array";
            return false;
        }
        std::string value;
        for (const Json::Value& element : *endpoints) {
            if (element.isObject()) {
                for (auto it = element.begin(); it != element.end(); ++it) {
                    // A member without a text (a nested structure) is skipped.
                    if (JsonFormat::ScalarToText(*it, value))
                        SetParameter(it.name().c_str(), value.c_str());
                }
            }
            _endpoints.push_back(GetParameters());
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

} // namespace Quintrel
