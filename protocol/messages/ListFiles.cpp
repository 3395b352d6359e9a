#include "messages/ListFiles.h"

namespace Quintrel {

const char* const* ListFiles::Names()
{
    static const char* const names[] = {"path", "name", "size", "creationdate", "modifieddate", "checksum", "readonly", "version", "error", nullptr};
    return names;
}

ListFiles::ListFiles()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
