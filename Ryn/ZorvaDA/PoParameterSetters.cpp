/*
 * Bridges abstractions and the object model: the setters wrap a value in an AnyValue and share one
 * lookup-and-set path, while two helpers derive a response lock and a service name from an
 * abstraction.
 */
#include "Ryn/ZorvaDA/PoParameterSetters.h"

#include "Address/LocalObjectAddress.h"
#include "Ryn/RynDACommon/DA_ryn.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"

namespace zorva {

namespace {

void setByName(XModel::ModelObject& object, const std::string& name, const XModel::AnyValue& value,
               const XModel::GlobalAddress& originator, bool force)
{
    // Looked up as the administrator but set as the originator, so only the set itself carries the
    // caller's address. A missing name throws here, before anything is set.
    XModel::ParameterBase* parameter = object.findParameter(name, false, XModel::kAdministratorAddress);
    parameter->setFromAnyValue(value, originator, {.notify = true, .force = force});
}

} // namespace

void setPoParameterText(XModel::ModelObject& object, const std::string& name, const std::string& text,
                        const XModel::GlobalAddress& originator, bool force)
{
    setByName(object, name, XModel::AnyValue(XModel::MString(text)), originator, force);
}

void setPoParameterBool(XModel::ModelObject& object, const std::string& name, bool value,
                        const XModel::GlobalAddress& originator, bool force)
{
    setByName(object, name, XModel::AnyValue(value), originator, force);
}

std::function<std::recursive_mutex&()> responseLockOf(const XModel::DeviceAbstraction& da)
{
    auto* po = dynamic_cast<XModel::ModelObject*>(&da.parentPO());
    XModel::LibContext* context = po != nullptr ? po->getLibContext() : nullptr;
    std::recursive_mutex* lock =
        context != nullptr && context->responseLockProvider ? context->responseLockProvider(da) : nullptr;
    // The caller has to test for an empty function before using it: calling one throws
    // std::bad_function_call.
    if (lock == nullptr)
        return {};
    // The provider is asked once, above; the returned function keeps giving that same mutex, which
    // must outlive it.
    return [lock]() -> std::recursive_mutex& { return *lock; };
}

std::string serviceAddressOf(const ryn::DA_ryn& da)
{
    if (da.host() == nullptr)
        return {};
    const std::string address =
        da.host()->objectValue(da.getPath(), "address", XModel::Variant(std::string())).toString();
    // "svc:1:2" gives "svc"; without a colon find() returns npos and the whole text is kept.
    return address.substr(0, address.find(':'));
}

void setPoParameterUInt(XModel::ModelObject& object, const std::string& name, std::uint32_t value,
                        const XModel::GlobalAddress& originator, bool force)
{
    setByName(object, name, XModel::AnyValue(static_cast<unsigned int>(value)), originator, force);
}

} // namespace zorva
