// A model object's attributes: adding, finding, reading and setting them.

#include "Structure/Object/ModelObject.h"

#include "Attributes/AttributeBase.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Object/ModelObjectInternal.h"

namespace XModel {

void ModelObject::addAttribute(AttributeBase* attribute)
{
    if (hasAttribute(attribute->getId()))
        throw DuplicateAttributeException(attribute->getId());
    const std::string name = attribute->getName();
    if (hasAttribute(name))
        throw DuplicateParameterException(name);
    extension().attributes.push_back(attribute);
    registerMemberName({MemberKind::Attribute, attribute}, name);
}

std::int32_t ModelObject::attributeAsInt(std::uint16_t id) const { return getAttribute(id).getValue().as<int>(); }

float ModelObject::attributeAsFloat(std::uint16_t id) const { return getAttribute(id).getValue().as<float>(); }

MDString ModelObject::attributeAsList(std::uint16_t id) const { return getAttribute(id).getValue().as<MDString>(); }

std::uint16_t ModelObject::getAttributeId(const std::string& name) const
{
    const AttributeBase* a = findAttribute(name, true);
    if (a == nullptr)
        throw BadAttributeException(std::uint16_t{0});
    return a->getId();
}

AttributeBase* ModelObject::findAttribute(const std::string& name, bool noThrow) const
{
    const MemberRef ref = findMember(name, MemberKind::Attribute, kAdministratorAddress);
    if (ref.kind == MemberKind::Attribute)
        return static_cast<AttributeBase*>(ref.member);
    if (noThrow)
        return nullptr;
    throw BadAttributeException(std::uint16_t{0});
}

AttributeBase& ModelObject::getAttribute(std::uint16_t id) const
{
    for (AttributeBase* a : getAttributes())
        if (a->getId() == id)
            return *a;
    throw BadAttributeException(id);
}

bool ModelObject::hasAttribute(const std::string& name) const { return findAttribute(name, true) != nullptr; }

bool ModelObject::hasAttribute(std::uint16_t id) const
{
    const auto& list = getAttributes();
    return std::any_of(list.begin(), list.end(), [id](const AttributeBase* a) { return a->getId() == id; });
}

const std::vector<AttributeBase*>& ModelObject::getAttributes() const
{
    return ext_ ? ext_->attributes : emptyList<AttributeBase*>();
}

void ModelObject::getAttributeIds(std::vector<std::uint16_t>& out, const GlobalAddress& address) const
{
    if (!hasAccess(address, kRead))
        return;
    out.clear();
    for (const AttributeBase* a : getAttributes())
        out.push_back(a->getId());
}

template <class Set>
void ModelObject::changeAttribute(std::uint16_t id, const GlobalAddress& address, Set set)
{
    if (!hasAccess(address, kWrite))
        throw SecurityException("User cannot change attribute");
    AttributeBase& attribute = getAttribute(id);
    set(attribute);
    onAttributeChanged(attribute, address);
}

void ModelObject::setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& address)
{
    changeAttribute(id, address, [&](AttributeBase& a) { a.setValue(value); });
}

void ModelObject::setAttributeFromText(std::uint16_t id, const std::string& text, const GlobalAddress& address)
{
    changeAttribute(id, address, [&](AttributeBase& a) { a.setFromText(text); });
}

std::uint16_t ModelObject::nextFreeAttributeId() const
{
    std::uint32_t id = 0x8000;
    while (id < 0xFFFF && hasAttribute(static_cast<std::uint16_t>(id)))
        ++id;
    return static_cast<std::uint16_t>(id);
}

} // namespace XModel
