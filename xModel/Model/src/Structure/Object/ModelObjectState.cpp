// A model object's state flags: active, business logic, safe mode, and the
// tick passed down the tree.

#include "Structure/Object/ModelObject.h"

namespace XModel {

// Sets flag bits on one object and then repeats the call on its children, so a setter or a tick
// started at one object travels down its whole subtree, parents before their children.
void ModelObject::setActive(bool active)
{
    setFlag(kActive, active);
    for (ModelObject* c : getChildren())
        c->setActive(active);
}

void ModelObject::saveActiveStates(ActiveStateSnapshot& states)
{
    // Appends without clearing the list; a parent's entry comes before those of its children.
    states.push_back({this, isActive()});
    for (ModelObject* c : getChildren())
        c->saveActiveStates(states);
}

void ModelObject::setBusinessLogicEnabled(bool on)
{
    setFlag(kBusinessLogic, on);
    for (ModelObject* c : getChildren())
        c->setBusinessLogicEnabled(on);
}

int ModelObject::getSafeMode() const
{
    // kSafeModeFlag is tested first, so it wins should both bits be set.
    if (flags_ & kSafeModeFlag)
        return kSafeModeOn;
    return (flags_ & kSynchronizing) ? kSafeModeSynchronizing : kSafeModeOff;
}

void ModelObject::setSafeMode(std::uint32_t mode)
{
    switch (mode) {
    case 0:
        setFlag(kSynchronizing, false);
        setFlag(kSafeModeFlag, false);
        break;
    case 1:
        setFlag(kSynchronizing, true);
        setFlag(kSafeModeFlag, false);
        break;
    case 2:
        setFlag(kSynchronizing, false);
        setFlag(kSafeModeFlag, true);
        break;
    default: break;
    }
    // A mode above 2 still travels down, though it changes no flag on this object.
    for (ModelObject* c : getChildren())
        c->setSafeMode(mode);
}

void ModelObject::tick(std::uint32_t milliseconds)
{
    for (ModelObject* c : getChildren())
        c->tick(milliseconds);
}

} // namespace XModel
