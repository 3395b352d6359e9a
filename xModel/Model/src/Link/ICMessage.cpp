#include "Link/ICMessage.h"

namespace XModel {

const char* linkFormatName(std::int32_t format)
{
    switch (format) {
    case FormatVariant: return "variant";
    case FormatNorm: return "norm";
    case FormatNumber: return "number";
    case FormatString: return "string";
    default: return "unknown";
    }
}

} // namespace XModel
