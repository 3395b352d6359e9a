#pragma once

#include "messages/QntlExport.h"
#include "services/FileTransferStatus.h"
#include "services/TransferJob.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Quintrel {

// The local files of transfers: the source opened for reading, the
// temporary file new content goes to before it replaces its target.

// Opens a regular, non-empty file to send and gives its size; Started, or
// the code that says why not.
FileTransferStatus OpenSource(const std::string& path, TransferFile& input, uint64_t& size);

// A fresh name beside the target, so that the final rename stays on one
// file system and is atomic; empty when no random name could be drawn.
QNTL_API std::string TemporaryPathFor(const std::string& target);

// True when the name is exactly one TemporaryPathFor gives: a non-empty
// name, ".part-" and a version 4 UUID in lower case.
QNTL_API bool IsTemporaryName(std::string_view name);

// Creates the file, which must not exist yet, for writing (and reading).
TransferFile CreateExclusive(const std::string& path);

// Removes the file when the path is not empty; a failure is not reported
// (the file may be gone already).
void RemoveQuietly(const std::string& path);

// The confined path of a peer's transfer request below the storage root;
// false with the code to answer (or, without a root, the refusal text).
bool ResolveTransferPath(const std::string& root, const char* path, std::string& full, FileTransferStatus& code,
                         std::string& refusal);

// The text a peer is refused with while no storage root is set.
inline constexpr const char* NoStorageRoot = "No storage root set";

// True when the path names a folder.
bool IsFolder(const std::string& path);

} // namespace Quintrel
