// The model library's XML layer on any text: it parses or refuses without
// running out of stack, and what it accepts prints, reparses and clones.
// The nesting and attribute counts that guard the parser are checked
// against what the parser then builds: they may say more, never less.
#include "Xml/XmlElement.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Built {
    int depth = 0;
    int attributes = 0;
};

// Walked without recursion, so that a guard that lets a deep text through
// fails here by the check, not by this walk's stack.
Built measure(const TiXmlDocument& document)
{
    Built built;
    std::vector<std::pair<const TiXmlNode*, int>> pending{{&document, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (const TiXmlElement* element = node->ToElement()) {
            ++depth;
            int attributes = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
                ++attributes;
            built.attributes = std::max(built.attributes, attributes);
        }
        built.depth = std::max(built.depth, depth);
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, depth);
    }
    return built;
}

void checkGuardAgainstParser(const std::string& text)
{
    using XModel::XmlDocument;
    if (!XmlDocument::isValidUtf8(text))
        return;
    const int depth = XmlDocument::nestingDepth(text, XmlDocument::kMaxDepth);
    if (depth > XmlDocument::kMaxDepth)
        return;
    // What the parser builds stays in the document when it stops at an error.
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const Built built = measure(document);
    if (built.depth > depth || built.attributes > XmlDocument::mostAttributes(text))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    checkGuardAgainstParser(text);
    try {
        XModel::XmlDocument doc = XModel::XmlDocument::parse(text);
        XModel::XmlElement root = doc.root();
        std::string printed = root.print();
        XModel::XmlDocument copy = root.clone();
        // A character reference to NUL puts a NUL into a value, and the
        // parser's copy keeps values as C strings, so it cuts them there;
        // the printer writes that NUL as "&#x00;".
        if (copy.root().print() != printed && printed.find("&#x00;") == std::string::npos)
            std::abort();
        for (auto child = root.firstChild(); child; child = child->nextSibling())
            child->forEachAttribute([](const std::string&, const std::string&) {});
    } catch (const XModel::XmlException&) {
    }
    return 0;
}
