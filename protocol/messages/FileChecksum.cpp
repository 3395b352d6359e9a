#include "messages/FileChecksum.h"

#include "messages/MD5Digest.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Quintrel {

namespace {

// Closes the descriptor on every path out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool GetFileChecksum(const std::string& path, std::string& checksum)
{
    // POSIX reads report errors that a stream would turn into an early end
    // of file, and a checksum of part of a file must not pass as the whole.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::vector<unsigned char> buffer(std::max<std::size_t>(1, std::min(size, FileChecksumBlockSize)));
    MD5Digest md5;
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        md5.Update(buffer.data(), static_cast<uint64_t>(got));
    }
    checksum = md5.GetDigest();
    return true;
}

} // namespace Quintrel
