/*
 * Runs commands through a chain of virtual calls: invoke goes to execute, execute picks the owner
 * as target, and executeOn does the work. The base only passes the call on to the object, while
 * the bump command changes a parameter itself and checks the caller's rights first. Arguments are
 * declared in order and fetched by name, the declared position being the index into the caller's
 * list.
 */
#include "Structure/Commands/ExecCommand.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Values/ModelTypeFactory.h"

namespace XModel {

bool ExecCommand::invoke(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address)
{
    return execute(arguments, result, address);
}

bool ExecCommand::executeOn(ModelObject& object, const std::vector<AnyValue>& arguments, AnyValue& result,
                            const GlobalAddress& address)
{
    // The result is whatever the object's handling leaves in it; true is returned even when
    // nothing wrote to it.
    object.onCommandExecuted(*this, arguments, result, address);
    return true;
}

bool ExecCommand::execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address)
{
    return executeOn(*owner_, arguments, result, address);
}

// The reference holds only until the next addArgument, which may move the vector's elements. Names
// are not checked for duplicates; lookups find the first.
ExecCommand::Argument& ExecCommand::addArgument(const std::string& name, std::int32_t type)
{
    arguments_.push_back({name, type, {}});
    return arguments_.back();
}

// Matches exactly, case included, and throws instead of returning a marker, so argument() can use
// the index unchecked.
std::size_t ExecCommand::getArgumentIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < arguments_.size(); ++i)
        if (arguments_[i].name == name)
            return i;
    throw BadExecParameterException(name);
}

bool ExecCommand::hasArgument(const std::string& name) const
{
    for (const Argument& a : arguments_)
        if (a.name == name)
            return true;
    return false;
}

// A type id outside the table, a negative one included once cast, appears as UNKNOWN and does not
// throw.
std::string ExecCommand::getSignature(bool withResultType) const
{
    std::string text;
    if (withResultType) {
        text += ModelTypeFactoryBase::getTypeName(static_cast<std::uint32_t>(resultType_));
        text += ' ';
    }
    text += '(';
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += ModelTypeFactoryBase::getTypeName(static_cast<std::uint32_t>(arguments_[i].type));
        text += ' ';
        text += arguments_[i].name;
    }
    text += ')';
    return text;
}

void ExecCommand::requireWrite(const ModelObject& object, const GlobalAddress& address)
{
    if (!object.hasAccess(address, ParameterOwner::kWrite))
        throw SecurityException("user cannot set parameter");
}

BumpExecCommand::BumpExecCommand(ModelObject* owner) : ExecCommand(owner)
{
    setName("bump");
    addArgument("parameter", TypeString);
    addArgument("mult", TypeLong);
    // Comes last, so the owner is handed a command whose name and arguments are complete.
    owner->addExecCommand(this);
}

bool BumpExecCommand::executeOn(ModelObject& object, const std::vector<AnyValue>& arguments, AnyValue& result,
                                const GlobalAddress& address)
{
    // Both arguments are read before the rights are checked, so a short or mistyped list throws
    // its own exception whoever calls. Nothing has changed until stepBy.
    const MString& name = argument<MString>(arguments, "parameter");
    const int mult = argument<int>(arguments, "mult");
    requireWrite(object, address);
    // As the caller: the parameter checks the caller's right to write it.
    ParameterBase& parameter = object.findParameter(name, address);
    parameter.stepBy(mult, address, {.notify = true});
    // Read back after the step, so the caller gets the value the parameter really holds now.
    result = parameter.getAnyValue(address, {});
    return true;
}

bool BumpExecCommand::execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address)
{
    return executeOn(*getOwner(), arguments, result, address);
}

} // namespace XModel
