#include "messages/cancelPutFile.h"

namespace Quintrel {

const char* const* cancelPutFile::Names()
{
    static const char* const names[] = {"error", nullptr};
    return names;
}

cancelPutFile::cancelPutFile()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
