#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <optional>
#include <string>

namespace XModel {

// The place the XML parsers name in the errors they throw.
inline constexpr const char* kXmlParserSource = "xmodel/model/src/structure/xmlparserclasses/Parser";

class LibContext;
class StructureMember;
class XmlDocument;
class XmlElement;

// The most a class or design text holds, in bytes: a longer one is refused
// with its size before any of it is parsed, a file before it is read.
inline constexpr std::uint64_t kMaxModelTextBytes = std::uint64_t(64) << 20;

// A class or design text parsed; an empty one, or one over
// kMaxModelTextBytes, is refused first. A text a host handed over (handedAs
// names it, "design's XML text") must also be markup, not a file name.
XMODEL_API XmlDocument parseModelText(const std::string& text, const char* handedAs = nullptr);
// The text of a class or design file, which must open, be no longer than
// kMaxModelTextBytes and not be empty.
XMODEL_API std::string readModelFile(const std::string& path);

// What every reader of class XML shares: boolean attributes and the
// property elements of a member.
class XMODEL_API CParser {
public:
    virtual ~CParser() = default;

    // "true" or "false" exactly; an absent or empty attribute gives the
    // fallback, any other text throws XModelException.
    static bool readBool(const XmlElement& element, const std::string& attribute, bool fallback);
    // A required attribute that is absent throws the XML layer's error. A
    // present text sets out ("true" or "false", anything else throws); an
    // absent or empty optional one clears out when resetWhenAbsent is set
    // and leaves it otherwise.
    static void readOptionalBool(const XmlElement& element, const std::string& attribute, bool& out, bool required,
                                 bool resetWhenAbsent);

    // The value type a property element names: string for "Property" and
    // "Meta", the type before "Property" for "<TypeName>Property"; none for
    // any other element.
    static std::optional<unsigned> propertyElementType(const std::string& elementName);

    // Each child element in document order, through parsePropertyElement.
    void parseProperties(const XmlElement& element, StructureMember& owner) const;
    // "Property" and "Meta" as strings, "<TypeName>Property" as that value
    // type; other elements are skipped.
    void parsePropertyElement(const XmlElement& element, StructureMember& owner) const;
    // A plain property is set on the owner. One with a condition or a
    // script, or any inside an If member, becomes a property instance
    // member evaluated at each build.
    void parseProperty(const XmlElement& element, unsigned valueType, StructureMember& owner) const;
};

// A reader of parameter elements, which resolve their control laws in the
// library context.
class XMODEL_API CParameterParser : public virtual CParser {
public:
    explicit CParameterParser(LibContext* context) : context_(context) {}
    LibContext* getLibContext() const { return context_; }

private:
    LibContext* context_;
};

// A reader of attribute elements.
class XMODEL_API CAttributeParser : public virtual CParser {
};

} // namespace XModel
