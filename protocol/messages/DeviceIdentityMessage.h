#pragma once

#include "messages/FixedOrderMessage.h"

#include <json/value.h>

#include <string>

namespace Quintrel {

// The body shared by "identify" and "locate": the device's "guid", "mac",
// "name" and "ip" texts and its "port" number.
class QNTL_API DeviceIdentityMessage : public FixedOrderMessage {
protected:
    // Adds the identity members that are set; a port that is no 16-bit
    // number is left out.
    void WriteIdentity(Json::Value& body) const;
    // Takes the identity members of a received body, the port as its text.
    void ReadIdentity(const Json::Value& root);
};

} // namespace Quintrel
