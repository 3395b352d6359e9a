#pragma once

#include "Exceptions/XModelException.h"
#include "Types/Export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace XModel {

// A failure of the XML layer: a text that does not parse, a required
// attribute that is absent, an attribute text that does not convert.
class XMODEL_API XmlException : public XModelException {
public:
    using XModelException::XModelException;
};

class XmlDocument;

// A view of one element of a parsed document. It does not own the element:
// it is valid while its document lives.
class XMODEL_API XmlElement {
public:
    explicit XmlElement(const TiXmlElement* element) : element_(element) {}

    const std::string& name() const;
    // The text of the element's first child when that is text, else empty.
    std::string text() const;
    // The line the element starts on, counted from 1.
    int row() const;

    // First child element, of that name when a name is given; none when there is none.
    std::optional<XmlElement> firstChild(const std::string& name = {}) const;
    // Throwing form: "Child element '<name>' does not exist".
    XmlElement requireChild(const std::string& name) const;
    // The next sibling element, of that name when a name is given.
    std::optional<XmlElement> nextSibling(const std::string& name = {}) const;

    bool hasAttribute(const std::string& name) const;
    // The text of an attribute; "Attribute '<name>' does not exist" when absent.
    std::string attribute(const std::string& name) const;
    // The text of an attribute, or the fallback when absent.
    std::string attributeOr(const std::string& name, const std::string& fallback) const;
    // Typed attributes: the whole text must convert and fit, else
    // "Attribute '<name>' value \"<text>\" is not a valid <type>".
    std::int32_t intAttribute(const std::string& name) const;
    std::uint32_t unsignedAttribute(const std::string& name) const;
    std::uint16_t uint16Attribute(const std::string& name) const;
    double doubleAttribute(const std::string& name) const;
    // An optional typed attribute: the target stays unchanged when absent.
    bool readInt(const std::string& name, std::int32_t& out) const;
    bool readUint16(const std::string& name, std::uint16_t& out) const;
    bool readDouble(const std::string& name, double& out) const;

    // Each attribute's name and text, in document order.
    void forEachAttribute(const std::function<void(const std::string&, const std::string&)>& visit) const;

    // A document of its own holding a deep copy of this element.
    XmlDocument clone() const;
    // The element and its subtree on one line, without indentation.
    std::string print() const;

    const TiXmlElement* raw() const { return element_; }

private:
    const TiXmlElement* element_;
};

// An owned, parsed document.
class XMODEL_API XmlDocument {
public:
    // Deeper nesting is refused before it is parsed, so that a hostile text
    // cannot run the parser's recursion out of stack.
    static constexpr int kMaxDepth = 256;
    // The parser checks each attribute against all before it on the element,
    // so more are refused rather than read in quadratic time.
    static constexpr int kMaxAttributes = 256;

    XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    // Throws XmlException with the parser's message, line and column, for
    // nesting deeper than kMaxDepth, for an element with more than
    // kMaxAttributes attributes, or for text that is not UTF-8.
    static XmlDocument parse(const std::string& text);
    // The refusals of parse without the parse, for a caller that hands the
    // text to the parser itself: every text must pass it first.
    static void checkParsable(const std::string& text);
    // A text whose first character, after a byte order mark and white
    // space, is not '<' is no XML document: mostly a file name given where
    // the text belongs. Throws XmlException "The <what> is expected, not
    // a file name or other text: " and the text's start, quoted.
    static void requireMarkup(const std::string& text, const std::string& what);
    static bool isValidUtf8(const std::string& text);
    // At least the deepest element nesting the parser will build from a
    // text, never less; the scan stops early once it passes the limit.
    static int nestingDepth(const std::string& text, int limit);
    // At least the most attributes the parser will read on one element.
    static int mostAttributes(const std::string& text);

    // The root element; XmlException when the document has none.
    XmlElement root() const;

private:
    friend class XmlElement;
    std::unique_ptr<TiXmlDocument> document_;
};

// Calls visit with each child element of element, in document order.
template <class F> void forEachChildElement(const XmlElement& element, F&& visit)
{
    for (auto child = element.firstChild(); child; child = child->nextSibling())
        visit(*child);
}

} // namespace XModel
