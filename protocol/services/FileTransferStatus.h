#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <map>

namespace Quintrel {

// Outcome of one step of a block-wise transfer; the texts travel in the
// "error" of transfer messages and in the status callbacks.
using FileTransferStatus = uint8_t;

namespace FileTransferStatusCode {
inline constexpr FileTransferStatus Ready = 0;
inline constexpr FileTransferStatus Started = 1;
inline constexpr FileTransferStatus EndPointUnknown = 2;
inline constexpr FileTransferStatus FileMissing = 3;
inline constexpr FileTransferStatus SourceIsFolder = 4;
inline constexpr FileTransferStatus CannotStat = 5;
inline constexpr FileTransferStatus LocalFileEmpty = 6;
inline constexpr FileTransferStatus CannotCreateStream = 7;
inline constexpr FileTransferStatus CannotOpen = 8;
inline constexpr FileTransferStatus CannotRename = 9;
inline constexpr FileTransferStatus CannotRemove = 10;
inline constexpr FileTransferStatus NoConnection = 11;
inline constexpr FileTransferStatus UnexpectedReply = 12;
inline constexpr FileTransferStatus Error = 13;
inline constexpr FileTransferStatus BlockProcessed = 14;
inline constexpr FileTransferStatus Completed = 15;
inline constexpr FileTransferStatus StateMissing = 16;
inline constexpr FileTransferStatus StateInvalid = 17;
inline constexpr FileTransferStatus LengthMissing = 18;
inline constexpr FileTransferStatus LengthInvalid = 19;
inline constexpr FileTransferStatus LengthMismatch = 20;
inline constexpr FileTransferStatus ChecksumMismatch = 21;
inline constexpr FileTransferStatus PathMissing = 22;
inline constexpr FileTransferStatus PathInvalid = 23;
inline constexpr FileTransferStatus EndPointDisconnected = 24;
} // namespace FileTransferStatusCode

// Every code with its text, filled once and never changed.
QNTL_API const std::map<FileTransferStatus, const char*>& FileTransferStatusTable();
// The text of a code; "error" for a code outside the table.
QNTL_API const char* FileTransferStatusText(FileTransferStatus code);

} // namespace Quintrel
