#include "messages/PutFile.h"

namespace Quintrel {

const char* const* PutFile::Names()
{
    static const char* const names[] = {"path", "state", "length", "blocksize", "checksum", "error", "canceled", nullptr};
    return names;
}

PutFile::PutFile()
{
    SetParameterNames(Names());
}

std::string PutFile::ToNetworkFormat(bool isRequest) const
{
    return WriteWithCounts(isRequest, {"length", "blocksize"});
}

} // namespace Quintrel
