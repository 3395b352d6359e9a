#include "Xml/XmlElement.h"

#include <tinyxml.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace XModel {

namespace {

bool isWhite(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes the parser takes as starting an element name.
bool isNameStart(unsigned char c)
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool startsWith(const std::string& text, std::size_t at, const char* prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

[[noreturn]] void throwConversion(const std::string& name, const std::string& text, const char* type)
{
    throw XmlException("Attribute '" + name + "' value \"" + text + "\" is not a valid " + type);
}

template <typename T>
T convertWhole(const std::string& name, const std::string& text, const char* type)
{
    T value{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        throwConversion(name, text, type);
    return value;
}

std::uint16_t toUint16(const std::string& name, const std::string& text)
{
    auto value = convertWhole<std::uint32_t>(name, text, "16-bit unsigned number");
    if (value > std::numeric_limits<std::uint16_t>::max())
        throwConversion(name, text, "16-bit unsigned number");
    return static_cast<std::uint16_t>(value);
}

const std::string* findAttribute(const TiXmlElement* element, const std::string& name)
{
    return element->Attribute(name);
}

} // namespace

const std::string& XmlElement::name() const
{
    return element_->ValueStr();
}

std::string XmlElement::text() const
{
    const char* text = element_->GetText();
    return text ? std::string(text) : std::string();
}

int XmlElement::row() const
{
    return element_->Row();
}

std::optional<XmlElement> XmlElement::firstChild(const std::string& name) const
{
    const TiXmlElement* child = name.empty() ? element_->FirstChildElement() : element_->FirstChildElement(name);
    if (!child)
        return std::nullopt;
    return XmlElement(child);
}

XmlElement XmlElement::requireChild(const std::string& name) const
{
    if (auto child = firstChild(name))
        return *child;
    throw XmlException("Child element '" + name + "' does not exist");
}

std::optional<XmlElement> XmlElement::nextSibling(const std::string& name) const
{
    const TiXmlElement* next =
        name.empty() ? element_->NextSiblingElement() : element_->NextSiblingElement(name);
    if (!next)
        return std::nullopt;
    return XmlElement(next);
}

bool XmlElement::hasAttribute(const std::string& name) const
{
    return findAttribute(element_, name) != nullptr;
}

std::string XmlElement::attribute(const std::string& name) const
{
    const std::string* value = findAttribute(element_, name);
    if (!value)
        throw XmlException("Attribute '" + name + "' does not exist");
    return *value;
}

std::string XmlElement::attributeOr(const std::string& name, const std::string& fallback) const
{
    const std::string* value = findAttribute(element_, name);
    return value ? *value : fallback;
}

std::int32_t XmlElement::intAttribute(const std::string& name) const
{
    return convertWhole<std::int32_t>(name, attribute(name), "32-bit number");
}

std::uint32_t XmlElement::unsignedAttribute(const std::string& name) const
{
    return convertWhole<std::uint32_t>(name, attribute(name), "32-bit unsigned number");
}

std::uint16_t XmlElement::uint16Attribute(const std::string& name) const
{
    return toUint16(name, attribute(name));
}

double XmlElement::doubleAttribute(const std::string& name) const
{
    return convertWhole<double>(name, attribute(name), "number");
}

bool XmlElement::readInt(const std::string& name, std::int32_t& out) const
{
    if (!hasAttribute(name))
        return false;
    out = intAttribute(name);
    return true;
}

bool XmlElement::readUint16(const std::string& name, std::uint16_t& out) const
{
    if (!hasAttribute(name))
        return false;
    out = uint16Attribute(name);
    return true;
}

bool XmlElement::readDouble(const std::string& name, double& out) const
{
    if (!hasAttribute(name))
        return false;
    out = doubleAttribute(name);
    return true;
}

void XmlElement::forEachAttribute(const std::function<void(const std::string&, const std::string&)>& visit) const
{
    for (const TiXmlAttribute* a = element_->FirstAttribute(); a; a = a->Next())
        visit(a->NameTStr(), a->ValueStr());
}

XmlDocument XmlElement::clone() const
{
    XmlDocument copy;
    copy.document_->InsertEndChild(*element_);
    return copy;
}

std::string XmlElement::print() const
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element_->Accept(&printer);
    return printer.Str();
}

XmlDocument::XmlDocument() : document_(std::make_unique<TiXmlDocument>()) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

namespace {

bool isNameCharOrStart(unsigned char c)
{
    return isNameChar(c);
}

bool startsWithNoCase(const std::string& text, std::size_t at, const char* prefix)
{
    std::size_t length = std::strlen(prefix);
    if (text.size() - at < length)
        return false;
    for (std::size_t k = 0; k < length; ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[k])
            return false;
    }
    return true;
}

void skipWhite(const std::string& text, std::size_t& i)
{
    while (i < text.size() && isWhite(static_cast<unsigned char>(text[i])))
        ++i;
}

// One attribute as the parser reads it: name, '=', then a value that is
// quoted only when the quote comes first, else runs to a blank, '/' or
// '>' and may hold no quote. False where the parser gives up.
bool scanAttribute(const std::string& text, std::size_t& i)
{
    const std::size_t n = text.size();
    skipWhite(text, i);
    if (i >= n || !isNameStart(static_cast<unsigned char>(text[i])))
        return false;
    while (i < n && isNameCharOrStart(static_cast<unsigned char>(text[i])))
        ++i;
    skipWhite(text, i);
    if (i >= n || text[i] != '=')
        return false;
    ++i;
    skipWhite(text, i);
    if (i >= n)
        return false;
    if (text[i] == '"' || text[i] == '\'') {
        std::size_t close = text.find(text[i], i + 1);
        if (close == std::string::npos)
            return false;
        i = close + 1;
        return true;
    }
    while (i < n && !isWhite(static_cast<unsigned char>(text[i])) && text[i] != '/' && text[i] != '>') {
        if (text[i] == '"' || text[i] == '\'')
            return false;
        ++i;
    }
    return true;
}

} // namespace

bool XmlDocument::isValidUtf8(const std::string& text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

int XmlDocument::nestingDepth(const std::string& text, int limit)
{
    // Follows the parser's own reading of markup, so that no text hides
    // nesting from the count: comments and CDATA hold no elements, an XML
    // declaration reads its three attributes quoted, other "<!" and "<?"
    // markup and stray '<' run to the next '>'. Where the parser would
    // give up, the count ends with what it has seen.
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipTo = [&](const char* end) {
        std::size_t at = text.find(end, i);
        if (at == std::string::npos)
            return false;
        i = at + std::strlen(end);
        return true;
    };
    while (i < n) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (startsWith(text, i, "<!--")) {
            i += 4;
            if (!skipTo("-->"))
                return deepest;
        } else if (startsWith(text, i, "<![CDATA[")) {
            i += 9;
            if (!skipTo("]]>"))
                return deepest;
        } else if (startsWithNoCase(text, i, "<?xml")) {
            i += 5;
            for (;;) {
                if (i >= n)
                    return deepest;
                if (text[i] == '>') {
                    ++i;
                    break;
                }
                skipWhite(text, i);
                if (startsWithNoCase(text, i, "version") || startsWithNoCase(text, i, "encoding") ||
                    startsWithNoCase(text, i, "standalone")) {
                    if (!scanAttribute(text, i))
                        return deepest;
                } else {
                    while (i < n && text[i] != '>' && !isWhite(static_cast<unsigned char>(text[i])))
                        ++i;
                }
            }
        } else if (startsWith(text, i, "</")) {
            i += 2;
            if (!skipTo(">"))
                return deepest;
            if (depth > 0)
                --depth;
        } else if (i + 1 < n && isNameStart(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
            while (i < n && isNameChar(static_cast<unsigned char>(text[i])))
                ++i;
            bool open = false;
            for (;;) {
                skipWhite(text, i);
                if (i >= n)
                    return deepest;
                if (text[i] == '/') {
                    if (i + 1 >= n || text[i + 1] != '>')
                        return deepest;
                    i += 2;
                    break;
                }
                if (text[i] == '>') {
                    ++i;
                    open = true;
                    break;
                }
                if (!scanAttribute(text, i))
                    return deepest;
            }
            if (open && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        } else {
            ++i;
            if (!skipTo(">"))
                return deepest;
        }
    }
    return deepest;
}

XmlDocument XmlDocument::parse(const std::string& text)
{
    // The parser steps over a multi-byte sequence by its lead byte alone;
    // a cut sequence would take it past the end of the text.
    if (!isValidUtf8(text))
        throw XmlException("XML text is not valid UTF-8");
    if (nestingDepth(text, kMaxDepth) > kMaxDepth)
        throw XmlException("XML nesting deeper than " + std::to_string(kMaxDepth) + " elements");
    XmlDocument document;
    document.document_->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.document_->Error()) {
        throw XmlException(std::string("XML parse error: ") + document.document_->ErrorDesc() + " (line " +
                           std::to_string(document.document_->ErrorRow()) + ", column " +
                           std::to_string(document.document_->ErrorCol()) + ")");
    }
    return document;
}

XmlElement XmlDocument::root() const
{
    const TiXmlElement* root = document_->RootElement();
    if (!root)
        throw XmlException("XML document has no root element");
    return XmlElement(root);
}

} // namespace XModel
