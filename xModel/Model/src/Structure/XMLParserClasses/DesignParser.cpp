/*
 * Reads a design's XML into a list of device records, each holding a tree of object instances with
 * their settings and wires. parseXml and parseFile both lead to parseDocument, which checks the
 * Design element and its version, then hands class elements to the class reader and device
 * elements to readDevice or readNamedDevice. Both of those fill the root through readRootInstance,
 * and from there readContent and readObjectInstance call each other down the tree. Records are
 * appended while reading, so after an exception the list passed in keeps what was added before it.
 */
#include "Structure/XMLParserClasses/DesignParser.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/StructureMember.h"
#include "Structure/XMLParserClasses/Parser.h"
#include "Values/AnyValue.h"
#include "Values/ModelTypeFactory.h"
#include "Values/ValueText.h"
#include "Xml/XmlElement.h"
#include "Structure/Classes/StructureDefaults.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

namespace XModel {

namespace {

bool isInstanceElement(const std::string& name)
{
    return name == "ObjectInstance" || name == "ProcessingObjectInstance";
}

bool isClassElement(const std::string& name)
{
    return name == "ProcessingObject" || name == "ObjectClass" || name == "VirtualDevice" ||
           name == "VirtualDeviceClass";
}

} // namespace

AnyValue parseValueOfType(unsigned type, const std::string& text)
{
    // The visitor is called with a tag that carries the C++ type for the type number; the second
    // function answers for a number without one, with an empty value.
    return visitValueType(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            T value{};
            parseValue(value, text);
            return AnyValue(value);
        },
        [] { return AnyValue(); });
}

namespace {

// The property children of an element into the map; a later one of a name
// replaces an earlier one.
void readProperties(const XmlElement& element, ValueMap& properties)
{
    forEachChildElement(element, [&](const XmlElement& child) {
        // Parameters, wires and nested instances sit among the same children; an element name that
        // is no property type is passed over.
        const std::optional<unsigned> type = CParser::propertyElementType(child.name());
        if (!type)
            return;
        const std::string name = child.attribute("Name");
        properties[name] = parseValueOfType(*type, child.text());
    });
}

// A 64-bit floating-point number from the start of the text; 0 when the
// text does not begin with one.
double leadingNumber(const std::string& text)
{
    // std::from_chars skips no white space and takes no leading plus sign, so both are stepped
    // over first.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0.0;
    // Reading stops at the first character that does not belong to the number, so "3.5dB" gives
    // 3.5. A number too large for a double reports an error and gives 0.
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return r.ec == std::errc() ? value : 0.0;
}

// A signed decimal integer at the start of the text after white space; 0
// without one. Digits beyond what 64 bits hold saturate, so that a bound
// checked afterwards still refuses them.
std::int64_t leadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The limit is tested before multiplying, so neither value * 10 nor the negation at the end
    // can overflow. Once the cap is reached, further digits leave it there.
    constexpr std::int64_t kSaturated = std::int64_t{1} << 62;
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value >= kSaturated / 10 ? kSaturated : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// R is bit 1 and W is bit 2 in both masks. Each letter needs its own sign: "+R-W" gives granted 1
// and revoked 2, while "+RW" grants R alone. Tokens are searched for anywhere in the text, so
// their order does not matter.
RightsEntry rightsFromText(const std::string& text)
{
    RightsEntry rights;
    if (text.size() < 2)
        return rights;
    const auto has = [&](const char* token) { return text.find(token) != std::string::npos; };
    rights.granted = (has("+R") ? 1u : 0u) | (has("+W") ? 2u : 0u);
    rights.revoked = (has("-R") ? 1u : 0u) | (has("-W") ? 2u : 0u);
    return rights;
}

// Gives the row and the element's name, then the value of each attribute whose name contains
// "Name", so ClassName counts as well as Name: an instance g1 of class Gain ends in "(Gain) (g1)".
std::string locationOf(const XmlElement& element)
{
    std::string text = "Line " + std::to_string(element.row()) + ": <" + element.name() + ">";
    element.forEachAttribute([&](const std::string& name, const std::string& value) {
        if (name.find("Name") != std::string::npos)
            text += " (" + value + ")";
    });
    return text;
}


} // namespace

// Expands a range in a port name. The brackets hold the first number and a count, not a last
// number: "ch[3,2]_L" gives "ch3_L" and "ch4_L".
std::vector<std::string> expandPortNames(const std::string& text, std::int64_t maxCount)
{
    // Each search starts from the previous find, so the three signs must appear in this order. A
    // text such as "in[2]" has no comma and comes back unchanged as one name.
    const std::size_t open = text.find('[');
    const std::size_t comma = open == std::string::npos ? std::string::npos : text.find(',', open);
    const std::size_t close = comma == std::string::npos ? std::string::npos : text.find(']', comma);
    if (close == std::string::npos)
        return {text};
    const std::string prefix = text.substr(0, open);
    const std::string suffix = text.substr(close + 1);
    const std::int64_t start = leadingInteger(text.substr(open + 1, comma - open - 1));
    const std::int64_t count = leadingInteger(text.substr(comma + 1, close - comma - 1));
    // A count that is no number reads as 0 and also ends here, with no names; readWire then adds
    // no wire.
    if (count <= 0)
        return {};
    // Checked before the reserve below, so a huge count in the text cannot ask for the memory.
    if (count > maxCount)
        throw XModelException("Port range of " + std::to_string(count) + " ports refused, at most " +
                              std::to_string(maxCount) + ": " + text);
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    // The last number, start + count - 1, must fit 32 bits as well. With a count of 2, a start of
    // 2147483647 is refused and 2147483646 is accepted.
    if (start < kLow || start > kHigh - (count - 1))
        throw XModelException("Port range outside the port numbers: " + text);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(start + i) + suffix);
    return names;
}

// The class reader may be null; a design is then read as long as it contains no class element.
CDesignParser::CDesignParser(LibContext& context, ClassElementReader* classReader)
    : context_(context), classReader_(classReader)
{
}

void CDesignParser::parseXml(const std::string& text, std::vector<DesignDeviceInstance>& devices)
{
    const XmlDocument document = parseModelText(text, "design's XML text");
    // Text has no file name, so the version message names no document.
    parseDocument(devices, document, "");
}

void CDesignParser::parseFile(const std::string& path, std::vector<DesignDeviceInstance>& devices)
{
    const XmlDocument document = parseModelText(readModelFile(path));
    parseDocument(devices, document, path);
}

void CDesignParser::parseDocument(std::vector<DesignDeviceInstance>& devices, const XmlDocument& document,
                                  const std::string& documentName)
{
    std::optional<XmlElement> design = document.root();
    // When the root is another element, the next sibling called Design is taken instead.
    if (design->name() != "Design")
        design = design->nextSibling("Design");
    if (!design)
        throw XmlException("Child element 'Design' does not exist");
    // Checked before any child is read, so a wrong version adds no device and reaches no class
    // reader.
    const std::uint32_t version = design->unsignedAttribute("Version");
    if (version != 1)
        throw XModelException("XML parser error in " + documentName +
                              ": Design xml version mismatch, provided: " + std::to_string(version) +
                              " expected: 1\n");
    if (!design->firstChild())
        throw XmlException("Element 'Design' has no child element");
    // Children are handled in document order, so a class element reaches the class reader before
    // the devices below it. Elements of other names are skipped.
    forEachChildElement(*design, [&](const XmlElement& child) {
        const std::string& name = child.name();
        if (isClassElement(name)) {
            if (classReader_ == nullptr)
                throw XModelException("Class element <" + name + "> in a design read without the class reader");
            classReader_->parseClassElement(child, documentName);
        } else if (name == "Device") {
            readDevice(devices, child);
        } else if (name == "QuintrelDevice") {
            readNamedDevice(devices, child);
        }
    });
}

void CDesignParser::readDevice(std::vector<DesignDeviceInstance>& devices, const XmlElement& element)
{
    // The reference stays valid while the device is read, because nothing below this call appends
    // to the device list.
    DesignDeviceInstance& record = devices.emplace_back();
    record.deviceName = element.attribute("Name");
    record.create = true;
    // Each VirtualDeviceInstance replaces the root as a whole, so of several the last one counts.
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() == "VirtualDeviceInstance")
            readRootInstance(record.rootInstance, child, true);
    });
}

// The element is device and root instance in one: its Name serves both, and without a ClassName
// the root gets the class QuintrelRoot.
void CDesignParser::readNamedDevice(std::vector<DesignDeviceInstance>& devices, const XmlElement& element)
{
    DesignDeviceInstance& record = devices.emplace_back();
    record.deviceName = element.attribute("Name");
    record.create = true;
    readRootInstance(record.rootInstance, element, false);
}

void CDesignParser::readRootInstance(ConfigObjectInstance& target, const XmlElement& element, bool classRequired)
{
    const std::string className =
        classRequired ? element.attribute("ClassName") : element.attributeOr("ClassName", "QuintrelRoot");
    const std::string name = element.attribute("Name");
    ModelObjectSettings settings = readSettings(element);
    // The property children once more, read as those of a class member are,
    // through a scratch definition; what the settings hold keeps its value.
    ModelObjectStructure scratch(&context_);
    CParser().parseProperties(element, scratch.members());
    ValueMap properties;
    scratch.members().copyProperties(properties);
    settings.addProperties(properties);
    // The assignment replaces the whole target, so it has to come before readContent, which adds
    // the location, user rights, children and wires to it.
    target = ConfigObjectInstance(className, name, std::move(settings));
    readContent(target, element);
}

void CDesignParser::readObjectInstance(ConfigObjectInstance& parent, const XmlElement& element)
{
    std::string className = element.attributeOr("ClassName", "");
    // An instance without a class gets one of its own: a new name is made, a description is
    // created under it and registered, and the instance then refers to that name like any other.
    if (className.empty()) {
        ClassRegistry& registry = classRegistryOf(context_);
        className = registry.makeClassName();
        const std::unique_ptr<ModelObjectStructure> description = registry.createClassDescription(className);
        description->setClassName(className);
        registry.registerClass(className, *description);
    }
    const std::string name = element.attribute("Name");
    const std::string alias = element.attributeOr("Alias", "");
    // Nested reads append to this instance's own children and not to the parent's, so the
    // reference holds until readContent returns.
    ConfigObjectInstance& instance = parent.children.emplace_back(className, name, readSettings(element));
    // Set after readSettings, so the alias replaces a ".name" property given among the element's
    // children.
    if (!alias.empty())
        instance.settings.setProperty(".name", AnyValue(MString(alias)));
    readContent(instance, element);
}

// Goes over the children once for each kind of setting, so the kinds are applied in a fixed order
// whatever their order in the document: a Param, for example, comes after a DeviceAbstraction of
// the same name.
ModelObjectSettings CDesignParser::readSettings(const XmlElement& element)
{
    ModelObjectSettings settings;
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() != "ParameterValue" && child.name() != "PValue")
            return;
        const std::string name = child.attribute("Name");
        const std::string format = child.attributeOr("Format", "string");
        // A Value attribute takes precedence over the element's text, even when the attribute is
        // empty.
        const std::string value = child.hasAttribute("Value") ? child.attribute("Value") : child.text();
        // An empty value is not stored, but the bounds below still are, so a parameter can have a
        // Min or Max without a value.
        if (!value.empty()) {
            // These two formats are stored as a double and the others as text; the format name is
            // kept beside the value in both cases.
            if (format == "norm" || format == "number")
                settings.setParameterValue(name, AnyValue(leadingNumber(value)), format);
            else
                settings.setParameterValue(name, AnyValue(MString(value)), format);
        }
        for (const char* bound : {"Min", "Max"})
            if (child.hasAttribute(bound))
                settings.setParameterField(name, bound, AnyValue(MString(child.attribute(bound))));
    });
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() == "AttributeValue")
            settings.setAttributeValue(child.attribute("Name"), AnyValue(MString(child.text())));
    });
    ValueMap properties;
    // Collected in a map first, so each name is set once, with the last value given for it.
    readProperties(element, properties);
    for (const auto& [name, value] : properties)
        settings.setProperty(name, value);
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() != "DeviceAbstraction")
            return;
        const std::string name = child.attribute("Name");
        if (child.hasAttribute("ID"))
            child.unsignedAttribute("ID");
        ValueMap map;
        readProperties(child, map);
        settings.setDASettings(name, map);
    });
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() != "Param")
            return;
        const std::string name = child.attribute("Name");
        const std::string path = child.text();
        if (path.empty())
            throw XmlException("Element 'Param' has no text");
        // A Param is short for a device abstraction whose one setting is "path", which is why an
        // empty text is refused above.
        settings.setDASettings(name, ValueMap{{"path", AnyValue(MString(path))}});
    });
    return settings;
}

void CDesignParser::readContent(ConfigObjectInstance& instance, const XmlElement& element)
{
    instance.locationText = locationOf(element);
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() == "User")
            instance.settings.setUserRights(child.attribute("Name"), rightsFromText(child.text()));
    });
    // Wires and instances share one pass. readWire stores names without looking up the children,
    // so a wire may stand before the instances it connects.
    forEachChildElement(element, [&](const XmlElement& child) {
        if (isInstanceElement(child.name()))
            readObjectInstance(instance, child);
        else if (child.name() == "Wire")
            readWire(instance, child);
    });
}

void CDesignParser::readWire(ConfigObjectInstance& instance, const XmlElement& element)
{
    // An empty end names the enclosing object, as an absent one does.
    const std::string source = element.attributeOr("Src", "");
    const std::string destination = element.attributeOr("Dest", "");
    const std::vector<std::string> sources = expandPortNames(element.attribute("SrcPort"), kMaxPortRange);
    const std::vector<std::string> destinations = expandPortNames(element.attribute("DestPort"), kMaxPortRange);
    const auto add = [&](const std::string& from, const std::string& to) {
        // The direction flips at the enclosing object: a wire starts at a child's output, but with
        // an empty Src at the object's own input. In the same way it ends at a child's input or,
        // with an empty Dest, at the object's own output.
        instance.wires.emplace_back(WireEnd(source, from, 0, source.empty()),
                                    WireEnd(destination, to, 0, !destination.empty()));
    };
    // A single source port feeds every destination: "out" to "in[1,3]" makes three wires.
    if (sources.size() == 1) {
        for (const std::string& to : destinations)
            add(sources.front(), to);
        return;
    }
    // Otherwise ports are joined pair by pair and the shorter list ends it: three sources and two
    // destinations make two wires.
    for (std::size_t i = 0; i < sources.size() && i < destinations.size(); ++i)
        add(sources[i], destinations[i]);
}

} // namespace XModel
