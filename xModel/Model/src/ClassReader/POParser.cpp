/*
 * Turns the XML of a class into a registered class structure. parseXml and parseFile hand the
 * document to parseDocument, which picks the class element and checks its version;
 * parseClassElement then builds a fresh structure, lets parseElements fill it by element name and
 * registers it last, so an exception on the way leaves a registered class of that name as it was.
 * Groups, ports and nested classes lead back into parseElements, which makes the reading
 * recursive. currentClass_ holds the class being read for error messages, and merge_ decides
 * whether a registered class is extended or replaced.
 */
#include "ClassReader/POParser.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Laws/ControlLawRegistry.h"
#include "Log/Log.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Structure/Definitions/ModelObjectDefinitionImport.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Definitions/VariableDefinitions.h"
#include "Values/ModelTypeFactory.h"
#include "Values/ValueText.h"
#include "Xml/XmlElement.h"
#include "Structure/Classes/StructureDefaults.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

namespace XModel {

namespace {

constexpr const char* kAttributeSource = "xModel/Model/src/Structure/XMLParserClasses/AttributeParser";
constexpr const char* kPOParserSource = "xModel/Model/src/Structure/XMLParserClasses/POParser";

bool isClassElementName(const std::string& name)
{
    return name == "ProcessingObject" || name == "ObjectClass" || name == "ProcessingObjectInstance" ||
           name == "ObjectInstance" || name == "VirtualDevice" || name == "VirtualDeviceClass";
}

// Turns a port type into a bit mask. Each named type has one bit of its own, so "Any", with all 32
// bits set, overlaps every one of them, and an empty type gives 0, which overlaps none. An unknown
// type is refused here, so a misspelt one cannot pass for a port without a type.
std::uint32_t portMask(const std::string& type)
{
    if (type.empty())
        return 0;
    if (type == "Audio")
        return 1;
    if (type == "Logic")
        return 2;
    if (type == "Signal Name")
        return 4;
    if (type == "Response")
        return 8;
    if (type == "Any")
        return 0xFFFFFFFFu;
    throw XModelException("Unknown port type: " + type);
}

std::uint16_t idOf(const XmlElement& element)
{
    std::uint16_t id = 0xFFFF;
    element.readUint16("ID", id);
    return id;
}

// Makes a missing attribute look the same as an empty one. The callers rely on this when they test
// the text with empty() to leave a condition, an alias or a script unset.
std::string textOr(const XmlElement& element, const std::string& name)
{
    return element.attributeOr(name, "");
}

// The element's text, which must be there.
std::string requiredText(const XmlElement& element)
{
    const std::string text = element.text();
    if (text.empty())
        throw XmlException("Element '" + element.name() + "' has no text");
    return text;
}

// Any of the three spellings counts as a declared default. parseParameter needs the distinction: a
// declared default outside the range is refused, an undeclared one is moved into it.
bool declaresDefault(const XmlElement& element)
{
    return element.hasAttribute("DefaultUnits") || element.hasAttribute("DefaultString") ||
           element.hasAttribute("Default");
}

// A number attribute's text read whole as a value of the type: an integer
// type's decimal digits with a sign for the signed ones, a floating-point
// type's finite decimal number, nothing before or after. Other types are
// read as the design reader reads them.
AnyValue wholeValueOfType(unsigned type, const std::string& text, const std::string& member, const char* attribute)
{
    // visitValueType hands over a tag for the type, so the check is compiled for the very type the
    // value will have. Types that are not arithmetic, bool, and type numbers without a tag pass as
    // whole and are left to parseValueOfType.
    const bool whole = visitValueType(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_same_v<T, bool> || !std::is_arithmetic_v<T>) {
                return true;
            } else {
                const char* first = text.data();
                const char* last = text.data() + text.size();
                if (first == last || *first == '+')
                    return false;
                if constexpr (std::is_integral_v<T>) {
                    T value{};
                    // from_chars takes no blanks, no minus for an unsigned type and no value
                    // beyond the type's range. It stops at the first character that does not fit,
                    // so "12a" ends before the a, end differs from last and the text is refused.
                    const auto [end, error] = std::from_chars(first, last, value);
                    return error == std::errc() && end == last;
                } else {
                    double value = 0;
                    const std::int32_t used = parseDouble(value, text);
                    // parseDouble reports how many characters it used, which has to be all of
                    // them. The x rules out hexadecimal notation and the n both "nan" and "inf";
                    // isfinite turns away a value that came out infinite.
                    return used == static_cast<std::int32_t>(text.size()) && text.front() != ' ' &&
                           text.find_first_of("xXnN") == std::string::npos && std::isfinite(value);
                }
            }
        },
        [] { return true; });
    if (!whole)
        throw XModelException(member + attribute + " \"" + text + "\" is no number of its type");
    return parseValueOfType(type, text);
}

// A range whose ends are the wrong way round, or a declared default outside
// it, would let a set be clamped to a value the class never meant: refused
// when the class is read, naming the class, the member and the values.
void checkRange(const std::string& className, const char* kind, const std::string& name, const AnyValue& min,
                const AnyValue& max, const AnyValue* declaredDefault)
{
    if (!min.isNumeric() || !max.isNumeric())
        return;
    const std::string member = "Class \"" + className + "\" " + kind + " \"" + name + "\": ";
    // Equal ends are allowed and make a range of one value. The default may lie on either end:
    // with Min -40 and Max 0, a default of -40 or 0 passes and 3 is refused.
    if (max < min)
        throw XModelException(member + "Min " + min.toString() + " is greater than Max " + max.toString());
    if (declaredDefault != nullptr && declaredDefault->isNumeric() && (*declaredDefault < min || max < *declaredDefault))
        throw XModelException(member + "Default " + declaredDefault->toString() + " lies outside Min " +
                              min.toString() + " to Max " + max.toString());
}

// The value, or the nearer end of [min, max] when it lies outside.
AnyValue clampedInto(const AnyValue& value, const AnyValue& min, const AnyValue& max)
{
    // Needs min not to be greater than max, which checkRange has made sure of for numbers by the
    // time parseParameter calls this. With -40 to 0, a value of -100 becomes -40 and 5 becomes 0.
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

template <class T, class M> T& addTo(StructureMember& parent, std::unique_ptr<M> member)
{
    T& added = *member;
    parent.addMember(std::move(member));
    return added;
}

std::unique_ptr<StructureMember> enumOf(const XmlElement& element, LibContext* context)
{
    const std::string script = textOr(element, "Script");
    auto definition = script.empty() ? std::make_unique<EnumDefinition>(context, requiredText(element), false)
                                     : std::make_unique<EnumDefinition>(context, script, true);
    if (const std::string condition = textOr(element, "Condition"); !condition.empty())
        definition->setCondition(condition);
    return definition;
}

// The kind and name of a member that a build makes under its name, or
// nothing: parameters, attributes, device abstractions, member objects and
// ports.
std::optional<std::pair<const char*, std::string>> namedMember(const StructureMember& member)
{
    if (const auto* p = dynamic_cast<const ParameterDefinitionBase*>(&member))
        return std::pair{"parameter", p->name};
    if (const auto* a = dynamic_cast<const AttributeDefinitionBase*>(&member))
        return std::pair{"attribute", a->name};
    if (const auto* d = dynamic_cast<const DeviceAbstractionDefinition*>(&member))
        return std::pair{"device abstraction", d->getName()};
    // One cast covers both kinds of member object, since ModelObjectDefinitionImport derives from
    // ModelObjectDefinition.
    if (const auto* o = dynamic_cast<const ModelObjectDefinition*>(&member))
        return std::pair{"member object", o->getNameTemplate()};
    if (const auto* i = dynamic_cast<const InputDefinition*>(&member))
        return std::pair{"input", i->getName()};
    if (const auto* o = dynamic_cast<const OutputDefinition*>(&member))
        return std::pair{"output", o->getName()};
    // Groups, bindings and variables end up here, so what lies inside a PerChannel or an If is not
    // compared either.
    return std::nullopt;
}

// A merge adds members after the registered ones; one that a build would
// make a second time under its name (neither of the two under a condition)
// is refused here, with the class left as it was, rather than at every
// activation of the class.
void refuseRepeatedMembers(const std::string& className, const StructureMember& members, std::size_t registered)
{
    // Zero means that nothing was merged in, or that the registered class had no members: no new
    // member can repeat one then.
    if (registered == 0)
        return;
    // The kind is part of the key, so an input X and an output X do not collide. Members under a
    // condition are not entered, because a build may leave them out.
    std::set<std::pair<std::string, std::string>> held;
    for (std::size_t i = 0; i < registered; ++i)
        if (const auto named = namedMember(members.member(i)); named && members.member(i).getCondition().empty())
            held.emplace(named->first, named->second);
    // The index registered is the border: members before it were copied from the registry, those
    // from it on were added afterwards. With one registered Gain and a second one read,
    // memberCount is 2 and the member at 1 is found in held. New members are compared with the
    // registered ones, not with each other.
    for (std::size_t i = registered; i < members.memberCount(); ++i) {
        const auto named = namedMember(members.member(i));
        if (named && members.member(i).getCondition().empty() && held.contains({named->first, named->second}))
            throw XModelException("Merge of class \"" + className + "\" refused: its " + named->first + " \"" +
                                  named->second + "\" is in the class already");
    }
}

} // namespace

CPOParser::CPOParser(LibContext* context) : CParameterParser(context) {}

void CPOParser::parseXml(CPOClassInfo& info, const std::string& text)
{
    const XmlDocument document = parseModelText(text, "class's XML text");
    parseDocument(info, document, "");
}

void CPOParser::parseFile(CPOClassInfo& info, const std::string& path)
{
    const XmlDocument document = parseModelText(readModelFile(path));
    parseDocument(info, document, path);
}

void CPOParser::parseFile(const std::string& path)
{
    CPOClassInfo info;
    parseFile(info, path);
}

void CPOParser::parseDocument(CPOClassInfo& info, const XmlDocument& document, const std::string&)
{
    const XmlElement root = document.root();
    std::optional<XmlElement> element;
    // The search goes by name first, not by position: a ProcessingObject, be it the root or a
    // sibling after it, is taken before any ObjectClass, even if the root itself is an
    // ObjectClass. One element is read, the others are left.
    for (const char* name : {"ProcessingObject", "ObjectClass"}) {
        element = root.name() == name ? std::optional<XmlElement>(root) : root.nextSibling(name);
        if (element)
            break;
    }
    if (!element)
        throw XModelException("Unable to find XML element ProcessingObject or ObjectClass\n");
    // Checked for the top element alone; classes nested in it come in through parseElements and
    // need no version of their own.
    const std::uint32_t version = element->unsignedAttribute("Version");
    if (version != 1)
        throw XModelException("PO xml version mismatch, provided: " + std::to_string(version) + " expected: 1\n");
    info.className = element->attribute("ClassName");
    parseClassElement(info, *element, nullptr);
}

void CPOParser::parseClassElement(const XmlElement& element, const std::string&)
{
    CPOClassInfo info;
    parseClassElement(info, element, nullptr);
}

// Builds a class from its element and registers it under its name. The new structure stays apart
// from the registry until it is complete, so an exception from a member leaves a registered class
// of that name untouched. Nested and inline classes go through here as well and are registered
// when their own element is finished, which is before the class around them. The argument
// enclosing is handed to importVariables and is null except for a nested ObjectClass.
void CPOParser::parseClassElement(CPOClassInfo& info, const XmlElement& element, const StructureMember* enclosing)
{
    if (!isClassElementName(element.name()))
        throw XModelException("Unknown object type: " + element.name());
    LibContext* context = getLibContext();
    ClassRegistry& registry = classRegistryOf(*context);
    info.className = textOr(element, "ClassName");
    const std::string imports = textOr(element, "Imports");
    // DeclareClassName wins over ClassName. An element with neither gets a name made by the
    // registry, which is how an inline member object without a class name becomes a class.
    if (const std::string declared = textOr(element, "DeclareClassName"); !declared.empty())
        info.className = declared;
    if (info.className.empty())
        info.className = registry.makeClassName();
    if (auto script = element.firstChild("OnSvChangeScript"))
        info.onChangeScript = requiredText(*script);

    // Parameters and attributes put currentClass_ in their messages. A nested class changes it
    // while it is read, so the old name is copied first and put back by the destructor of Restore,
    // on a normal return as well as on an exception. Without that, members after a nested class
    // would be reported under the wrong class.
    const std::string enclosingClass = currentClass_;
    currentClass_ = info.className;
    struct Restore {
        std::string& field;
        std::string value;
        ~Restore() { field = value; }
    } restore{currentClass_, enclosingClass};
    std::unique_ptr<ModelObjectStructure> fresh = registry.createClassDescription(info.className);
    fresh->setClassName(info.className);
    std::size_t registered = 0;
    if (merge_ && registry.hasClass(info.className)) {
        // The registered members first, then the new ones: the registered
        // class itself is left as it is until the whole element was read.
        MemoryStream copy;
        registry.getClass(info.className)->write(copy);
        fresh->read(copy);
        // Counted before anything is added, as refuseRepeatedMembers needs the number of members
        // that came from the registry.
        registered = fresh->members().memberCount();
    }
    if (!imports.empty())
        fresh->importVariables(enclosing, imports);
    parseElements(element, fresh->members());
    // This has to come before registerClass, since throwing here is what keeps the registered
    // class unchanged.
    refuseRepeatedMembers(info.className, fresh->members(), registered);
    fresh->assignOrdinals();
    // Without merging, a second definition is logged and then takes the place of the first; with
    // merging the two were combined above and there is no duplicate to report.
    if (!merge_ && registry.hasClass(info.className))
        Log::globalMessage(Log::Warning, "xModel XML Parser").stream()
            << "Duplicate object definition: " << info.className << "\n - previously: "
            << registry.getClass(info.className)->members().getOrigin()
            << "\n - currently: " << fresh->members().getOrigin() << "\n[ " << kPOParserSource << ":181 ] ";
    registry.registerClass(info.className, *fresh);
    // Cleared first because a caller may reuse one info for several classes. After a merge the
    // properties are those of the merged structure, not of the element alone.
    info.properties.clear();
    fresh->members().copyProperties(info.properties);
}

// Sends each child element to the method for its name, in the order of the text. Groups and ports
// call it again with themselves as the definition, so members nest as the elements do, and each
// such call starts with an empty map of abstraction names: a name is compared among the children
// of one element, not across groups.
void CPOParser::parseElements(const XmlElement& element, StructureMember& definition)
{
    // The lines of the device abstractions without a condition, by name:
    // two of one name are one node of the design, which the compile would
    // refuse only when it lays out the graph.
    std::map<std::string, int> abstractionLines;
    forEachChildElement(element, [&](const XmlElement& child) {
        const std::string& name = child.name();
        if (name == "DeviceAbstraction" && !child.hasAttribute("Condition")) {
            // On a repeated name emplace leaves the first entry in place, so at still holds the
            // line of the earlier abstraction for the message.
            const auto [at, added] = abstractionLines.emplace(child.attributeOr("Name", ""), child.row());
            if (!added)
                throw XModelException("Two device abstractions are named \"" + at->first + "\", on lines " +
                                      std::to_string(at->second) + " and " + std::to_string(child.row()) +
                                      ": each needs a name of its own");
        }
        if (name == "Input" || name == "Output") {
            parsePort(child, definition);
        } else if (name == "PerChannel" || name == "PerBand" || name == "PerSlot" || name == "Loop" ||
                   name == "Layout" || name == "If") {
            parseMemberGroup(child, definition);
        } else if (name == "ProcessingObjectInstance" || name == "ObjectInstance") {
            parseMemberObject(child, definition);
        } else if (name == "ProcessingObject" || name == "ObjectClass") {
            CPOClassInfo nested;
            // The name decides about the enclosing structure: an ObjectClass gets it for its
            // Imports, a ProcessingObject gets null. Neither is added to definition here; both end
            // up in the registry.
            parseClassElement(nested, child, name == "ObjectClass" ? &definition : nullptr);
        } else if (name == "DeviceAbstraction") {
            parseDeviceAbstraction(child, definition);
        } else if (name == "Binding") {
            // The empty name makes parseBinding read the parameter from the element; a binding
            // inside a parameter is given that parameter's name instead.
            parseBinding(child, definition, "");
        } else if (name == "Parameter" || name == "Event") {
            parseParameter(child, definition);
        } else if (name == "FromInput" || name == "ToOutput" || name == "FromDA" || name == "LayoutDA" ||
                   name == "ToDA" || name == "Push" || name == "Pop") {
            parseLayoutSection(child, definition);
        } else if (name == "ParameterValue") {
            parseDAParameterValue(child, definition, "");
        } else if (name == "Attribute") {
            parseAttribute(child, TypeLong, definition);
        } else if (name == "SetVariable") {
            parseVariable(child, definition);
        } else if (name == "DAConstraint") {
            definition.addMember(std::make_unique<DAConstraintDefinition>(getLibContext(), child.attribute("Name"),
                                                                          child.attribute("NumberScript"),
                                                                          child.attribute("ConstraintScript")));
        } else if (name == "AllocateDeviceIO") {
            auto io = std::make_unique<AllocateDeviceIODefinition>(getLibContext(), child.attribute("Name"),
                                                                   child.attribute("Variable"));
            if (const std::string condition = textOr(child, "Condition"); !condition.empty())
                io->setCondition(condition);
            definition.addMember(std::move(io));
        } else {
            // What is left may be a property or a typed attribute. The latter is named by its
            // type's name followed by Attribute, and the loop tries the 15 type numbers 0 to 14. A
            // name that matches none of them adds no attribute and raises no error in this loop.
            parsePropertyElement(child, definition);
            for (unsigned t = 0; t <= 14; ++t)
                if (name == std::string(ModelTypeFactoryBase::getTypeName(t)) + "Attribute") {
                    parseAttribute(child, t, definition);
                    break;
                }
        }
    });
}

void CPOParser::parsePort(const XmlElement& element, StructureMember& parent)
{
    const std::string name = element.attribute("Name");
    const std::uint32_t mask = portMask(element.attribute("Type"));
    const std::string condition = textOr(element, "Condition");
    std::unique_ptr<NamedPortMember> port;
    if (element.name() == "Input")
        port = std::make_unique<InputDefinition>(getLibContext(), name, mask);
    else
        port = std::make_unique<OutputDefinition>(getLibContext(), name, mask);
    if (!condition.empty())
        port->setCondition(condition);
    // The children, properties among them, are read once.
    parseElements(element, *port);
    parent.addMember(std::move(port));
}

void CPOParser::parseMemberGroup(const XmlElement& element, StructureMember& parent)
{
    const std::string& name = element.name();
    LibContext* context = getLibContext();
    std::unique_ptr<StructureMember> group;
    if (name == "Layout") {
        const std::string type = element.attribute("Type");
        std::int32_t layoutType = 0;
        if (type == "Single Path")
            layoutType = 0;
        else if (type == "Multi Path")
            layoutType = 1;
        else if (type == "Auto")
            layoutType = 2;
        else
            throw XModelException("Unknown layout type: " + type);
        group = std::make_unique<LayoutDefinition>(context, layoutType);
    } else if (name == "If") {
        group = std::make_unique<IfDefinition>(context);
    } else {
        static const char* const kinds[] = {"PerChannel", "PerBand", "PerSlot", "Loop"};
        static const char* const indexNames[] = {"Channel", "Band", "Slot", "Loop"};
        static const char* const countNames[] = {"NumChans", "NumBands", "NumSlots", ""};
        std::uint32_t kind = 0;
        // Ends without a bound because parseElements sends only Layout, If and the four names in
        // kinds here, and the first two are handled above. The three tables run in parallel, so a
        // new group name needs an entry in each of them.
        while (name != kinds[kind])
            ++kind;
        // A PerBand without Name and NumberScript takes Band as its index variable and NumBands as
        // its count script. A Loop has no default count: its script stays empty.
        std::string indexVariable = textOr(element, "Name");
        if (indexVariable.empty())
            indexVariable = indexNames[kind];
        std::string countScript = textOr(element, "NumberScript");
        if (countScript.empty())
            countScript = countNames[kind];
        const std::string enumScript = textOr(element, "EnumScript");
        const auto number = [&](const char* attribute, std::uint32_t fallback) {
            return element.hasAttribute(attribute) ? element.unsignedAttribute(attribute) : fallback;
        };
        // The start is 0 unless given. Ids default to a step of 1 and indexes to a step of 0:
        // ParameterIDStart 10 alone gives the pair 10 and 1, IndexStartX 10 alone gives 10 and 0.
        const auto sequence = [&](const char* start, const char* step, std::uint32_t stepDefault) {
            return StartDelta(static_cast<std::int32_t>(number(start, 0)),
                              static_cast<std::int32_t>(number(step, stepDefault)));
        };
        const StartDelta parameterIds = sequence("ParameterIDStart", "ParameterIDStep", 1);
        const StartDelta daIds = sequence("DAIDStart", "DAIDStep", 1);
        const StartDelta indexX = sequence("IndexStartX", "IndexStepX", 0);
        const StartDelta indexY = sequence("IndexStartY", "IndexStepY", 0);
        auto made = std::make_unique<MemberGroup>(context, kind, number("ID", 0), indexVariable, countScript,
                                                  enumScript, parameterIds, daIds, indexX, indexY);
        // These four are set only when their attribute is there, so that the group's own defaults
        // stand otherwise.
        if (element.hasAttribute("Space"))
            made->setSpace(element.attribute("Space"));
        if (element.hasAttribute("StartNumber"))
            made->setStartNumber(static_cast<std::int32_t>(element.unsignedAttribute("StartNumber")));
        if (element.hasAttribute("Delimiter"))
            made->setDelimiter(element.attribute("Delimiter"));
        if (element.hasAttribute("Enums"))
            made->setEnums(element.attribute("Enums"));
        group = std::move(made);
    }
    if (const std::string condition = textOr(element, "Condition"); !condition.empty())
        group->setCondition(condition);
    // The reference is taken before the move, since group is empty afterwards; the object itself
    // stays where it is, now owned by the parent. Unlike a port, a group is in its parent before
    // its children are read.
    StructureMember& added = *group;
    parent.addMember(std::move(group));
    parseElements(element, added);
}

void CPOParser::parseLayoutSection(const XmlElement& element, StructureMember& parent)
{
    const std::string& kind = element.name();
    LibContext* context = getLibContext();
    // Push and Pop read nothing, not even a condition.
    if (kind == "Push") {
        parent.addMember(std::make_unique<LayoutPushDefinition>(context));
        return;
    }
    if (kind == "Pop") {
        parent.addMember(std::make_unique<LayoutPopDefinition>(context));
        return;
    }
    // The fields serve FromDA, ToDA and LayoutDA; FromInput and ToOutput use nothing of them but
    // the name.
    DAWireEndDefinition::Fields fields;
    fields.name = element.attribute("Name");
    fields.inPort = textOr(element, "InPort");
    fields.outPort = textOr(element, "OutPort");
    if (element.hasAttribute("InPortOffset"))
        fields.inPortOffset = element.unsignedAttribute("InPortOffset");
    if (element.hasAttribute("OutPortOffset"))
        fields.outPortOffset = element.unsignedAttribute("OutPortOffset");
    fields.xScript = textOr(element, "XScript");
    fields.yScript = textOr(element, "YScript");
    std::unique_ptr<StructureMember> end;
    if (kind == "FromInput" || kind == "ToOutput") {
        const std::uint32_t mask = portMask(element.attribute("Type"));
        if (kind == "FromInput")
            end = std::make_unique<FromInputDefinition>(context, fields.name, mask);
        else
            end = std::make_unique<ToOutputDefinition>(context, fields.name, mask);
    } else if (kind == "FromDA") {
        // Only the fields the kind has: a stray in port does not linger.
        fields.inPort.clear();
        fields.inPortOffset = 0;
        end = std::make_unique<FromDADefinition>(context, std::move(fields));
    } else if (kind == "ToDA") {
        // The mirror of FromDA: this end keeps its in port and drops the out port. LayoutDA below
        // keeps both.
        fields.outPort.clear();
        fields.outPortOffset = 0;
        end = std::make_unique<ToDADefinition>(context, std::move(fields));
    } else {
        end = std::make_unique<LayoutDADefinition>(context, std::move(fields));
    }
    if (const std::string condition = textOr(element, "Condition"); !condition.empty())
        end->setCondition(condition);
    parent.addMember(std::move(end));
}

void CPOParser::parseMemberObject(const XmlElement& element, StructureMember& parent)
{
    const std::string name = textOr(element, "Name");
    const std::string alias = textOr(element, "Alias");
    const std::string condition = textOr(element, "Condition");
    std::unique_ptr<ModelObjectDefinition> member;
    ConfigObjectInstance* presets = nullptr;
    // The element is an inline class unless it names an existing one without declaring its own.
    // The inline class is registered under its declared or generated name, and the member then
    // refers to it by that name.
    if (!element.hasAttribute("ClassName") || element.hasAttribute("DeclareClassName")) {
        CPOClassInfo inline_;
        parseClassElement(inline_, element, nullptr);
        member = std::make_unique<ModelObjectDefinition>(getLibContext(), inline_.className, name);
    } else {
        auto imported =
            std::make_unique<ModelObjectDefinitionImport>(getLibContext(), element.attribute("ClassName"), name);
        // The pointer stays valid through both moves below, since moving a unique_ptr does not
        // move the object. It stays null for an inline class, whose child elements were already
        // read as members.
        presets = &imported->instance();
        member = std::move(imported);
    }
    // The alias is kept as a property beside the name; the name stays what presets and design
    // records are matched by.
    if (!alias.empty())
        member->setProperty(".name", AnyValue(MString(alias)));
    if (!condition.empty())
        member->setCondition(condition);
    parent.addMember(std::move(member));
    if (presets != nullptr)
        readImportedInstance(element, *presets);
}

// Fills the presets of an imported member from its child elements and calls itself for each nested
// ObjectInstance, so the records mirror the nesting of the text. Values of parameters and
// attributes are kept as text, while properties take the type of their element. Elements of other
// names are skipped without an error.
void CPOParser::readImportedInstance(const XmlElement& element, ConfigObjectInstance& instance)
{
    forEachChildElement(element, [&](const XmlElement& child) {
        const std::string& kind = child.name();
        const std::string name = textOr(child, "Name");
        if (kind == "AttributeValue") {
            instance.settings.setAttributeValue(name, AnyValue(MString(child.text())));
        } else if (kind == "ParameterValue") {
            instance.settings.setParameterValue(name, AnyValue(MString(child.text())), "string");
        } else if (kind == "ObjectInstance") {
            // No class: the record fits the child of that name whatever
            // class the member that makes it names.
            ConfigObjectInstance& nested = instance.children.emplace_back("", name, ModelObjectSettings{});
            if (const std::string alias = textOr(child, "Alias"); !alias.empty())
                nested.settings.setProperty(".name", AnyValue(MString(alias)));
            // The reference stays valid here because the recursion adds to nested.children, not to
            // the vector that holds nested.
            readImportedInstance(child, nested);
        } else if (const std::optional<unsigned> type = propertyElementType(kind)) {
            AnyValue value = AnyValue::ofType(*type);
            value.fromString(child.text());
            instance.settings.setProperty(name, value);
        }
    });
}

void CPOParser::parseDeviceAbstraction(const XmlElement& element, StructureMember& parent)
{
    const std::string name = element.attribute("Name");
    const std::uint32_t id = element.hasAttribute("ID") ? element.unsignedAttribute("ID") : 0xFFFFFFFFu;
    const std::string condition = textOr(element, "Condition");
    const std::string typeName = element.attribute("TypeName");
    auto definition = std::make_unique<DeviceAbstractionDefinition>(getLibContext(), id, typeName, name);
    parseProperties(element, *definition);
    if (!condition.empty())
        definition->setCondition(condition);
    parent.addMember(std::move(definition));
    // The parameter values become members of the parent, after the abstraction and tied to it by
    // name. Passing that name is what spares them a DeviceAbstraction attribute of their own.
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() == "ParameterValue")
            parseDAParameterValue(child, parent, name);
    });
}

void CPOParser::parseDAParameterValue(const XmlElement& element, StructureMember& parent, const std::string& daName)
{
    const std::string da = daName.empty() ? element.attribute("DeviceAbstraction") : daName;
    const std::string parameter = element.attribute("Parameter");
    DAParameterIndex index{0, 0};
    if (element.hasAttribute("IndexX"))
        index.x = static_cast<std::int32_t>(element.unsignedAttribute("IndexX"));
    if (element.hasAttribute("IndexY"))
        index.y = static_cast<std::int32_t>(element.unsignedAttribute("IndexY"));
    // -1 stands for all positions on an axis. IndexAll overrides everything else; IndexAllX and
    // IndexAllY override one axis each, so IndexX 3 with IndexAllY gives 3 and -1. Only the exact
    // text "true" switches them on.
    if (textOr(element, "IndexAll") == "true") {
        index = {-1, -1};
    } else {
        if (textOr(element, "IndexAllX") == "true")
            index.x = -1;
        if (textOr(element, "IndexAllY") == "true")
            index.y = -1;
    }
    const std::string condition = textOr(element, "Condition");
    const bool isScript = element.hasAttribute("Script");
    const std::string value = isScript ? element.attribute("Script") : requiredText(element);
    auto definition = std::make_unique<DAParameterValueDefinition>(getLibContext(), da, parameter, index, value,
                                                                   isScript);
    if (!condition.empty())
        definition->setCondition(condition);
    parent.addMember(std::move(definition));
}

void CPOParser::parseBinding(const XmlElement& element, StructureMember& parent, const std::string& parameterName)
{
    const std::string parameter = parameterName.empty() ? element.attribute("Parameter") : parameterName;
    std::string da;
    std::string daParameter;
    // There are two ways to name the target: DeviceAbstraction with DAParameter, or DAParam alone,
    // which names the abstraction and takes p_param as the parameter.
    if (element.hasAttribute("DeviceAbstraction")) {
        da = element.attribute("DeviceAbstraction");
        daParameter = element.attribute("DAParameter");
    } else {
        da = element.attribute("DAParam");
        daParameter = "p_param";
    }
    DAParameterIndex index{0, 0};
    element.readInt("IndexX", index.x);
    element.readInt("IndexY", index.y);
    const std::string condition = textOr(element, "Condition");
    const std::string script = textOr(element, "Script");
    const std::string resolve = textOr(element, "Resolve");
    // Bit 0x2 is set in every binding made here; the attributes add to it. RawCopy and
    // ConvertFromFS together give 0x2 | 0x1 | 0x8 = 0xB.
    std::uint32_t mode = 0x2;
    if (readBool(element, "RawCopy", false))
        mode |= 0x1;
    readBool(element, "OnChange", false);
    if (readBool(element, "ConvertToFS", false))
        mode |= 0x4;
    if (readBool(element, "ConvertFromFS", false))
        mode |= 0x8;
    auto binding = std::make_unique<BindingDefinition>(parent.getLibContext(), parameter, da, daParameter, mode, index,
                                                       script, resolve);
    if (!condition.empty())
        binding->setCondition(condition);
    parent.addMember(std::move(binding));
}

// Makes a parameter or an event from its element. The control law decides the value type and
// supplies what the element leaves out: step, range and start value. The range is checked before
// the definition is made, and the definition is moved into the parent before its children are
// read.
void CPOParser::parseParameter(const XmlElement& element, StructureMember& parent)
{
    LibContext* context = getLibContext();
    const std::string lawName = element.attribute("ClassName");
    ControlLawRegistry& laws = context->controlLawRegistry();
    // Checked here so that an unknown law is reported together with the parameter's name, before
    // find is asked for it.
    if (!laws.contains(lawName))
        throw BadParameterTypeException(element.attributeOr("Name", "Unknown"), lawName);
    const bool isEvent = element.name() == "Event";

    const std::uint16_t id = idOf(element);
    const std::string name = element.attribute("Name");
    const std::string alias = textOr(element, "Alias");

    std::uint32_t flags = 0;
    // Read ahead of the table because it is also the fallback for Poll: a sensor polls unless the
    // element says otherwise.
    const bool sensor = readBool(element, "Sensor", false);
    const struct {
        const char* attribute;
        std::uint32_t bit;
        bool fallback;
    } table[] = {{"Modified", 0x8, false},
                 {"Event", 0x10, false},
                 {"ReadOnly", 0x20, false},
                 {"Readonly", 0x20, false},
                 {"WriteOnly", 0x40, false},
                 {"Const", 0x80, false},
                 {"Unique", 0x100, false},
                 {"Lock", 0x200, false},
                 {"Poll", 0x400, sensor},
                 {"InPreset", 0x10000, true},
                 {"NoInitialSet", 0x20000, false},
                 {"InCurrent", 0x40000, true},
                 {"NotSynchronized", 0x80000, false},
                 {"NoValueOptimization", 0x100000, false},
                 {"NoSubscribeAll", 0x200000, false},
                 {"IsProvisioning", 0x400000, false},
                 {"IsResettable", 0x800000, false},
                 {"RequiresMute", 0x1000000, false}};
    if (sensor)
        flags |= 0x2;
    // ReadOnly and Readonly are two spellings of 0x20, and either can set it. An element with none
    // of the attributes gets InPreset and InCurrent, 0x10000 | 0x40000 = 0x50000; Sensor alone
    // adds 0x2 and 0x400, giving 0x50402.
    for (const auto& entry : table)
        if (readBool(element, entry.attribute, entry.fallback))
            flags |= entry.bit;
    readBool(element, "Imperial", false);
    readBool(element, "Metric", false);
    std::uint16_t instanceFlags = 0;
    if (readBool(element, "Enabled", true))
        instanceFlags |= 0x1;
    if (readBool(element, "UseMinOut", true))
        instanceFlags |= 0x2;
    if (readBool(element, "UseMaxOut", true))
        instanceFlags |= 0x4;
    // An event loses InPreset and InCurrent, the 0x50000, whatever its attributes say, and gains
    // Event, ReadOnly, NoInitialSet, NotSynchronized and NoValueOptimization: 0x10 + 0x20 +
    // 0x20000 + 0x80000 + 0x100000 = 0x1A0030. This has to follow the table, or the defaults of
    // InPreset and InCurrent would come back.
    if (isEvent)
        flags = (flags & ~0x50000u) | 0x1A0030u;

    const ControlLawBase& law = laws.find(lawName);
    const unsigned type = law.getValueType();
    const std::string member = "Class \"" + currentClass_ + "\" " + (isEvent ? "event" : "parameter") + " \"" + name + "\": ";
    // Looks for a value in three spellings, and the first match wins: Units as a number converted
    // by the law, String as text read by the law, and the plain name as a number of the value
    // type. Only the plain form goes through wholeValueOfType. With MinUnits and Min both given,
    // Min is not read.
    const auto value = [&](const char* units, const char* display, const char* plain, AnyValue fallback) {
        if (element.hasAttribute(units))
            return law.doubleToAnyValue(element.doubleAttribute(units));
        if (element.hasAttribute(display))
            return law.textToAnyValue(element.attribute(display));
        if (element.hasAttribute(plain))
            return wholeValueOfType(type, element.attribute(plain), member, plain);
        return fallback;
    };
    const AnyValue step = value("StepSizeUnits", "StepSizeString", "StepSize", law.getDefaultStep());
    const AnyValue min = value("MinUnits", "MinString", "Min", law.getMinValue());
    const AnyValue max = value("MaxUnits", "MaxString", "Max", law.getMaxValue());
    AnyValue defaultValue = value("DefaultUnits", "DefaultString", "Default", law.getMinValue());
    // A parameter declared without a default starts at the law's minimum,
    // brought into the parameter's own range: a class that narrows the range
    // (Min -40 of a float law reaching -3.4e38) must not start outside it.
    checkRange(currentClass_, isEvent ? "event" : "parameter", name, min, max,
               declaresDefault(element) ? &defaultValue : nullptr);
    // Follows checkRange because clamping needs the ends in order. Where the law reaches below a
    // declared Min of -40, the start value becomes -40.
    if (!declaresDefault(element) && defaultValue.isNumeric())
        defaultValue = clampedInto(defaultValue, min, max);

    const std::string minOut = textOr(element, "MinOut");
    const std::string maxOut = textOr(element, "MaxOut");
    const std::string condition = textOr(element, "Condition");
    // A given MinOut or MaxOut turns its bit on again even where UseMinOut or UseMaxOut is false.
    if (!minOut.empty())
        instanceFlags |= 0x2;
    if (!maxOut.empty())
        instanceFlags |= 0x4;

    // visitValueType picks T from the law's value type, so the definition's class matches the type
    // the law works with. The second function is for a type without a tag and throws, so a
    // definition has been made by the time the lines below use it.
    std::unique_ptr<ParameterDefinitionBase> definition = visitValueType(
        type,
        [&](auto tag) -> std::unique_ptr<ParameterDefinitionBase> {
            using T = typename decltype(tag)::type;
            auto made = std::make_unique<ParameterDefinition<T>>(context);
            made->initialize(id, lawName, name, flags, instanceFlags, min, max, defaultValue, step, minOut, maxOut);
            return made;
        },
        [&]() -> std::unique_ptr<ParameterDefinitionBase> {
            throw BadParameterTypeException(name, lawName);
        });
    if (!alias.empty())
        definition->setProperty(".name", AnyValue(MString(alias)));
    if (!condition.empty())
        definition->setCondition(condition);
    if (const std::string format = textOr(element, "Format"); !format.empty()) {
        ControlLawStringFormat display(6, 0x20001, 5, 0);
        display.fromString(format);
        definition->format = display;
    }
    // Enums, scripts and properties are added to the parameter through this reference, as
    // definition is empty after the move.
    ParameterDefinitionBase& added = *definition;
    parent.addMember(std::move(definition));

    // The property children are read here, once.
    forEachChildElement(element, [&](const XmlElement& child) {
        const std::string& childName = child.name();
        if (childName == "Enum") {
            added.addMember(enumOf(child, context));
        } else if (childName == "Binding") {
            // A binding becomes a member of the parent, not of the parameter, and lands after it
            // because the parameter was added first. It is given the name, so it needs no
            // Parameter attribute.
            parseBinding(child, parent, name);
        } else if (childName == "AttributeValue") {
            const std::string valueName = child.attribute("Name");
            const std::string valueCondition = textOr(child, "Condition");
            if (child.hasAttribute("Script")) {
                auto script = std::make_unique<AttributeValueDefinition>(context, valueName, child.attribute("Script"));
                if (!valueCondition.empty())
                    script->setCondition(valueCondition);
                added.addMember(std::move(script));
            }
        } else if (childName == "Script") {
            const std::string valueName = child.attribute("Name");
            const std::string valueCondition = textOr(child, "Condition");
            auto script = std::make_unique<AttributeValueDefinition>(context, valueName, requiredText(child));
            if (!valueCondition.empty())
                script->setCondition(valueCondition);
            added.addMember(std::move(script));
        } else {
            parsePropertyElement(child, added);
        }
    });
}

void CPOParser::parseAttribute(const XmlElement& element, unsigned type, StructureMember& parent)
{
    LibContext* context = parent.getLibContext();
    const std::uint16_t id = idOf(element);
    const std::string name = element.attribute("Name");
    const std::string lawName = textOr(element, "ClassName");
    // The ends and the default start as the type's zero value, a law's range replaces the ends,
    // and the element's own Min, Max and Default come last and win. The law does not touch the
    // default, which stays zero unless declared.
    AnyValue min = AnyValue::ofType(type);
    AnyValue max = AnyValue::ofType(type);
    AnyValue defaultValue = AnyValue::ofType(type);
    if (!lawName.empty()) {
        const ControlLawBase& law = context->controlLawRegistry().find(lawName);
        // The caller fixed the type from the element name, before the law was known, so the two
        // have to agree: the ends taken from the law are of the law's type.
        if (law.getValueType() != type)
            throwLocatedAt("Attribute data type does not match control law : " + name, kAttributeSource, 107);
        min = law.getMinValue();
        max = law.getMaxValue();
    }
    const std::string member = "Class \"" + currentClass_ + "\" attribute \"" + name + "\": ";
    // The range is checked below only with a law or with both ends given. Min 5 alone leaves the
    // upper end at 0, and a check would refuse 5 as greater than that.
    if (element.hasAttribute("Min"))
        min = wholeValueOfType(type, element.attribute("Min"), member, "Min");
    if (element.hasAttribute("Max"))
        max = wholeValueOfType(type, element.attribute("Max"), member, "Max");
    if (element.hasAttribute("Default"))
        defaultValue = wholeValueOfType(type, element.attribute("Default"), member, "Default");
    // An attribute without a Min or Max keeps the type's own (zero) ends.
    if (!lawName.empty() || (element.hasAttribute("Min") && element.hasAttribute("Max")))
        checkRange(currentClass_, "attribute", name, min, max,
                   element.hasAttribute("Default") ? &defaultValue : nullptr);
    const std::string condition = textOr(element, "Condition");
    std::unique_ptr<AttributeDefinitionBase> definition = visitValueType(
        type,
        [&](auto tag) -> std::unique_ptr<AttributeDefinitionBase> {
            using T = typename decltype(tag)::type;
            auto made = std::make_unique<AttributeDefinition<T>>(context);
            made->initialize(id, name, min, max, defaultValue, lawName);
            made->name = name;
            return made;
        },
        [&]() -> std::unique_ptr<AttributeDefinitionBase> { throw UnknownTypeException(); });
    parseProperties(element, *definition);
    if (!condition.empty())
        definition->setCondition(condition);
    forEachChildElement(element, [&](const XmlElement& child) {
        if (child.name() == "Enum") {
            definition->addMember(enumOf(child, context));
        } else if (child.name() == "Script") {
            auto script =
                std::make_unique<AttributeValueDefinition>(context, child.attribute("Name"), requiredText(child));
            if (const std::string c = textOr(child, "Condition"); !c.empty())
                script->setCondition(c);
            definition->addMember(std::move(script));
        }
    });
    // Unlike a parameter, an attribute adds nothing to the parent while its children are read, so
    // the definition can stay local until it is complete.
    parent.addMember(std::move(definition));
}

void CPOParser::parseVariable(const XmlElement& element, StructureMember& parent)
{
    std::string name = textOr(element, "Name");
    if (name.empty())
        name = element.attribute("Variable");
    const std::string expression = element.text();
    // These four names make an ExpandInfoMember instead of a variable, and kind is the position in
    // this table: IndexX gives 2. The order of the entries therefore must not change. The
    // expression may be empty and is passed on as it is.
    static const char* const counters[] = {"ParameterID", "DAID", "IndexX", "IndexY"};
    for (std::uint32_t kind = 0; kind < 4; ++kind)
        if (name == counters[kind]) {
            parent.addMember(std::make_unique<ExpandInfoMember>(getLibContext(), 0, kind, expression));
            return;
        }
    parent.addMember(std::make_unique<VariableDefinition>(getLibContext(), name, expression));
}

} // namespace XModel
