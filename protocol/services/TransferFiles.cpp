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
    // Nothing to send: the peer is not asked for a transfer of no blocks.
    if (st.st_size == 0)
        return Code::LocalFileEmpty;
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

bool IsTemporaryName(std::string_view name)
{
    static constexpr std::string_view marker = ".part-";
    // 8-4-4-4-12 hex digits; the version digit is 4 and the variant digit one of 8, 9, a, b.
    static constexpr std::string_view shape = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
    if (name.size() <= marker.size() + shape.size())
        return false;
    const std::string_view uuid = name.substr(name.size() - shape.size());
    if (name.substr(name.size() - shape.size() - marker.size(), marker.size()) != marker)
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = uuid[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        const bool ok = shape[i] == '-' ? c == '-'
                        : shape[i] == '4' ? c == '4'
                        : shape[i] == 'v' ? (c == '8' || c == '9' || c == 'a' || c == 'b')
                                          : hex;
        if (!ok)
            return false;
    }
    return true;
}

TransferFile CreateExclusive(const std::string& path)
{
    // Readable too: a received file's digest is made from what was written.
    return TransferFile(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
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
