#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Quintrel {

// The system calls by which a file takes another's place, in one place: a
// test puts steps in their place that fail from a chosen one on, as a
// process that stops there would.
class QNTL_API FileSteps {
public:
    virtual ~FileSteps();
    // All the bytes, or false.
    virtual bool Write(int fd, const char* data, std::size_t size);
    virtual bool Sync(int fd);
    virtual bool Rename(const std::string& from, const std::string& to);
    // False when the folder's entries could not be synced; a folder that
    // cannot be opened (no read access) is no failure.
    virtual bool SyncFolder(const std::string& folder);
    // Removes a file (a copy that will not be used); false when it stays.
    virtual bool Remove(const std::string& path);

    static FileSteps& Standard();
};

// Replaces a file as a whole: the content goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the target, and the
// folder flushed after the rename, so a crash or a full disk leaves either
// the old file or the new one, never a part of either, and a write that
// answered outlives a power cut. Every store of the protocol side that
// replaces a file does it through here (the JSON parameter store and its
// presets, the gateway's project device files and Descriptor.json, a
// transferred file's commit).
class QNTL_API AtomicFile {
public:
    // False with a reason in error when any step fails; the target is then
    // unchanged and no temporary file is left behind. An existing target
    // keeps its permission bits.
    static bool Write(const std::string& path, const std::string& content, std::string& error,
                      FileSteps& steps = FileSteps::Standard());

    // The same with the permission bits given: the temporary file has them
    // from its first byte on, so content that is private never lies about
    // readable, not even in a copy a crash leaves behind.
    static bool Write(const std::string& path, const std::string& content, std::string& error, unsigned mode,
                      FileSteps& steps = FileSteps::Standard());

    // A file already written in the target's folder takes the target's
    // place: synced, renamed over it, the folder synced. On a failure the
    // target is as it was; the file is left to its writer.
    static bool Commit(const std::string& written, const std::string& path, std::string& error,
                       FileSteps& steps = FileSteps::Standard());

    // True when the name is exactly one of Write's temporary files: a
    // non-empty name, ".tmp." and six letters or digits.
    static bool IsTemporaryName(std::string_view name);

    // A temporary file that a write cut short by a kill left beside the
    // file; error is empty when it was removed.
    struct Leftover {
        std::string path;
        std::string error;
    };
    // Removes the temporary files of Write beside path (of path itself and
    // of every name that begins with its name), as a store does at its
    // opening before it writes.
    static std::vector<Leftover> RemoveLeftovers(const std::string& path);
};

} // namespace Quintrel
