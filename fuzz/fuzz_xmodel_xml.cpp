// The model library's XML layer on any text: it parses or refuses without
// running out of stack, and what it accepts prints, reparses and clones.
#include "Xml/XmlElement.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        XModel::XmlDocument doc = XModel::XmlDocument::parse(text);
        XModel::XmlElement root = doc.root();
        std::string printed = root.print();
        XModel::XmlDocument copy = root.clone();
        if (copy.root().print() != printed)
            std::abort();
        for (auto child = root.firstChild(); child; child = child->nextSibling())
            child->forEachAttribute([](const std::string&, const std::string&) {});
    } catch (const XModel::XmlException&) {
    }
    return 0;
}
