#pragma once

#include "Address/LocalObjectAddress.h"
#include "DeviceManager/DeviceManager.h"
#include "Exceptions/XModelException.h"
#include "Exports/ExportFrame.h"

#include <cstdint>
#include <string>

namespace XModel::Interop {

// Runs work on the device of a handle with its stripe lock and its own
// mutex held for the whole call; an unknown handle is refused as an invalid
// handle. The locks are the work's locals, so they are let go before the
// frame writes a failure statement.
template <class Work>
auto onDevice(std::int32_t handle, Work&& work) -> decltype(work(std::declval<ICDevice&>()))
{
    DeviceLock lock = lockDevice(handle);
    if (!lock)
        throw invalidHandle();
    return work(*lock.device());
}

// The originator the host names for a change: the administrator's session
// with the host's pointer, stored and compared only.
inline InternalAddress hostOriginator(void* originator)
{
    return InternalAddress(Session::kAdministrator, static_cast<ModelObject*>(originator));
}

// A host text the work needs; a null pointer is refused.
inline std::string requiredHostText(const char* text, const char* what)
{
    if (text == nullptr)
        throw XModelException(std::string("Missing ") + what);
    return text;
}

// A name the host gives a new or renamed thing: a null pointer and the
// empty text are refused alike.
inline std::string requiredHostName(const char* text, const char* what)
{
    if (text == nullptr || *text == '\0')
        throw XModelException(std::string("Missing ") + what);
    return text;
}

} // namespace XModel::Interop
