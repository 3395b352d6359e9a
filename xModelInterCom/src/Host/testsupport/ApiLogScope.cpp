/*
 * Reads the model-stream text back out of a handed-out record and frees the record.
 */
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include "Stream/MemoryStream.h"
#include "Host/XData.h"

namespace XModel::testsupport {

std::string takeText(XData* record)
{
    if (record == nullptr)
        return "<null record>";
    MemoryStream stream;
    if (record->length > 0)
        stream.writeRaw(record->data, static_cast<std::uint32_t>(record->length));
    std::string text;
    // A record without payload skips the read and gives an empty string.
    if (record->length > 0)
        stream.readString(text);
    Interop::freeHanded(record);
    return text;
}

} // namespace XModel::testsupport
