/*
 * Builds the chain of a console path from elements that the path itself holds. Each push fills an
 * element with its target, the console, the device number and the current last element as parent,
 * and then appends a pointer to it. That order matters, because after the append tail() would
 * return the new element and make it its own parent. The findChild and copyTo methods of the
 * elements drive these pushes.
 */
#include "Console/ConsolePath.h"

namespace XModel {

ConsolePath::ConsolePath() = default;

ConsolePath::~ConsolePath() = default;

// Uses attach rather than an init with an address, because the device list stands for no single
// object.
void ConsolePath::pushDevices(std::uint32_t device)
{
    devices_.attach(tail(), console_, device);
    append(devices_);
}

void ConsolePath::pushObject(std::uint32_t device, const LocalObjectAddress& object, const std::string& name)
{
    // The pool slot equals the position in the chain. With a root at position 0, the first object
    // below it takes slot 1 and slot 0 stays empty. Objects can nest, so one shared element would
    // overwrite its own parent.
    const std::size_t position = elements_.size();
    if (objectPool_.size() <= position)
        objectPool_.resize(position + 1);
    // Slots survive clear(), so a later resolution reuses the element. The unique_ptr keeps its
    // address fixed when the pool grows, which the pointers in the chain rely on.
    if (!objectPool_[position])
        objectPool_[position] = std::make_unique<ObjectPathElement>();
    ObjectPathElement& element = *objectPool_[position];
    element.init(object, name, tail(), console_, device);
    append(element);
}

void ConsolePath::pushRoot(std::uint32_t device, const LocalObjectAddress& object, const std::string& name)
{
    root_.init(object, name, tail(), console_, device);
    append(root_);
}

void ConsolePath::pushParameters(std::uint32_t device, const LocalObjectAddress& object)
{
    parameters_.init(object, tail(), console_, device);
    append(parameters_);
}

void ConsolePath::pushAllParameters(std::uint32_t device, const LocalObjectAddress& object)
{
    allParameters_.init(object, tail(), console_, device);
    append(allParameters_);
}

void ConsolePath::pushAts(std::uint32_t device, const LocalObjectAddress& object)
{
    ats_.init(object, tail(), console_, device);
    append(ats_);
}

// Takes no name, because the element reads it from the model during init. The console must
// therefore be set first, and if that lookup throws, the append is not reached and the chain stays
// as it was.
void ConsolePath::pushAt(std::uint32_t device, const LocalObjectAddress& attribute)
{
    at_.init(attribute, tail(), console_, device);
    append(at_);
}

void ConsolePath::pushCommands(std::uint32_t device, const LocalObjectAddress& object)
{
    commands_.init(object, tail(), console_, device);
    append(commands_);
}

// The address is that of the owning object; the name alone tells which command is meant.
void ConsolePath::pushCommand(std::uint32_t device, const LocalObjectAddress& object, const std::string& name)
{
    command_.init(object, name, tail(), console_, device);
    append(command_);
}

void ConsolePath::pushDas(std::uint32_t device, const LocalObjectAddress& object)
{
    das_.init(object, tail(), console_, device);
    append(das_);
}

void ConsolePath::pushDa(std::uint32_t device, const LocalObjectAddress& da, const std::string& name)
{
    da_.init(da, name, tail(), console_, device);
    append(da_);
}

void ConsolePath::pushDAParam(std::uint32_t device, const LocalObjectAddress& da, std::uint32_t id,
                              const std::string& name, const DAParameterIndex& index, std::int32_t mode)
{
    // Modes 1 and 2 have elements of their own and every other mode shares element 0, so
    // parameters of different modes can stand in one chain. The element still receives the mode as
    // passed: 7 uses element 0 but is stored as 7.
    DAParamPathElement& element = daParams_[mode == 1 || mode == 2 ? mode : 0];
    element.init(da, id, index, name, mode, tail(), console_, device);
    append(element);
}

void ConsolePath::pushParameter(std::uint32_t device, const LocalObjectAddress& parameter, const std::string& name)
{
    parameter_.init(parameter, name, tail(), console_, device);
    append(parameter_);
}

void ConsolePath::pushParameterValue(std::uint32_t device, const LocalObjectAddress& parameter, std::uint32_t view)
{
    parameterValue_.init(parameter, view, tail(), console_, device);
    append(parameterValue_);
}

void ConsolePath::pushParameterAttribs(std::uint32_t device, const LocalObjectAddress& parameter)
{
    parameterAttribs_.init(parameter, tail(), console_, device);
    append(parameterAttribs_);
}

void ConsolePath::pushParameterAttribValue(std::uint32_t device, const LocalObjectAddress& parameter,
                                           const std::string& attribute)
{
    parameterAttribValue_.init(parameter, attribute, tail(), console_, device);
    append(parameterAttribValue_);
}

void ConsolePath::pushParameterEnums(std::uint32_t device, const LocalObjectAddress& parameter)
{
    parameterEnums_.init(parameter, tail(), console_, device);
    append(parameterEnums_);
}

} // namespace XModel
