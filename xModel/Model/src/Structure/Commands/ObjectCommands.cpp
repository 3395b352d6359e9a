#include "Structure/Commands/ObjectCommands.h"

#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelEvent.h"

namespace XModel {

namespace {

// Commands and events are listed and found alike.
template <class T> T* firstNamed(const std::vector<T*>& list, std::string_view name)
{
    for (T* member : list)
        if (member->getName() == name)
            return member;
    return nullptr;
}

template <class T> void putByName(const std::vector<T*>& list, std::map<std::string, T*>& out)
{
    for (T* member : list)
        out[member->getName()] = member;
}

} // namespace

ObjectCommands::ObjectCommands() = default;
ObjectCommands::~ObjectCommands() = default;

const ObjectCommands& ObjectCommands::none()
{
    static const ObjectCommands empty;
    return empty;
}

ExecCommand* ObjectCommands::findCommand(std::string_view name) const { return firstNamed(commands_, name); }

ModelEvent* ObjectCommands::findEvent(std::string_view name) const { return firstNamed(events_, name); }

void ObjectCommands::listCommands(std::map<std::string, ExecCommand*>& out) const { putByName(commands_, out); }

void ObjectCommands::listEvents(std::map<std::string, ModelEvent*>& out) const { putByName(events_, out); }

} // namespace XModel
