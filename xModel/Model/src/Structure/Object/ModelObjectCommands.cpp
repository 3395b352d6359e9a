// A model object's exec commands and events: adding, listing and finding
// them by name.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObjectInternal.h"

namespace XModel {

void ModelObject::addExecCommand(ExecCommand* command)
{
    extension().commands.push_back(command);
    registerMemberName({MemberKind::Command, command}, command->getName());
}

namespace {

// Commands and events are listed and found alike.
template <class T>
void listNamed(const ModelObject& object, const std::vector<T*>& list, std::map<std::string, T*>& out,
               const GlobalAddress& address)
{
    out.clear();
    if (!object.hasAccess(address, ParameterOwner::kRead))
        return;
    for (T* member : list)
        out[member->getName()] = member;
}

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
    listNamed(*this, getCommands(), out, address);
}

ExecCommand& ModelObject::getCommand(const std::string& name, const GlobalAddress& address) const
{
    return namedMember<ExecCommand>(*this, name, MemberKind::Command, "Command not found : ", address);
}

bool ModelObject::hasCommand(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Command, address).kind == MemberKind::Command;
}

const std::vector<ExecCommand*>& ModelObject::getCommands() const
{
    return ext_ ? ext_->commands : emptyList<ExecCommand*>();
}

void ModelObject::listEvents(std::map<std::string, ModelEvent*>& out, const GlobalAddress& address) const
{
    listNamed(*this, ext_ ? ext_->events : emptyList<ModelEvent*>(), out, address);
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
