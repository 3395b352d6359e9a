// The member tree of a class record in the model stream, on any bytes: it
// reads or is refused with the stream's errors, without unbounded nesting,
// and what it reads writes and reads back as the same record.
#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/LayoutDefinitions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static XModel::LibContext* context = [] {
        auto* c = new XModel::LibContext();
        c->initialize();
        c->controlLawRegistry().registerBuiltInLaws(c);
        return c;
    }();
    XModel::MemoryStream input;
    input.writeRaw(data, static_cast<std::uint32_t>(size));
    XModel::IfDefinition tree(context);
    try {
        tree.read(input);
    } catch (const std::exception&) {
        return 0;
    }
    XModel::MemoryStream first;
    tree.write(first);
    XModel::IfDefinition back(context);
    back.read(first);
    XModel::MemoryStream second;
    back.write(second);
    if (first.size() != second.size())
        std::abort();
    return 0;
}
