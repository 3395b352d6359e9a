/*
 * Gives signal naming its access to ports, their attached parameters and their properties. Lookups
 * by index go through portAt, which answers null beyond the ports, and the readers built on it
 * turn that into false, null or empty text. Pattern expansion builds on these readers, adding the
 * object's and port's names to the incoming name.
 */
#include "processing/SignalNamingPorts.h"

#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Wiring/ModelObjectPort.h"
#include "ParameterCore/ParameterBase.h"
#include "processing/SignalNamePatterns.h"

#include <cmath>
#include <limits>
#include <vector>

namespace XModel::signalnaming {

namespace {

const ControlLawStringFormat kLawFormat(6, ControlLawStringFormat::UseLawFormat);
const StringFormat kPropertyFormat{0, 6, StringFormat::StripZeros};

} // namespace

// The result points into the object's own list of ports, so it should not be kept across a change
// to that list.
const ModelObjectPort* portAt(const ModelObject& object, bool input, std::int32_t index)
{
    const auto& ports = input ? object.getPorts() : object.getOutputPorts();
    if (index < 0 || static_cast<std::size_t>(index) >= ports.size())
        return nullptr;
    return &ports[static_cast<std::size_t>(index)];
}

ParameterBase* nameAt(ModelObject& object, bool input, std::int32_t index)
{
    const ModelObjectPort* port = portAt(object, input, index);
    return port != nullptr ? portParameter(object, *port, kNameKey) : nullptr;
}

bool isNamingPort(const ModelObjectPort& port)
{
    return (port.types & (ModelObjectPort::kAudio | ModelObjectPort::kSignalName)) != 0;
}

ParameterBase* portParameter(ModelObject& object, const ModelObjectPort& port, std::string_view key)
{
    // Read as the administrator, who may read every parameter: straight
    // from the object's table, without a check per entry.
    const std::vector<ParameterBase*>& parameters = object.getParameters();
    for (const ModelObjectPort::AttachedParameter& entry : port.getParameters()) {
        // An index beyond the table is treated like an empty entry: it is skipped and the search
        // goes on. The first match in the port's own order wins.
        ParameterBase* parameter = entry.index < parameters.size() ? parameters[entry.index] : nullptr;
        if (parameter != nullptr && (entry.name == key || parameter->getClassName() == key))
            return parameter;
    }
    return nullptr;
}

std::string textOf(ParameterBase& parameter)
{
    return parameter.toString(kAdministratorAddress, kLawFormat, {});
}

std::int32_t positionOf(ParameterBase& parameter)
{
    // Truncation turns 2.9 into 2 and -0.5 into 0. NaN and values beyond the 32-bit range are
    // dealt with before the cast, because converting them to an integer is undefined.
    const double x = std::trunc(parameter.getNumber(kAdministratorAddress, {}));
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

bool isNonZero(ParameterBase& parameter)
{
    // NaN compares unequal to everything, so it counts as non-zero; -0.0 equals 0.0 and does not.
    return !(parameter.getNumber(kAdministratorAddress, {}) == 0.0);
}

// The cast is not checked at run time, so a parameter whose owner is not a ModelObject must not be
// passed.
ModelObject* ownerOf(const ParameterBase& parameter)
{
    // Every naming parameter was found on a model object's port.
    return static_cast<ModelObject*>(parameter.getOwner());
}

// The key must have been made from a ParameterBase pointer, since a cast from void* cannot adjust
// an address taken as another type.
ParameterBase* mutableParameter(const void* key) { return static_cast<ParameterBase*>(const_cast<void*>(key)); }

bool readText(const ModelObject& object, bool input, std::int32_t index, const std::string& property, std::string& out)
{
    const ModelObjectPort* port = portAt(object, input, index);
    if (port == nullptr)
        return false;
    // Most ports lack most properties: those are answered without making
    // a value.
    if (!port->hasProperty(property)) {
        out.clear();
        return false;
    }
    // A property that is present but empty gives the same result as an absent one: empty text and
    // false.
    out = port->getProperty(property, AnyValue(MString())).toString(kPropertyFormat);
    return !out.empty();
}

// Only presence counts. The value is not read, so a property set to 0 or to empty text is still a
// set flag.
bool readFlag(const ModelObject& object, bool input, std::int32_t index, const std::string& property)
{
    const ModelObjectPort* port = portAt(object, input, index);
    return port != nullptr && port->hasProperty(property);
}

std::string portNameOf(const ModelObject& object, bool input, std::int32_t index)
{
    const ModelObjectPort* port = portAt(object, input, index);
    if (port == nullptr)
        return {};
    // The result of readText can be ignored: the port exists here, so a missing override simply
    // leaves the text empty for portNameFor.
    std::string override;
    readText(object, input, index, kPortNameOverride, override);
    return portNameFor(override, port->name);
}

std::string composeInputPattern(const ModelObject& object, std::int32_t input, const std::string& property,
                                const std::string& incoming)
{
    std::string pattern;
    // An index beyond the ports, an absent pattern and an empty one all pass the incoming name
    // through unchanged.
    if (!readText(object, true, input, property, pattern))
        return incoming;
    return expandPattern(pattern, object, true, input, incoming);
}

std::string expandPattern(const std::string& pattern, const ModelObject& object, bool input, std::int32_t index,
                          const std::string& incoming)
{
    // The object's and the port's names are looked up only when the
    // pattern asks for them; most patterns are "$" and some text.
    if (pattern.find_first_of("#~") == std::string::npos)
        return expandNamePattern(pattern, {}, {}, incoming);
    // Reached when the pattern contains "#" or "~"; either one causes both names to be looked up.
    return expandNamePattern(pattern, object.getName(), portNameOf(object, input, index), incoming);
}

} // namespace XModel::signalnaming
