/*
 * Gives the console its slash paths and serves a parameter's descriptor properties as its
 * attributes. One table from property name to member function stands behind the three attribute
 * methods: listing walks through it, the other two look a name up.
 */
#include "Console/QuintrelConsole.h"

#include "Console/ConsoleException.h"
#include "Structure/Devices/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "ParameterCore/ParameterBase.h"

namespace XModel {

const std::map<std::string, DescriptorOperation, std::less<>>& descriptorPropertyTable()
{
    // A local static is initialised once, even when several threads arrive first together, so the
    // returned reference stays valid and needs no lock.
    static const std::map<std::string, DescriptorOperation, std::less<>> table = [] {
        std::map<std::string, DescriptorOperation, std::less<>> t;
        for (const DescriptorField& field : kDescriptorFields)
            t.emplace(field.suffix, field.text);
        return t;
    }();
    return table;
}

DescriptorOperation findDescriptorProperty(std::string_view name)
{
    const auto& table = descriptorPropertyTable();
    // The transparent comparator lets a string_view be looked up without building a string.
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

QuintrelConsole::QuintrelConsole(ModelInterface& own, bool keepOutput) : Console(own, keepOutput)
{
    setOption2(false);
    setOption4(false);
    setTexts("/", "/", "");
}

QuintrelConsole::~QuintrelConsole() = default;

void QuintrelConsole::listParameterAttributes(std::uint32_t device, const LocalObjectAddress& parameter,
                                              std::vector<std::string>& names, std::vector<std::string>& values)
{
    ParameterBase& p = getInterface(device).getDevice().getParameterAt(parameter, kAdministratorAddress);
    for (const auto& [name, operation] : descriptorPropertyTable()) {
        if (name == ".scope")
            continue;
        // Declared inside the loop, because the text is moved away whenever the parameter has the
        // property.
        std::string text;
        if ((p.*operation)(text)) {
            names.push_back(name);
            values.push_back(std::move(text));
        }
    }
}

bool QuintrelConsole::isParameterAttributeName(const std::string& name) const
{
    return findDescriptorProperty(name) != nullptr;
}

void QuintrelConsole::getParameterAttributeText(std::uint32_t device, const LocalObjectAddress& parameter,
                                                const std::string& name, std::string& out)
{
    // The parameter is looked up before the name, so a wrong device is reported ahead of an
    // unknown property.
    ParameterBase& p = getInterface(device).getDevice().getParameterAt(parameter, kAdministratorAddress);
    const DescriptorOperation operation = findDescriptorProperty(name);
    if (operation == nullptr)
        throw ConsoleException("Descriptor not found");
    // Clearing first keeps the caller's old text from passing for the property's value.
    out.clear();
    (p.*operation)(out);
}

} // namespace XModel
