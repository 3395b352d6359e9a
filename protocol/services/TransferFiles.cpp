#include "services/TransferFiles.h"

#include "messages/SecureRandom.h"
#include "services/ConfinedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Quintrel {

namespace Code = FileTransferStatusCode;

namespace {

// Version 4 UUID text from the secure generator; empty when it failed.
std::string RandomUuid()
{
    unsigned char bytes[16];
    if (!SecureRandomBytes(bytes, sizeof bytes))
        return {};
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace

FileTransferStatus OpenSource(const std::string& path, TransferFile& input, uint64_t& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Code::FileMissing : Code::CannotStat;
    if (S_ISDIR(st.st_mode))
        return Code::SourceIsFolder;
    if (!S_ISREG(st.st_mode))
        return Code::CannotStat;
    input = TransferFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.IsOpen())
        return Code::CannotOpen;
    size = static_cast<uint64_t>(st.st_size);
    return Code::Started;
}

std::string TemporaryPathFor(const std::string& target)
{
    const std::string uuid = RandomUuid();
    if (uuid.empty())
        return {};
    return target + ".part-" + uuid;
}

TransferFile CreateExclusive(const std::string& path)
{
    return TransferFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

void RemoveQuietly(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

bool ResolveTransferPath(const std::string& root, const char* path, std::string& full, FileTransferStatus& code,
                         std::string& refusal)
{
    if (!path)
        code = Code::PathMissing;
    else if (!*path)
        code = Code::PathInvalid;
    else if (root.empty())
        refusal = NoStorageRoot;
    else if (!ResolveConfinedPath(root, path, full))
        code = Code::PathInvalid;
    else
        return true;
    return false;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace Quintrel
