// The property elements of class XML on any text: they set properties or
// become property members, or are refused with the library's errors, and
// what they build writes and reads back as the same record.
#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/XMLParserClasses/Parser.h"
#include "Xml/XmlElement.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static XModel::LibContext* context = [] {
        auto* c = new XModel::LibContext();
        c->initialize();
        return c;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const XModel::XmlDocument doc = XModel::XmlDocument::parse(text);
        XModel::LayoutDefinition owner(context, 0);
        XModel::CParser().parseProperties(doc.root(), owner);
        XModel::MemoryStream first;
        owner.write(first);
        XModel::LayoutDefinition back(context);
        back.read(first);
        XModel::MemoryStream second;
        back.write(second);
        if (first.size() != second.size())
            std::abort();
    } catch (const XModel::XModelException&) {
    }
    return 0;
}
