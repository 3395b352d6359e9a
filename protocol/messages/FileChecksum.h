#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <string>

namespace Quintrel {

// Files are read in pieces of at most this many bytes.
inline constexpr std::size_t FileChecksumBlockSize = 524288;

// MD5 of a whole file as 32 lower-case hex digits. False, with `checksum`
// unchanged, when the file cannot be opened or read.
QNTL_API bool GetFileChecksum(const std::string& path, std::string& checksum);

} // namespace Quintrel

// Also reachable by their names alone.
using Quintrel::FileChecksumBlockSize;
using Quintrel::GetFileChecksum;
