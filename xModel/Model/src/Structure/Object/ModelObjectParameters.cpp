// A model object's parameters: adding them and finding them by name or
// index.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Object/ModelObjectInternal.h"

#include <algorithm>

namespace XModel {

void ModelObject::addParameter(ParameterBase* parameter, std::string name)
{
    const std::uint16_t index = parameter->getId();
    if (hasParameter(index, kAdministratorAddress))
        throw DuplicateParameterException(index);
    const OwnCostChange change(*this);
    if (hasMemberIndex() && ext_->aliases.empty() && memberCount() >= kIndexThreshold) {
        // With no alias to resolve, the name's entry alone tells whether a
        // parameter holds it: one lookup both checks the name and enters it.
        // The name moves into the entry only when the entry is new.
        const MemberIndex::Claim claim = ext_->index->claim(MemberKind::Parameter, std::move(name));
        if (claim.slot == nullptr)
            throw DuplicateParameterException(*claim.name);
        try {
            // Parameters read in index order each take the next slot.
            if (parameters_.size() == index)
                parameters_.push_back(nullptr);
            else if (parameters_.size() < index)
                parameters_.resize(std::size_t{index} + 1, nullptr);
        } catch (...) {
            if (claim.added)
                ext_->index->unclaim(claim);
            throw;
        }
        parameters_[index] = parameter;
        *claim.slot = parameter;
        return;
    }
    if (hasParameter(name, kAdministratorAddress))
        throw DuplicateParameterException(name);
    // A class's parameters come one by one: room for a few at once saves
    // regrowing for each.
    if (parameters_.capacity() <= index)
        parameters_.reserve(std::max<std::size_t>(std::size_t{index} + 1, 2 * parameters_.capacity() + 4));
    if (parameters_.size() <= index)
        parameters_.resize(std::size_t{index} + 1, nullptr);
    parameters_[index] = parameter;
    // Slots count as members: a new high index can bring the count over
    // the threshold.
    if (!hasMemberIndex())
        rebuildMemberIndex();
    else
        registerMemberName({MemberKind::Parameter, parameter}, name);
}

ParameterBase* ModelObject::findParameter(const std::string& name, bool noThrow, const GlobalAddress& address) const
{
    const MemberRef ref = findMember(name, MemberKind::Parameter, address);
    if (ref.kind == MemberKind::Parameter)
        return static_cast<ParameterBase*>(ref.member);
    if (noThrow)
        return nullptr;
    throw BadParameterException(name);
}

ParameterBase& ModelObject::findParameter(const std::string& name, const GlobalAddress& address) const
{
    return *findParameter(name, false, address);
}

std::uint16_t ModelObject::getParameterIndex(const std::string& name, const GlobalAddress& address) const
{
    return findParameter(name, address).getId();
}

ParameterBase& ModelObject::getParameter(std::uint16_t index, const GlobalAddress& address) const
{
    if (!hasParameter(index, address)) {
        // The index alone does not say where it was looked for: a host that
        // addresses object 0, the device, meant its top object.
        BadParameterException e(index);
        e << ", object id = " << getObjectId();
        if (getObjectId() == 0)
            e << " (the device, which has no parameters; its top object is 1)";
        throw e;
    }
    return *parameters_[index];
}

bool ModelObject::hasParameter(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Parameter, address).kind == MemberKind::Parameter;
}

bool ModelObject::hasParameter(std::uint16_t index, const GlobalAddress& address) const
{
    return hasAccess(address, kRead) && index < parameters_.size() && parameters_[index] != nullptr;
}

void ModelObject::getParameterIds(std::vector<std::uint16_t>& out, const GlobalAddress& address) const
{
    out.clear();
    if (!hasAccess(address, kRead))
        return;
    for (const ParameterBase* p : parameters_)
        if (p != nullptr)
            out.push_back(p->getId());
}

std::uint16_t ModelObject::nextFreeParameterIndex() const
{
    // Resuming where the last search ended makes a class of n parameters
    // cost n steps to number, not n squared.
    if (!hasAccess(kAdministratorAddress, kRead))
        return 0;
    std::uint32_t index = lowestFreeParameter_;
    while (index < 0xFFFF && index < parameters_.size() && parameters_[index] != nullptr)
        ++index;
    lowestFreeParameter_ = static_cast<std::uint16_t>(index);
    return lowestFreeParameter_;
}

} // namespace XModel
