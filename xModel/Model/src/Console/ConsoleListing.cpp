// What each console path element lists below itself, as name/value pairs.
#include "Console/Console.h"
#include "Console/ConsolePathElement.h"
#include "Console/ConsoleValueText.h"
#include "Structure/Devices/Device.h"
#include "Structure/Commands/ExecCommand.h"
#include "ModelInterface/ModelInterface.h"
#include "Values/ModelTypeFactory.h"

#include <map>

namespace XModel {

namespace {

// Both lists grow together, so the name and the value of a pair share one index. An entry without
// a value still gets an empty text to keep that pairing.
void add(std::vector<std::string>& names, std::vector<std::string>& values, std::string name, std::string value = {})
{
    names.push_back(std::move(name));
    values.push_back(std::move(value));
}

// "[x]" when the width is above 1, then "{y}" when the height is.
std::string elementName(const DAParameterIndex& sizes, std::int32_t x, std::int32_t y)
{
    // In a field 4 wide and 2 high, x = 3 and y = 1 give "[3]{1}"; 4 wide and 1 high gives "[3]";
    // a single element gives the empty name.
    std::string name;
    if (sizes.x > 1)
        name += "[" + std::to_string(static_cast<unsigned>(x)) + "]";
    if (sizes.y > 1)
        name += "{" + std::to_string(static_cast<unsigned>(y)) + "}";
    return name;
}

// Both abstraction listings read their elements through here, so a value looks the same in either.
std::string elementText(ModelInterface& model, const LocalObjectAddress& da, std::uint32_t id,
                        const DAParameterIndex& index, const GlobalAddress& by)
{
    AnyValue value;
    return model.getDAParameterValue(value, da, id, index, by).toString(consoletext::kNumberFormat);
}

} // namespace

// The own device appears as "this" and is left out of the loop, so it is not listed twice. The
// others follow in order of device number, as the map keeps them, with empty values.
void DevicesPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    add(names, values, "this");
    for (const auto& [number, model] : console_->getDevices())
        if (number != console_->getOwnDevice())
            add(names, values, model->getDevice().getDeviceName());
}

void ObjectPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    ModelInterface& model = interface();
    const bool folders = console_->hasOption(ConsoleOptionMemberFolders);
    const bool abstractions = console_->hasOption(ConsoleOptionDeviceAbstractions);
    std::vector<std::uint32_t> children;
    // The console's own address decides which children are listed; their names are then read as
    // the administrator. The parameter and attribute listings below split the two steps the same
    // way.
    model.listChildIds(address_, children, console_->getAddress());
    for (std::uint32_t id : children) {
        if (id == 0)
            continue;
        std::string name;
        model.getObjectName(name, LocalObjectAddress(static_cast<std::int32_t>(id)), kAdministratorAddress);
        // Without folders the children share one list with attributes, parameters and commands, so
        // the marker tells them apart. With folders no marker is needed.
        add(names, values, std::move(name), folders ? "" : "<CHILD>");
    }
    if (folders) {
        for (const char* folder : {"PA", "EX", "AT"})
            add(names, values, folder);
        if (abstractions)
            add(names, values, "DA");
        return;
    }
    // Without folders the object shows what its folders would, without
    // their ".." pairs.
    AtsPathElement ats;
    ParametersPathElement parameters;
    CommandsPathElement commands;
    DasPathElement das;
    // The device abstractions must stay last: the loop breaks off at them when their option is
    // off, and a folder placed behind them would be lost too.
    FolderPathElement* shown[] = {&ats, &parameters, &commands, &das};
    for (FolderPathElement* folder : shown) {
        if (folder == &das && !abstractions)
            break;
        // These folder elements live only for this call and never enter a path. Each needs the
        // object's address, console and device before it can list.
        folder->init(address_, this, console_, device_);
        folder->listMembers(names, values);
    }
}

void ParametersPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& model = interface();
    std::vector<std::uint16_t> indexes;
    model.listParameterIds(address_, indexes, console_->getAddress());
    for (std::uint16_t index : indexes) {
        const LocalObjectAddress parameter(address_, index);
        std::string name;
        model.getParameterName(name, parameter, kAdministratorAddress);
        std::string value;
        // A write-only parameter is listed without its value being read or a sensor update being
        // requested.
        if (model.isParameterWriteOnly(parameter, kAdministratorAddress))
            value = "Write Only";
        else {
            // Requested before the text is read; in the other order this listing could not show
            // the result of the request.
            if (model.isParameterSensor(parameter, kAdministratorAddress))
                model.requestSensorUpdate(parameter, console_->getAddress());
            model.getParameterText(value, parameter, kAdministratorAddress, Console::defaultLawFormat());
        }
        // The mark is appended to whatever stands there, so a disabled write-only parameter reads
        // "Write Only *DISABLED*".
        if (console_->hasOption(ConsoleOptionShowDisabled) && !model.isParameterEnabled(parameter, kAdministratorAddress))
            value += " *DISABLED*";
        add(names, values, std::move(name), std::move(value));
    }
    // Stands for all parameters together and is added even when the object lists none.
    add(names, values, "*");
}

// Only names are listed, since no single parameter is meant here whose value could be shown.
// ParameterPathElement lists the same five names with their values.
void AllParametersPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    for (const char* view : {"String", "Number", "Norm", "Variant", "*"})
        add(names, values, view);
}

// An attribute is addressed like a parameter, by the object's address and a 16-bit id, so only the
// model call tells which of the two is meant.
void AtsPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& model = interface();
    std::vector<std::uint16_t> ids;
    model.listAttributeIds(address_, ids, console_->getAddress());
    for (std::uint16_t id : ids) {
        const LocalObjectAddress attribute(address_, id);
        std::string name;
        std::string text;
        model.getAttributeName(name, attribute, kAdministratorAddress);
        model.getAttributeText(text, attribute, kAdministratorAddress);
        add(names, values, std::move(name), std::move(text));
    }
}

void CommandsPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    // The map sorts the commands by name. Its pointers are used during this call only and are not
    // deleted here.
    std::map<std::string, ExecCommand*> commands;
    interface().listCommands(address_, commands, console_->getAddress());
    for (const auto& [name, command] : commands)
        add(names, values, name, command->getSignature(true));
}

// Gives names without values; the parameters of one abstraction are listed by DaPathElement.
void DasPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& model = interface();
    std::vector<std::uint32_t> numbers;
    model.listDeviceAbstractions(address_, numbers);
    for (std::uint32_t number : numbers) {
        std::string name;
        model.getDeviceAbstractionName(name, LocalObjectAddress(address_, static_cast<std::int32_t>(number)),
                                       kAdministratorAddress);
        add(names, values, std::move(name));
    }
}

void DaPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& model = interface();
    const GlobalAddress& by = kAdministratorAddress;
    std::vector<std::uint32_t> ids;
    model.listDAParameterIds(address_, ids, by);
    for (std::uint32_t id : ids) {
        std::string name;
        DAParameterIndex sizes;
        model.getDAParameterName(name, address_, id, by);
        model.getDAParameterIndex(sizes, address_, id, by);
        // A single element is shown by its value and a field by its size, such as "[4][2]" for 4
        // wide and 2 high. A width or height of 0 also takes the size branch, so no element is
        // read that does not exist.
        if (sizes.x == 1 && sizes.y == 1)
            add(names, values, std::move(name), elementText(model, address_, id, {0, 0}, by));
        else
            add(names, values, std::move(name),
                "[" + std::to_string(sizes.x) + "][" + std::to_string(sizes.y) + "]");
    }
}

void DAParamPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& model = interface();
    const GlobalAddress& by = kAdministratorAddress;
    DAParameterIndex sizes;
    model.getDAParameterIndex(sizes, address_, id_, by);
    // x runs fastest: a 2 by 2 field gives "[0]{0}", "[1]{0}", "[0]{1}", "[1]{1}". A width or
    // height of 0 lists nothing, and a single element gives one pair with an empty name.
    for (std::int32_t y = 0; y < sizes.y; ++y)
        for (std::int32_t x = 0; x < sizes.x; ++x)
            add(names, values, elementName(sizes, x, y), elementText(model, address_, id_, {x, y}, by));
}

// Asks the console because its attribute list is virtual: a derived console that changes the list
// changes this folder with it.
void ParameterAttribsPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    console_->listParameterAttributes(device_, address_, names, values);
}

// The value of each text is its position counted from 0, so the third text is paired with "2". An
// empty enum list adds nothing.
void ParameterEnumsPathElement::listMembers(std::vector<std::string>& names, std::vector<std::string>& values)
{
    const EnumList& texts = interface().getEnumList(address_, kAdministratorAddress);
    for (std::size_t i = 0; i < texts.size(); ++i)
        add(names, values, texts[i], std::to_string(static_cast<unsigned>(i)));
}

void ParameterPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    // The attributes appear here directly or behind the "AT" entry at the end, never both,
    // depending on the folder option.
    if (!console_->hasOption(ConsoleOptionMemberFolders))
        console_->listParameterAttributes(device_, address_, names, values);
    if (console_->hasOption(ConsoleOptionValueViews)) {
        ModelInterface& model = interface();
        const GlobalAddress& by = kAdministratorAddress;
        // One read supplies all four views, so the combined "*" entry, which joins them with
        // spaces, agrees with the single ones.
        const consoletext::ParameterTexts v =
            consoletext::readAll(model, address_, by, Console::defaultLawFormat(), false);
        const auto law = [&](const char* attribute) {
            return consoletext::lawAttributeText(model, address_, attribute, by);
        };
        const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
        add(names, values, "String", v.text);
        add(names, values, "Number", v.number);
        add(names, values, "Norm", v.norm);
        add(names, values, "Variant", v.variant);
        add(names, values, "*", v.text + " " + v.number + " " + v.norm + " " + v.variant);
        add(names, values, "StepSize", law("StepSize"));
        add(names, values, "Min", law("Min"));
        add(names, values, "Max", law("Max"));
        add(names, values, "Sensor", flag(model.isParameterSensor(address_, by)));
        add(names, values, "Readonly", flag(model.isParameterReadOnly(address_, by)));
        add(names, values, "Enabled", flag(model.isParameterEnabled(address_, by)));
        add(names, values, "Type", ModelTypeFactoryBase::getTypeName(
                                       static_cast<std::uint32_t>(model.getParameterType(address_, by))));
        // Offered without a look at the parameter's type; a parameter whose enum list is empty has
        // an empty folder.
        add(names, values, "EN");
    }
    if (console_->hasOption(ConsoleOptionMemberFolders))
        add(names, values, "AT");
}

} // namespace XModel
