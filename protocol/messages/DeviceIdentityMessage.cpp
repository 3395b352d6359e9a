/*
 * Moves the identity parameters between a message and a JSON body, for derived classes that add
 * the rest of the line.
 */
#include "messages/DeviceIdentityMessage.h"

#include "messages/NumberText.h"

namespace Quintrel {

void DeviceIdentityMessage::WriteIdentity(Json::Value& body) const
{
    for (const char* name : {"guid", "mac", "name", "ip"})
        if (IsParameterSet(name))
            putString(body, name, GetParameter(name));
    // A port text such as "70000" does not fit 16 bits, so the member is left out rather than cut
    // down.
    uint16_t port = 0;
    if (IsParameterSet("port") && ParseUInt16Text(GetParameter("port"), port))
        body["port"] = static_cast<Json::UInt>(port);
}

void DeviceIdentityMessage::ReadIdentity(const Json::Value& root)
{
    std::string value;
    for (const char* name : {"guid", "mac", "name", "ip"})
        if (NonEmptyString(root, name, value))
            SetParameter(name, value.c_str());
    // Accepts 5000 as well as "5000"; both are stored as the text "5000".
    if (IntegerText(root, "port", value) || NonEmptyString(root, "port", value))
        SetParameter("port", value.c_str());
}

} // namespace Quintrel
