/*
 * Turns path text into the objects, parameters and attribute texts of one device. A lookup has the
 * console resolve the text into the one shared path, checks the kind of its last element, then
 * asks the device or console with that element's address. The next resolution overwrites that
 * path, so references to its elements must not outlive the call that made them. describeParameter
 * goes the other way, from a parameter to its paths.
 */
#include "Console/QuintrelPathUtils.h"

#include "Console/ConsolePath.h"
#include "Console/QuintrelConsole.h"
#include "Structure/Devices/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "ParameterCore/ParameterBase.h"

#include <typeinfo>

namespace XModel {

namespace {

// Casting to a reference makes a mismatch throw std::bad_cast, so callers need no null check.
template <class Element> Element& lastAs(const ConsolePath& path)
{
    return dynamic_cast<Element&>(path.last());
}

} // namespace

QuintrelPathUtils::QuintrelPathUtils(Device& device)
    : device_(&device), console_(std::make_unique<QuintrelConsole>(modelInterfaceOf(device), false)),
      path_(std::make_unique<ConsolePath>())
{
    console_->setQuote("");
}

QuintrelPathUtils::~QuintrelPathUtils() = default;

const ConsolePath& QuintrelPathUtils::resolve(const std::string& text)
{
    console_->resolvePath(text, *path_);
    return *path_;
}

ModelObject& QuintrelPathUtils::findObject(const std::string& text)
{
    const ConsolePath& path = resolve(text);
    const ObjectPathElement& element = lastAs<ObjectPathElement>(path);
    return device_->getObjectAt(element.getAddress(), kAdministratorAddress);
}

ParameterBase& QuintrelPathUtils::findParameter(const std::string& text)
{
    const ConsolePath& path = resolve(text);
    const ParameterPathElement& element = lastAs<ParameterPathElement>(path);
    return device_->getParameterAt(element.getAddress(), kAdministratorAddress);
}

void QuintrelPathUtils::getParameterAttributeText(const std::string& text, std::string& out)
{
    const ConsolePath& path = resolve(text);
    const ParameterAttribValuePathElement& element = lastAs<ParameterAttribValuePathElement>(path);
    // For a name the console does not accept, out keeps its old content and nothing is thrown.
    if (console_->isParameterAttributeName(element.getName()))
        console_->getParameterAttributeText(console_->getOwnDevice(), element.getAddress(), element.getName(), out);
}

void QuintrelPathUtils::describeParameter(ParameterBase& parameter, QuintrelParameterInfo& info)
{
    info.name = parameter.getName();
    info.definitionText.clear();
    parameter.describeClass(info.definitionText);
    info.type = static_cast<std::int32_t>(parameter.getType());
    auto* owner = dynamic_cast<ModelObject*>(parameter.getOwner());
    // Cleared first because info may be reused: an owner that is no ModelObject leaves all three
    // empty.
    info.objectName.clear();
    info.objectPath.clear();
    info.className.clear();
    if (owner != nullptr) {
        info.objectName = owner->getName();
        std::string objectPath;
        console_->appendObjectPath(*owner, objectPath);
        // Drops the trailing separator, so "/Mixer/" becomes "/Mixer"; pop_back on an empty string
        // would be undefined.
        if (!objectPath.empty())
            objectPath.pop_back();
        info.objectPath = std::move(objectPath);
        info.className = owner->getClassId();
    }
    info.path = info.objectPath.empty() ? info.name : info.objectPath + "/" + info.name;
}

int QuintrelPathUtils::getPathKind(const std::string& text) noexcept
{
    // Catches everything, since an exception leaving a noexcept function would end the program.
    try {
        const ConsolePath& path = resolve(text);
        const ConsolePathElement& last = path.last();
        if (dynamic_cast<const ParameterAttribValuePathElement*>(&last) != nullptr)
            return 3;
        if (dynamic_cast<const ParameterPathElement*>(&last) != nullptr)
            return 2;
        if (dynamic_cast<const ObjectPathElement*>(&last) != nullptr)
            return 1;
    } catch (...) {
    }
    return 0;
}

} // namespace XModel
