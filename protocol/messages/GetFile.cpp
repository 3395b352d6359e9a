#include "messages/GetFile.h"

namespace Quintrel {

const char* const* GetFile::Names()
{
    static const char* const names[] = {"path", "state", "blocksize", "length", "checksum", "error", "canceled", nullptr};
    return names;
}

GetFile::GetFile()
{
    SetParameterNames(Names());
}

std::string GetFile::ToNetworkFormat(bool isRequest) const
{
    return WriteWithCounts(isRequest, {"blocksize", "length"});
}

} // namespace Quintrel
