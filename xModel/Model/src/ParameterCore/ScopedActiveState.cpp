#include "ParameterCore/ParameterOwner.h"

namespace XModel {

ScopedActiveState::ScopedActiveState(ParameterOwner* owner, bool state)
{
    if (!owner || owner->isActive() == state)
        return;
    owner->saveActiveStates(saved_);
    owner->setActive(state);
}

ScopedActiveState::~ScopedActiveState()
{
    // Parents first, as they were saved: each object gets back its own flag.
    for (const ActiveStateEntry& e : saved_)
        e.owner->setOwnActive(e.active);
}

} // namespace XModel
