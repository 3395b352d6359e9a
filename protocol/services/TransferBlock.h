#pragma once

#include "services/TransferJob.h"

#include <string_view>

namespace Quintrel {

class Message;
class MessageForwardInfo;

// One block of a transfer, both ways: the source reads the next piece of
// its file and builds the whole "block" line in one buffer, the receiver
// decodes the Base64 text it was sent in place and stores it. No sockets:
// the sessions send what is built here.

// Builds the job's next block line into its prepared line: the file's next
// raw block, or the empty block once the file has no more. Adds what was
// read to the job's byte count, and to its digest in the background (from
// the block buffer they were read into). False on a read error (the input
// is closed and nothing is prepared).
bool BuildBlock(TransferJob& job, const MessageForwardInfo& info);

// Moves the prepared line out, to be sent, and leaves nothing prepared.
std::string TakePreparedLine(TransferJob& job);

// Gives the job a buffer for its next line (that of a line written
// earlier, which the connection hands back), unless it holds a large
// enough one already; so two buffers take turns for all of a file's blocks.
void ReuseLineBuffer(TransferJob& job, std::string buffer);

// Decodes a received block's Base64 text into one of the job's block
// buffers (one the digest is done with), where it waits for
// StoreReceivedBlock. Text that is not whole Base64, or
// longer than a received block may be (ReceiveLimit), is held as a failure
// for StoreReceivedBlock to report. Empty text holds nothing.
void HoldReceivedBlock(TransferJob& job, std::string_view text);

// Stores the job's held block for the endpoint: added to the count,
// written to the endpoint's output (in the file when this returns) and then
// given to the digest (the endpoint's for a download, the job's for an
// upload), which hashes it in the background. False when the held text was
// refused, the block begins past an upload's announced length, or cannot be
// written whole; nothing is held afterwards either way.
bool StoreReceivedBlock(TransferJob& job, TransferEndpoint& endpoint);

// Waits until every block built or stored so far is in its digest, which
// may then be read.
void FinishDigest(TransferJob& job);

// The "data" text of a received block, without a copy; false when none.
bool BlockData(const Message& block, std::string_view& text);

// The bytes whole Base64 text stands for; 0 for none.
uint64_t Base64Bytes(std::string_view text);

} // namespace Quintrel
