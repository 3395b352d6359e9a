#include "Xml/XmlElement.h"

#include <tinyxml.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace XModel {

namespace {

// The C library's white space in the "C" locale, which the parser uses.
bool isWhite(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Bytes the parser takes as starting a name: it takes every byte from 0x7F
// up as a letter.
bool isNameStart(unsigned char c)
{
    return c >= 0x7F || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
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

// The parser's blank outside text: the C library's white space, and the
// three-byte marks it takes for a byte-order mark.
void skipWhite(const std::string& text, std::size_t& i)
{
    const std::size_t n = text.size();
    while (i < n) {
        if (n - i >= 3 && static_cast<unsigned char>(text[i]) == 0xEF) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if ((b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF))) {
                i += 3;
                continue;
            }
        }
        if (!isWhite(static_cast<unsigned char>(text[i])))
            return;
        ++i;
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character reference as the parser reads it at the '&' at i: it runs to
// the first ';' and is taken when the characters back from there to the
// nearest 'x' (or '#') are digits, so it can swallow markup before that
// 'x'. Sets i past it and returns true when the parser takes it; false
// when the parser would stop reading there, or it is no numeric reference.
bool skipCharacterReference(const std::string& text, std::size_t& i, bool& parserStops)
{
    parserStops = false;
    const std::size_t n = text.size();
    if (n - i < 3 || text[i + 1] != '#')
        return false;
    const bool hex = text[i + 2] == 'x';
    const std::size_t from = i + (hex ? 3 : 2);
    const std::size_t semicolon = from < n ? text.find(';', from) : std::string::npos;
    if (semicolon == std::string::npos) {
        parserStops = true;
        return false;
    }
    for (std::size_t k = semicolon - 1; text[k] != (hex ? 'x' : '#'); --k) {
        if (!(hex ? isHexDigit(text[k]) : (text[k] >= '0' && text[k] <= '9'))) {
            parserStops = true;
            return false;
        }
    }
    i = semicolon + 1;
    return true;
}

// The outcome of reading one attribute.
enum class Read { Done, ParserStops, EndOfText };

// One attribute as the parser reads it: name, '=', then a value that is
// quoted only when the quote comes first (character references read inside
// it), else runs to a blank, '/' or '>' and may hold no quote.
Read scanAttribute(const std::string& text, std::size_t& i)
{
    const std::size_t n = text.size();
    skipWhite(text, i);
    if (i >= n)
        return Read::EndOfText;
    if (!isNameStart(static_cast<unsigned char>(text[i])))
        return Read::ParserStops;
    while (i < n && isNameChar(static_cast<unsigned char>(text[i])))
        ++i;
    skipWhite(text, i);
    if (i >= n)
        return Read::EndOfText;
    if (text[i] != '=')
        return Read::ParserStops;
    ++i;
    skipWhite(text, i);
    if (i >= n)
        return Read::EndOfText;
    if (text[i] == '"' || text[i] == '\'') {
        const char quote = text[i++];
        while (i < n && text[i] != quote) {
            bool stops = false;
            if (text[i] == '&' && skipCharacterReference(text, i, stops))
                continue;
            if (stops)
                return Read::ParserStops;
            ++i;
        }
        if (i >= n)
            return Read::EndOfText;
        ++i;
        return Read::Done;
    }
    while (i < n && !isWhite(static_cast<unsigned char>(text[i])) && text[i] != '/' && text[i] != '>') {
        if (text[i] == '"' || text[i] == '\'')
            return Read::ParserStops;
        ++i;
    }
    return Read::Done;
}

struct MarkupShape {
    int deepest = 0;
    int mostAttributes = 0;
};

// An upper bound of the element nesting and of the attributes on one
// element that the parser will build from a text. It reads markup as the
// parser does, so that nothing the parser nests hides from the count:
// blanks are the parser's (vertical tab, form feed and byte-order marks
// included), names take every byte from 0x7F up, quoted values and
// character references may swallow markup. It never gives up before the
// end of the text: where it thinks the parser stops, the element it was
// reading stays counted as open and it reads on as text, and a '<' that
// opens nothing it knows counts as a level that never closes, so that where
// it is unsure it counts more, not less. The fuzz target checks it against
// the tree the parser builds. It ends early once a limit is passed.
MarkupShape scanMarkup(const std::string& text, int depthLimit, int attributeLimit)
{
    MarkupShape shape;
    int depth = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto open = [&]() {
        if (++depth > shape.deepest)
            shape.deepest = depth;
        return shape.deepest > depthLimit;
    };
    auto skipPast = [&](const char* end) {
        std::size_t at = text.find(end, i);
        i = at == std::string::npos ? n : at + std::strlen(end);
    };
    while (i < n) {
        if (text[i] == '&') {
            bool stops = false;
            if (!skipCharacterReference(text, i, stops))
                ++i;
            continue;
        }
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (startsWithNoCase(text, i, "<?xml")) {
            i += 5;
            while (i < n && text[i] != '>') {
                skipWhite(text, i);
                if (startsWithNoCase(text, i, "version") || startsWithNoCase(text, i, "encoding") ||
                    startsWithNoCase(text, i, "standalone")) {
                    if (scanAttribute(text, i) != Read::Done) {
                        if (open())
                            return shape;
                        break;
                    }
                } else {
                    while (i < n && text[i] != '>' && !isWhite(static_cast<unsigned char>(text[i])))
                        ++i;
                }
            }
            if (i < n && text[i] == '>')
                ++i;
        } else if (startsWith(text, i, "<!--")) {
            i += 4;
            skipPast("-->");
        } else if (startsWith(text, i, "<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (startsWith(text, i, "</")) {
            i += 2;
            skipPast(">");
            if (depth > 0)
                --depth;
        } else if (startsWith(text, i, "<!") || startsWith(text, i, "<?")) {
            i += 2;
            skipPast(">");
        } else if (i + 1 < n && isNameStart(static_cast<unsigned char>(text[i + 1]))) {
            // A byte-order mark may stand between '<' and the name.
            ++i;
            skipWhite(text, i);
            if (i >= n || !isNameStart(static_cast<unsigned char>(text[i]))) {
                if (open())
                    return shape;
                continue;
            }
            while (i < n && isNameChar(static_cast<unsigned char>(text[i])))
                ++i;
            // The element is in the tree once its name is read, even when
            // the parser stops inside its tag; an empty one is a level while
            // it lasts.
            if (open())
                return shape;
            int attributes = 0;
            for (;;) {
                skipWhite(text, i);
                if (i >= n)
                    break;
                if (text[i] == '/') {
                    if (i + 1 < n && text[i + 1] == '>') {
                        i += 2;
                        --depth;
                    }
                    break;
                }
                if (text[i] == '>') {
                    ++i;
                    break;
                }
                if (++attributes > shape.mostAttributes) {
                    shape.mostAttributes = attributes;
                    if (attributes > attributeLimit)
                        return shape;
                }
                if (scanAttribute(text, i) != Read::Done)
                    break;
            }
        } else {
            // The parser skips this to the next '>' as markup it does not know.
            if (open())
                return shape;
            ++i;
            skipPast(">");
        }
    }
    return shape;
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
    return scanMarkup(text, limit, std::numeric_limits<int>::max()).deepest;
}

int XmlDocument::mostAttributes(const std::string& text)
{
    return scanMarkup(text, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()).mostAttributes;
}

void XmlDocument::requireMarkup(const std::string& text, const std::string& what)
{
    std::size_t first = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    first = text.find_first_not_of(" \t\r\n", first);
    if (first == std::string::npos || text[first] == '<')
        return;
    constexpr std::size_t kShown = 80;
    const std::string shown = text.size() > kShown ? text.substr(0, kShown) + "..." : text;
    throw XmlException("The " + what + " is expected, not a file name or other text: \"" + shown + "\"");
}

void XmlDocument::checkParsable(const std::string& text)
{
    // The parser steps over a multi-byte sequence by its lead byte alone;
    // a cut sequence would take it past the end of the text.
    if (!isValidUtf8(text))
        throw XmlException("XML text is not valid UTF-8");
    const MarkupShape shape = scanMarkup(text, kMaxDepth, kMaxAttributes);
    if (shape.deepest > kMaxDepth)
        throw XmlException("XML nesting deeper than " + std::to_string(kMaxDepth) + " elements");
    // The parser looks up every attribute among those before it on the
    // element, so their number is bounded before it starts.
    if (shape.mostAttributes > kMaxAttributes)
        throw XmlException("XML element with more than " + std::to_string(kMaxAttributes) + " attributes");
}

XmlDocument XmlDocument::parse(const std::string& text)
{
    checkParsable(text);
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
