/*
 * Resolves a console path one name at a time and reads or changes what the path's elements stand
 * for. A findChild call matches the name against folders, value views or model members and pushes
 * the matching element onto the path, which becomes the place to look up the next name. Most
 * failed matches throw ConsoleException, while an unknown name below a device abstraction leaves
 * the path where it is. Elements reach the model through their console and device number, so both
 * must be set before anything else is called. With copyTo an element pushes itself onto another
 * path.
 */
#include "Console/ConsolePathElement.h"

#include "Console/Console.h"
#include "Console/ConsoleException.h"
#include "Console/ConsolePath.h"
#include "Console/ConsoleValueText.h"
#include "Structure/Devices/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "ParameterCore/ParameterBase.h"

#include <array>
#include <string_view>
#include <utility>

namespace XModel {

namespace {

// Indexed by view code, so the order must match the kView constants and the empty entries hold
// their places. The names from String to "*" occur twice, at 1 to 5 and at 13 to 17, so a name
// alone does not identify a code.
constexpr std::array<const char*, 20> kViewNames = {
    "", "String", "Number", "Norm", "Variant", "*", "Min", "Max", "Enabled", "StepSize", "Type", "Sensor",
    "", "String", "Number", "Norm", "Variant", "*", "Developer", "Readonly",
};

// The names a parameter accepts as value views, in the order they are
// tried; "EN" is the enum list and has no view code.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 14> kParameterViews = {{
    {"String", kViewString}, {"Number", kViewNumber}, {"Norm", kViewNorm}, {"Variant", kViewVariant},
    {"*", kViewAll}, {"Enabled", kViewEnabled}, {"Developer", kViewDeveloper}, {"Readonly", kViewReadonly},
    {"Type", kViewType}, {"step", kViewStepSize}, {"StepSize", kViewStepSize}, {"Min", kViewMin},
    {"Max", kViewMax}, {"Sensor", kViewSensor},
}};

// The same names as for a single parameter, but with separate codes: Number below "*" gives
// kViewEveryNumber, below one parameter kViewNumber.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kEveryParameterViews = {{
    {"String", kViewEveryString}, {"Number", kViewEveryNumber}, {"Norm", kViewEveryNorm},
    {"Variant", kViewEveryVariant}, {"*", kViewEveryAllValues},
}};

// The folders an object offers with member folders on.
using FolderPush = void (ConsolePath::*)(std::uint32_t, const LocalObjectAddress&);
// Pairs each folder name with the push that opens it. The match is exact, so "pa" is not a folder.
constexpr std::array<std::pair<std::string_view, FolderPush>, 4> kObjectFolders = {{
    {"PA", &ConsolePath::pushParameters},
    {"EX", &ConsolePath::pushCommands},
    {"AT", &ConsolePath::pushAts},
    {"DA", &ConsolePath::pushDas},
}};

} // namespace

// An unknown code gives an empty string, not null, so the result can be assigned to a std::string
// without a check.
const char* consoleViewName(std::uint32_t view) { return view < kViewNames.size() ? kViewNames[view] : ""; }

ConsolePathElement::~ConsolePathElement() = default;

// A null parent marks the first element of a path, which listBase relies on. The pointers are
// stored as they are, so the console and the parent must outlive the use of this element.
void ConsolePathElement::attach(ConsolePathElement* parent, Console* console, std::uint32_t device)
{
    parent_ = parent;
    console_ = console;
    device_ = device;
}

void ConsolePathElement::initCommon(const LocalObjectAddress& address, ConsolePathElement* parent, Console* console,
                                    std::uint32_t device)
{
    attach(parent, console, device);
    address_ = address;
    address_.member = address.member;
}

// Looks the model up by device number on each call instead of keeping a reference. The console
// pointer is dereferenced unchecked.
ModelInterface& ConsolePathElement::interface() const { return console_->getInterface(device_); }

// By default an element has no value text and leaves the output as it is.
void ConsolePathElement::getValueText(const std::string&, bool, std::string&, const std::string&) {}

// An element that does not override this is a leaf, and a name below it is an error.
void ConsolePathElement::findChild(const std::string&, ConsolePath&) { throw ConsoleException("Child not found"); }

void ConsolePathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
}

// Adds to both lists at once to keep them parallel. The first element of a path has nothing above
// it and so gets no "..".
void ConsolePathElement::listBase(std::vector<std::string>& names, std::vector<std::string>& values) const
{
    if (parent_ != nullptr) {
        names.emplace_back("..");
        values.emplace_back();
    }
}

// Objects.

void ObjectPathElement::init(const LocalObjectAddress& object, const std::string& name, ConsolePathElement* parent,
                             Console* console, std::uint32_t device)
{
    initCommon(object, parent, console, device);
    name_ = name;
}

// The copy takes its parent from the end of the target path, not from this element. To copy a
// whole chain, the elements must be copied from first to last.
void ObjectPathElement::copyTo(ConsolePath& path) const { path.pushObject(device_, address_, name_); }

void RootPathElement::copyTo(ConsolePath& path) const { path.pushRoot(device_, address_, name_); }

// Looks for a folder first, then for a child object, and with folders off for the other kinds of
// member. With folders on, a child object called PA cannot be reached, because the folder wins.
void ObjectPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    const bool folders = console_->hasOption(ConsoleOptionMemberFolders);
    if (folders)
        for (const auto& [folder, push] : kObjectFolders)
            if (name == folder) {
                (path.*push)(device_, address_);
                return;
            }
    ModelInterface& model = interface();
    MemberRef member;
    model.findMember(member, address_, name, console_->getAddress());
    if (member.kind == MemberKind::Child) {
        path.pushObject(device_, LocalObjectAddress(static_cast<std::int32_t>(member.asObject().getObjectId())), name);
        return;
    }
    // With folders on, a member that is no child object falls through to the exception: Mixer\Gain
    // fails, while Mixer\PA\Gain resolves.
    if (!folders)
        switch (member.kind) {
        case MemberKind::Parameter:
            // Combines the owner's object ID with the parameter's ID as member, the same form that
            // getParameterAddress delivers in the Parameters folder.
            path.pushParameter(device_, LocalObjectAddress(address_, member.asParameter().getId()), name);
            return;
        case MemberKind::Attribute: {
            LocalObjectAddress attribute;
            // The name is not passed on, since the attribute element asks the model for it by
            // address.
            path.pushAt(device_, model.getAttributeAddress(attribute, address_, name, console_->getAddress()));
            return;
        }
        case MemberKind::Command:
            path.pushCommand(device_, address_, name);
            return;
        case MemberKind::Binding: {
            LocalObjectAddress da;
            model.getDeviceAbstractionAddress(da, address_, name, kAdministratorAddress);
            path.pushDa(device_, da, name);
            return;
        }
        default:
            break;
        }
    throw ConsoleException("Child object not found");
}

// The device list.

void DevicesPathElement::attach(ConsolePathElement* parent, Console* console, std::uint32_t device)
{
    ConsolePathElement::attach(parent, console, device);
    // The element is reused, and the device list belongs to no object, so its address is cleared
    // on each attach.
    address_.objectId = 0;
    address_.member = 0;
    name_ = "OB";
}

void DevicesPathElement::copyTo(ConsolePath& path) const
{
    // A copied device list always starts its path.
    path.clear();
    // Passes 0 whatever device this element holds; findChild below takes the own device from the
    // console and the others from its device map.
    path.pushDevices(0);
}

void DevicesPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    const std::uint32_t own = console_->getOwnDevice();
    // Tested before the device names, so "this" leads to the own device even if another device
    // bears that name.
    if (name == "this") {
        path.pushRoot(own, LocalObjectAddress(0), name);
        return;
    }
    // The own device is skipped and can be reached only as "this". If two other devices share a
    // name, the first one in the map's order is taken. Their roots start at address 1, the own one
    // at 0.
    for (const auto& [number, model] : console_->getDevices())
        if (number != own && model->getDevice().getDeviceName() == name) {
            path.pushRoot(number, LocalObjectAddress(1), name);
            return;
        }
    throw ConsoleException("Device not found");
}

// Folders.

void FolderPathElement::init(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console,
                             std::uint32_t device)
{
    initCommon(object, parent, console, device);
    // The name comes from the folder type, not from the caller, so a folder push needs no name
    // argument.
    name_ = folderName();
}

void FolderPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    listMembers(names, values);
}

void ParametersPathElement::copyTo(ConsolePath& path) const { path.pushParameters(device_, address_); }

void ParametersPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    // Handled before the model is asked, so a parameter that is itself called "*" could not be
    // reached by name here.
    if (name == "*") {
        path.pushAllParameters(device_, address_);
        return;
    }
    LocalObjectAddress parameter;
    // Turns whatever standard exception the lookup raises into a ConsoleException, so that the
    // caller sees one kind of error for a name that does not resolve.
    try {
        interface().getParameterAddress(parameter, address_, name, console_->getAddress());
    } catch (const std::exception&) {
        throw ConsoleException("Parameter not found");
    }
    path.pushParameter(device_, parameter, name);
}

void AllParametersPathElement::copyTo(ConsolePath& path) const { path.pushAllParameters(device_, address_); }

void AllParametersPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    for (const auto& [viewName, view] : kEveryParameterViews)
        if (name == viewName) {
            // Member 0 replaces a parameter ID here, as the view covers the object's parameters
            // together. The kViewEvery code tells this element apart from a single parameter's
            // view of the same name.
            path.pushParameterValue(device_, LocalObjectAddress(address_, std::uint16_t{0}), view);
            return;
        }
    throw ConsoleException("Child not found");
}

void AtsPathElement::copyTo(ConsolePath& path) const { path.pushAts(device_, address_); }

void AtsPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    LocalObjectAddress attribute;
    try {
        interface().getAttributeAddress(attribute, address_, name, console_->getAddress());
    } catch (const std::exception&) {
        throw ConsoleException("Attribute not found");
    }
    path.pushAt(device_, attribute);
}

void CommandsPathElement::copyTo(ConsolePath& path) const { path.pushCommands(device_, address_); }

void CommandsPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    // The name is not checked here: any text resolves to a command element, whether or not the
    // object has such a command.
    path.pushCommand(device_, address_, name);
}

void DasPathElement::copyTo(ConsolePath& path) const { path.pushDas(device_, address_); }

void DasPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    LocalObjectAddress da;
    try {
        interface().getDeviceAbstractionAddress(da, address_, name, kAdministratorAddress);
    } catch (const std::exception&) {
        throw ConsoleException("Parameter not found");
    }
    path.pushDa(device_, da, name);
}

// Members.

void AtPathElement::init(const LocalObjectAddress& attribute, ConsolePathElement* parent, Console* console,
                         std::uint32_t device)
{
    initCommon(attribute, parent, console, device);
    // Must follow initCommon, because interface() needs the console and device and the lookup
    // needs the address.
    interface().getAttributeName(name_, address_, console_->getAddress());
}

void AtPathElement::copyTo(ConsolePath& path) const { path.pushAt(device_, address_); }

void AtPathElement::getValueText(const std::string&, bool, std::string& out, const std::string&)
{
    // The text is fetched before anything is written, so a lookup that throws leaves out
    // untouched. The result is appended, not assigned: with a double quote as the quote text, Rack
    // adds "Rack" to what is already there.
    std::string text;
    interface().getAttributeText(text, address_, console_->getAddress());
    out += console_->getQuote();
    out += text;
    out += console_->getQuote();
}

void NamedPathElement::init(const LocalObjectAddress& address, const std::string& name, ConsolePathElement* parent,
                            Console* console, std::uint32_t device)
{
    initCommon(address, parent, console, device);
    name_ = name;
}

void CommandPathElement::copyTo(ConsolePath& path) const { path.pushCommand(device_, address_, name_); }

void DaPathElement::copyTo(ConsolePath& path) const { path.pushDa(device_, address_, name_); }

// Reads the parameter IDs and compares their names one by one, so the first match wins. The
// element pushed gets the default index and mode 0. With Gain, Meter and Mute, the name Pan
// matches nothing and nothing is pushed.
void DaPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    ModelInterface& model = interface();
    std::vector<std::uint32_t> ids;
    model.listDAParameterIds(address_, ids, console_->getAddress());
    std::string parameterName;
    for (std::uint32_t id : ids)
        if (model.getDAParameterName(parameterName, address_, id, console_->getAddress()) == name) {
            path.pushDAParam(device_, address_, id, name);
            return;
        }
    // A name that is no parameter leaves the path at the abstraction.
}

void DAParamPathElement::init(const LocalObjectAddress& da, std::uint32_t id, const DAParameterIndex& index,
                              const std::string& name, std::int32_t mode, ConsolePathElement* parent,
                              Console* console, std::uint32_t device)
{
    // The address is that of the abstraction; the parameter within it is told apart by id_ alone.
    initCommon(da, parent, console, device);
    id_ = id;
    index_ = index;
    name_ = name;
    mode_ = mode;
}

void DAParamPathElement::copyTo(ConsolePath& path) const
{
    // Index and mode go along, so the copy describes the same element and lands in the matching
    // slot of the target path.
    path.pushDAParam(device_, address_, id_, name_, index_, mode_);
}

void DAParamPathElement::findChild(const std::string& name, ConsolePath&)
{
    // Nothing is named below a DA parameter; the path ends here.
    requested_ = name;
    DAParameterIndex sizes;
    interface().getDAParameterIndex(sizes, address_, id_, console_->getAddress());
}

// Parameters.

void ParameterPathElement::copyTo(ConsolePath& path) const { path.pushParameter(device_, address_, name_); }

// Value views are tried first, so with that option on, Min opens the view even if it is also an
// attribute name. After that the folder option decides: with folders on only AT is accepted, with
// folders off the name must be an attribute.
void ParameterPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    if (console_->hasOption(ConsoleOptionValueViews)) {
        for (const auto& [viewName, view] : kParameterViews)
            if (name == viewName) {
                // The view keeps the parameter's own address; only the view code tells String from
                // Number.
                path.pushParameterValue(device_, address_, view);
                return;
            }
        if (name == "EN") {
            path.pushParameterEnums(device_, address_);
            return;
        }
    }
    if (console_->hasOption(ConsoleOptionMemberFolders)) {
        if (name != "AT")
            throw ConsoleException("Error");
        path.pushParameterAttribs(device_, address_);
        return;
    }
    // Checked before the push, so an unknown name adds no element to the path.
    if (!console_->isParameterAttributeName(name))
        throw ConsoleException("Attribute not found");
    path.pushParameterAttribValue(device_, address_, name);
}

bool ParameterPathElement::bumpFromText(const std::string& text)
{
    interface().bumpParameterFromString(address_, text, console_->getAddress(), false);
    return true;
}

void ParameterValuePathElement::init(const LocalObjectAddress& parameter, std::uint32_t view,
                                     ConsolePathElement* parent, Console* console, std::uint32_t device)
{
    initCommon(parameter, parent, console, device);
    // The code, not the name, decides what the element does, since Number exists both for one
    // parameter and for all of them.
    view_ = view;
    if (view < 20)
        name_ = consoleViewName(view);
}

void ParameterValuePathElement::copyTo(ConsolePath& path) const
{
    path.pushParameterValue(device_, address_, view_);
}

// Changes the parameter by a relative amount read as the view demands. Returns false for a text
// that does not parse and for views that cannot be bumped, such as Min or Type; in those cases the
// model is not called.
bool ParameterValuePathElement::bumpFromText(const std::string& text)
{
    ModelInterface& model = interface();
    const GlobalAddress& by = console_->getAddress();
    switch (view_) {
    case kViewString:
    case kViewVariant:
        model.bumpParameterFromString(address_, text, by, false);
        return true;
    case kViewNumber:
    case kViewNorm: {
        // A text that is no number is refused rather than read as 0.
        const std::optional<double> delta = consoletext::parseDouble(text);
        if (!delta)
            return false;
        // The same text means different things in the two views: 0.5 below Number goes to the
        // model as a plain change, below Norm as a normalized one.
        if (view_ == kViewNumber)
            model.bumpParameterNumber(address_, *delta, by, false);
        else
            model.bumpParameterNormalized(address_, *delta, by, false);
        return true;
    }
    case kViewStepSize: {
        const std::optional<std::int32_t> steps = consoletext::parseInt(text);
        // An empty optional ends the expression before *steps is read. A false result can
        // therefore mean a bad text or a step that stepParameter reported as false.
        return steps && model.stepParameter(address_, *steps, by, false);
    }
    default:
        return false;
    }
}

void ParameterAttribsPathElement::copyTo(ConsolePath& path) const { path.pushParameterAttribs(device_, address_); }

// Pushes the same element that a parameter pushes directly with folders off, so code working on an
// attribute value need not know which way led there.
void ParameterAttribsPathElement::findChild(const std::string& name, ConsolePath& path)
{
    requested_ = name;
    if (!console_->isParameterAttributeName(name))
        throw ConsoleException("Attribute not found");
    path.pushParameterAttribValue(device_, address_, name);
}

void ParameterAttribValuePathElement::copyTo(ConsolePath& path) const
{
    path.pushParameterAttribValue(device_, address_, name_);
}

void ParameterAttribValuePathElement::getValueText(const std::string&, bool, std::string& out, const std::string&)
{
    std::string text;
    // Goes through the console instead of interface(), so the device number is passed along
    // explicitly.
    console_->getParameterAttributeText(device_, address_, name_, text);
    out += console_->getQuote();
    out += text;
    out += console_->getQuote();
}

void ParameterEnumsPathElement::copyTo(ConsolePath& path) const { path.pushParameterEnums(device_, address_); }

// The EN folder itself resolves, but no name below it does.
void ParameterEnumsPathElement::findChild(const std::string& name, ConsolePath&)
{
    requested_ = name;
    throw ConsoleException("Enum not found");
}

} // namespace XModel
