#pragma once

#include "Types/Export.h"

#include <string>

namespace XModel {

// The steps by which every store of the library changes its files, in one
// place: a new file is written beside its target, synced, renamed over it,
// and the folder synced after the rename, so the target holds the old bytes
// or the new ones whole and the rename outlives a power cut. A test puts a
// recording or failing disk in the standard one's place to see the order of
// the steps, or to stop a store at any one of them.
//
// Thread contract: the standard disk keeps no state of its own; any thread.
class XMODEL_API StoreDisk {
public:
    virtual ~StoreDisk();

    // A file made anew (or cut to nothing) holding the bytes, not synced; a
    // link at the path is not followed.
    virtual bool write(const std::string& path, const std::string& bytes);
    // The bytes of a file, or the entries of a folder, reach the disk; false
    // when it does not open (a link is not followed) or the sync fails.
    virtual bool sync(const std::string& path);
    // Everything written to the file system that holds the path reaches the
    // disk: one sync for a batch of many files.
    virtual bool syncAll(const std::string& path);
    virtual bool rename(const std::string& from, const std::string& to);
    // A file, or an empty folder; true when nothing is left at the path.
    virtual bool remove(const std::string& path);
    virtual void removeAll(const std::string& path);

    // The folder's entries reach the disk ("." for a bare name).
    bool syncFolderOf(const std::string& path);
    // A copy already written beside the target made the target: synced,
    // renamed over it, the folder synced; on a failure the copy goes.
    bool commit(const std::string& copy, const std::string& target);
    // The bytes replace the file whole: written beside it, then committed.
    bool replace(const std::string& path, const std::string& bytes);

    static StoreDisk& standard();
};

// The bytes of a file, or the entries of a folder, reach the disk (the
// standard disk's sync).
XMODEL_API bool syncToDisk(const std::string& path);

// A new empty file beside the target that no one else holds, made with the
// mode a plain create would give it, for a copy that is to replace the
// target by a rename: its name is ".~", the target's file name (up to 64
// bytes), then "." and the process id, a counter and a random number, so a
// copy a killed writer left never stands in a later one's way. The copy is
// the process's own until releaseTemp (commit and replace release theirs).
// Empty when none could be made (errno tells why).
XMODEL_API std::string makeTempBeside(const std::string& target);
XMODEL_API void releaseTemp(const std::string& copy);

// Whether a file name is one of makeTempBeside's copies, or the "-journal"
// SQLite keeps beside one.
XMODEL_API bool isCopyName(const std::string& name);

// Removes the copies beside files of the folder (and of its folders, when
// deep) whose writer is gone: another process that no longer runs, or this
// one when the copy is none it is writing; a copy's SQLite journal goes with
// it. Other ".~" files older than ten minutes are what writers of old left,
// and go too. Links are not followed; the answer is how many went.
XMODEL_API int removeLeftoverCopies(const std::string& folder, bool deep);

} // namespace XModel
