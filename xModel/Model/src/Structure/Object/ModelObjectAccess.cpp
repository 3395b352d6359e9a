// A model object's access rights: the rights tables per session and the
// checks made against them.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Object/Users.h"

namespace XModel {

RightsTable ModelObject::freshRightsTable() { return RightsTable{RightsEntry{}, RightsEntry{0, 0xFFFF, 0}}; }

const RightsTable& ModelObject::effectiveRightsTable() const
{
    for (const ModelObject* o = this; o != nullptr; o = o->parent_)
        if (o->rights_)
            return o->rights_->effective;
    static const RightsTable fresh = freshRightsTable();
    return fresh;
}

std::uint32_t ModelObject::getAccessRights(const GlobalAddress& address) const
{
    if (address.session.isAdministrator() || address == getLocalAddress())
        return 0xFFFF;
    const RightsTable& table = effectiveRightsTable();
    const std::uint16_t s = address.session.number;
    return s < table.size() ? table[s].effective : 0;
}

bool ModelObject::hasAccess(const GlobalAddress& address, int level) const
{
    if (address.session.isAdministrator())
        return true;
    if (address == getLocalAddress())
        return true;
    const RightsTable& table = effectiveRightsTable();
    const std::uint16_t s = address.session.number;
    const std::uint32_t rights = s < table.size() ? table[s].effective : 0;
    const auto wanted = static_cast<std::uint32_t>(level);
    return (rights & wanted) == wanted;
}

void ModelObject::applyAccessSettings(const std::map<std::string, RightsEntry>& rights)
{
    if (rights.empty())
        return;
    RightsTable table = freshRightsTable();
    for (const auto& [user, entry] : rights) {
        std::uint16_t session = 0;
        try {
            session = findUserSession(builtInUsers(), user);
        } catch (const UserNotFoundException&) {
            continue;
        }
        if (table.size() <= session)
            table.resize(std::size_t{session} + 1);
        table[session] = entry;
    }
    setSpecifiedRights(table);
}

void ModelObject::setSpecifiedRights(const RightsTable& table)
{
    if (!rights_)
        rights_ = std::make_unique<RightsTables>(RightsTables{freshRightsTable(), freshRightsTable()});
    rights_->specified = table;
}

void ModelObject::propagateRights(const RightsTable& inherited)
{
    if (rights_) {
        RightsTable& effective = rights_->effective;
        effective = rights_->specified;
        if (effective.size() < inherited.size())
            effective.resize(inherited.size());
        for (std::size_t i = 0; i < inherited.size(); ++i)
            effective[i].effective = (inherited[i].effective & ~effective[i].revoked) | effective[i].granted;
    }
    const RightsTable& mine = effectiveRightsTable();
    for (ModelObject* c : getChildren())
        c->propagateRights(mine);
}

} // namespace XModel
