// A model object's exec commands and events: adding, listing and finding
// them by name.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Commands/ExecCommand.h"

namespace XModel {

void ModelObject::addExecCommand(ExecCommand* command)
{
    extension().commands.add(*command);
    registerMemberName({MemberKind::Command, command}, command->getName());
}

namespace {

// Commands and events are found alike.
template <class T>
T& namedMember(const ModelObject& object, const std::string& name, MemberKind kind, const char* missing,
               const GlobalAddress& address)
{
    const MemberRef ref = object.findMember(name, kind, address);
    if (ref.kind != kind)
        throw XModelException(missing + name);
    return *static_cast<T*>(ref.member);
}

} // namespace

void ModelObject::listCommands(std::map<std::string, ExecCommand*>& out, const GlobalAddress& address) const
{
    out.clear();
    if (hasAccess(address, ParameterOwner::kRead))
        commandsAndEvents().listCommands(out);
}

ExecCommand& ModelObject::getCommand(const std::string& name, const GlobalAddress& address) const
{
    return namedMember<ExecCommand>(*this, name, MemberKind::Command, "Command not found : ", address);
}

bool ModelObject::hasCommand(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Command, address).kind == MemberKind::Command;
}

void ModelObject::listEvents(std::map<std::string, ModelEvent*>& out, const GlobalAddress& address) const
{
    out.clear();
    if (hasAccess(address, ParameterOwner::kRead))
        commandsAndEvents().listEvents(out);
}

ModelEvent& ModelObject::getEvent(const std::string& name, const GlobalAddress& address) const
{
    return namedMember<ModelEvent>(*this, name, MemberKind::Event, "Event not found : ", address);
}

bool ModelObject::hasEvent(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Event, address).kind == MemberKind::Event;
}

} // namespace XModel
