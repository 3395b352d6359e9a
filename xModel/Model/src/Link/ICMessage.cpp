/*
 * Names a value format number for display, and tells the host's connection events from other link
 * records by comparing tag texts.
 */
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

bool isHostEventRecord(const ICMessage& record)
{
    // A new host event kind has to be added here by hand, or it passes as an ordinary record.
    for (const std::string_view word : {ICMessageOnAccept::kTag, ICMessageOnClose::kTag, ICMessageOnCloseAll::kTag,
                                        ICMessageOnConnection::kTag, ICMessageOnConnectionError::kTag,
                                        ICMessageOnDeviceDiscovery::kTag})
        if (record.tag == word)
            return true;
    return false;
}

} // namespace XModel
