#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ryn {
class DA_ryn;
} // namespace ryn

namespace XModel {
class DeviceAbstraction;
class GlobalAddress;
class ModelObject;
} // namespace XModel

namespace zorva {

// Set a processing object's parameter by name from a text or a bool, as the
// originator, with notification; force passes the read-only and disabled
// checks. XModel::BadParameterException, and nothing set, when the object
// has no parameter of the name.
void setPoParameterText(XModel::ModelObject& object, const std::string& name, const std::string& text,
                        const XModel::GlobalAddress& originator, bool force);
void setPoParameterBool(XModel::ModelObject& object, const std::string& name, bool value,
                        const XModel::GlobalAddress& originator, bool force);
// The response lock of the device that holds the abstraction's processing
// object, as its context's provider answers it now; empty when there is
// none (its responses are then dropped).
std::function<std::recursive_mutex&()> responseLockOf(const XModel::DeviceAbstraction& da);
// The service name part of the abstraction's host "address": the text up to
// its first ":"; empty without a host.
std::string serviceAddressOf(const ryn::DA_ryn& da);

void setPoParameterUInt(XModel::ModelObject& object, const std::string& name, std::uint32_t value,
                        const XModel::GlobalAddress& originator, bool force);

} // namespace zorva
