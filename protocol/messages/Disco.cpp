/*
 * Converts a "disco" message to and from its line, with a different body for each direction. A
 * request sends its parameter names in "params" and, of the values, only that of "replyport". A
 * reply sends each parameter as a member, typed by its name. Reading turns every scalar back into
 * text, so the parameters hold strings whichever way they came.
 */
#include "messages/Disco.h"

#include "messages/AsciiCase.h"
#include "messages/JsonFormat.h"

namespace Quintrel {

const char* const* Disco::Names()
{
    static const char* const names[] = {
        "error", "classname", "container", "descriptorversion", "devicelisttime", "devicestate", "dhcp",
        "exclusions", "family", "fingerprint", "gateway", "guid", "ip", "label", "locating", "location", "mac",
        "manufacturer", "mode", "model", "name", "port", "protocolversion", "replyport", "serialnumber",
        "subnetmask", "version", nullptr};
    return names;
}

Disco::Disco()
{
    SetParameterNames(Names());
}

std::string Disco::ToNetworkFormat(bool isRequest) const
{
    Json::Value body(Json::objectValue);
    if (isRequest) {
        // Made before the loop so that a request without parameters still carries an empty array:
        // the reader refuses a request that has no "params" array.
        Json::Value& params = body["params"] = Json::Value(Json::arrayValue);
        for (const auto& parameter : _parameters) {
            if (EqualsIgnoreAsciiCase(parameter.ParameterName(), "replyport"))
                putUint(body, "replyport", parameter.ParameterValue(0));
            else
                params.append(parameter.ParameterName());
        }
    } else {
        // The type is chosen by name without regard to case, while the member keeps the spelling
        // the parameter has.
        for (const auto& parameter : _parameters) {
            const std::string& name = parameter.ParameterName();
            const char* value = parameter.ParameterValue(0);
            if (EqualsIgnoreAsciiCase(name, "locating"))
                putBool(body, name.c_str(), value);
            else if (EqualsIgnoreAsciiCase(name, "devicelisttime") || EqualsIgnoreAsciiCase(name, "port"))
                putUint(body, name.c_str(), value);
            else
                putString(body, name.c_str(), value);
        }
    }
    return WriteLine(isRequest, body);
}

bool Disco::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    Json::Value root;
    if (!ReadBody(text, root, error))
        return false;
    std::string value;
    // A request {"params":["model","ip"],"replyport":5000} sets "model" and "ip" to empty texts
    // and "replyport" to "5000".
    if (isRequest) {
        const Json::Value* params = Member(root, "params");
        if (!params || !params->isArray())
            return false;
        for (const auto& element : *params)
            // Structured elements name nothing; they are skipped like the
            // structured members of the generic reader.
            if (JsonFormat::ScalarToText(element, value))
                SetParameter(value.c_str(), "");
        if (const Json::Value* replyPort = Member(root, "replyport"))
            if (JsonFormat::ScalarToText(*replyPort, value))
                SetParameter("replyport", value.c_str());
        return true;
    }
    // A reply body that is no object is accepted and sets nothing.
    if (!root.isObject())
        return true;
    _parameters.reserve(_parameters.size() + root.size());
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string key = it.name();
        // The key is passed on as a C string, so one with a NUL inside would be cut there and
        // could set a different parameter.
        if (key.find('\0') == std::string::npos && JsonFormat::ScalarToText(*it, value))
            SetParameter(key.c_str(), value.c_str());
    }
    return true;
}

bool Disco::CompareStructure(const Message& other) const
{
    return EqualsIgnoreAsciiCase(other.CommandName(), "disco");
}

} // namespace Quintrel
