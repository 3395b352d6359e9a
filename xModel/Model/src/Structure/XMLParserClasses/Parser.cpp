/*
 * Loads class and design text under a size bound and turns boolean attributes and property
 * elements into typed values on a structure member. readModelFile fetches a file's text and
 * parseModelText makes a document of a text; both apply the bound. Property elements run from
 * parseProperties through parsePropertyElement, which takes the value type from the element name,
 * to parseProperty, which either stores a value or adds a member. No state is kept between calls,
 * and refused input ends in an exception.
 */
#include "Structure/XMLParserClasses/Parser.h"

#include "Exceptions/XModelException.h"
#include "Structure/Classes/StructureDefaults.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/PropertyInstanceDefinitionBase.h"
#include "Structure/Definitions/StructureMember.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValue.h"
#include "Values/ModelTypeFactory.h"
#include "Values/ValueText.h"
#include "Xml/XmlElement.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace XModel {

namespace {

// Supplies the end of each size refusal. The bound is 64 << 20, so one byte too many reads
// "67108865 bytes refused: a class or design text holds at most 67108864 bytes".
std::string overTheBound(std::uint64_t size)
{
    return std::to_string(size) + " bytes refused: a class or design text holds at most " +
           std::to_string(kMaxModelTextBytes) + " bytes";
}

} // namespace

XmlDocument parseModelText(const std::string& text, const char* handedAs)
{
    if (text.empty())
        throwLocatedAt("Unable to parse empty string as XML.", kXmlParserSource, 102);
    if (text.size() > kMaxModelTextBytes)
        throw XmlException("XML text of " + overTheBound(text.size()));
    // With the default null handedAs, the text goes to the parser without the markup check.
    if (handedAs != nullptr)
        XmlDocument::requireMarkup(text, handedAs);
    return XmlDocument::parse(text);
}

std::string readModelFile(const std::string& path)
{
    // Opening at the end lets tellg give the size before anything is read; binary mode keeps line
    // ends untranslated, so that size matches the bytes read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throwLocatedAt("Failed to open file: " + path, kXmlParserSource, 61);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1, which the cast would turn into a huge size; testing for above 0
    // first prevents that.
    if (size > 0 && static_cast<std::uint64_t>(size) > kMaxModelTextBytes)
        throw XmlException("File " + path + " of " + overTheBound(static_cast<std::uint64_t>(size)));
    // The stream still stands at the end, where the iterators would find nothing.
    in.seekg(0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that grew while it was read is refused all the same.
    if (text.size() > kMaxModelTextBytes)
        throw XmlException("File " + path + " of " + overTheBound(text.size()));
    return text;
}

namespace {

constexpr unsigned kStringTypeId = 9;

bool parseBoolText(const std::string& attribute, const std::string& value)
{
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    throw XModelException("Invalid boolean statement for xml attribute: " + attribute + ", value: \"" + value +
                          "\" (should equal \"true\" or \"false\")\n");
}

} // namespace

bool CParser::readBool(const XmlElement& element, const std::string& attribute, bool fallback)
{
    const std::string value = element.attributeOr(attribute, "");
    if (value.empty())
        return fallback;
    return parseBoolText(attribute, value);
}

void CParser::readOptionalBool(const XmlElement& element, const std::string& attribute, bool& out, bool required,
                               bool resetWhenAbsent)
{
    // A required attribute that is present but empty still reaches parseBoolText and throws there;
    // an empty optional one counts as absent.
    const std::string value = required ? element.attribute(attribute) : element.attributeOr(attribute, "");
    if (!value.empty() || required) {
        out = parseBoolText(attribute, value);
        return;
    }
    if (resetWhenAbsent)
        out = false;
}

void CParser::parseProperties(const XmlElement& element, StructureMember& owner) const
{
    for (std::optional<XmlElement> child = element.firstChild(); child; child = child->nextSibling())
        parsePropertyElement(*child, owner);
}

void CParser::parsePropertyElement(const XmlElement& element, StructureMember& owner) const
{
    if (const std::optional<unsigned> type = propertyElementType(element.name()))
        parseProperty(element, *type, owner);
}

std::optional<unsigned> CParser::propertyElementType(const std::string& elementName)
{
    if (elementName == "Property" || elementName == "Meta")
        return kStringTypeId;
    // Names must match whole and in case: "Float32Property" gives the id whose type name is
    // "Float32".
    for (unsigned type = 0; type < kValueTypeCount; ++type)
        if (elementName == std::string(ModelTypeFactoryBase::getTypeName(type)) + "Property")
            return type;
    return std::nullopt;
}

namespace {

// A number property whose text is no number, or a fraction for a whole
// number type, would silently hold 0 (a mixer of "abc" channels has none),
// which the compile then meets as a wiring error far from the cause.
void requireNumberText(const XmlElement& element, const std::string& name, unsigned valueType,
                       const std::string& text)
{
    if (!isScalarTypeId(valueType) || valueType == TypeBoolean)
        return;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // No text at all is 0, as it always was.
    if (first == std::string::npos)
        return;
    const std::string number = text.substr(first, last - first + 1);
    double value = 0;
    const bool whole = valueType != TypeFloat32 && valueType != TypeFloat64;
    // The result must equal the trimmed length, so that trailing characters, as in "12abc", are
    // refused. Whole number types take "2.0", which equals its floor, but not "2.5". Only the four
    // types named here may be negative among them; "-1" fails for the others.
    const bool read = parseDouble(value, number) == static_cast<std::int32_t>(number.size()) &&
                      std::isfinite(value) && (!whole || value == std::floor(value)) &&
                      !(whole && valueType != TypeByte && valueType != TypeWord && valueType != TypeLong &&
                        valueType != TypeLong64 && value < 0);
    if (!read)
        throw XModelException("<" + element.name() + " Name=\"" + name + "\"> on line " +
                              std::to_string(element.row()) + " holds \"" + text + "\", which is no " +
                              (whole ? "whole number" : "number") + " of its type " +
                              ModelTypeFactoryBase::getTypeName(valueType));
}

} // namespace

void CParser::parseProperty(const XmlElement& element, unsigned valueType, StructureMember& owner) const
{
    const std::string name = element.attribute("Name");
    const std::string condition = element.attributeOr("Condition", "");
    const std::string script = element.attributeOr("Script", "");
    const std::string text = element.text();
    // setProperty stores the value at once, so this path serves only a property with nothing left
    // to decide at build time. The number check comes first because fromString would not report
    // bad text.
    if (condition.empty() && script.empty() && owner.getKind() != IfDefinition::kKind) {
        requireNumberText(element, name, valueType, text);
        AnyValue value = AnyValue::ofType(valueType);
        value.fromString(text);
        owner.setProperty(name, value);
        return;
    }
    std::unique_ptr<PropertyInstanceDefinitionBase> member(
        createPropertyInstanceDefinition(valueType, owner.getLibContext()));
    if (!condition.empty())
        member->setCondition(condition);
    // The starting value comes from an empty text; the real source is passed beside it, with a
    // flag telling script from plain text. A Script of "a+b" gives true and "a+b", and the
    // element's own text is then unused; a condition alone gives false and that text.
    AnyValue initial = AnyValue::ofType(valueType);
    initial.fromString("");
    member->initialize(name, initial, !script.empty(), script.empty() ? text : script);
    owner.addMember(std::move(member));
}

} // namespace XModel
