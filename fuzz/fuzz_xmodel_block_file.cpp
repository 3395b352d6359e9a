// A block file (deployment package, initial presets) from outside opened
// as an SQLite block store: any bytes give a clear refusal or a store whose
// listing and blocks can be read.
#include "Exceptions/XModelException.h"
#include "Storage/SQLiteDataBlockProvider.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // On tmpfs where there is one: a file per input on disk would hold the
    // run to a few hundred inputs a second.
    static const bool shm = ::access("/dev/shm", W_OK) == 0;
    char path[] = "/dev/shm/fuzz-block-file-XXXXXX";
    char plain[] = "/tmp/fuzz-block-file-XXXXXX";
    char* const chosen = shm ? path : plain;
    const int fd = ::mkstemp(chosen);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) {
        try {
            XModel::SQLiteDataBlockProvider store(chosen, true, false);
            std::list<XModel::DataBlockEntry> entries;
            if (store.listBlocks(entries, "")) {
                for (const auto& e : entries) {
                    // A damaged index may lead a name to another row, so
                    // the sizes need not agree; reading must still be safe.
                    std::string bytes;
                    store.readBlockToString(e.name, bytes);
                }
            }
        } catch (const XModel::XModelException&) {
            // A file that is no database is refused.
        }
    }
    ::unlink(chosen);
    return 0;
}
