#pragma once

#include "services/TransferJob.h"

namespace Quintrel {

class MessageForwardInfo;

// One block of a transfer, both ways: the source reads the next piece of
// its file and builds the whole "block" line in one buffer, the receiver
// decodes the Base64 text it was sent in place and stores it. No sockets:
// the sessions send what is built here.

// Builds the job's next block line into its prepared line: the file's next
// raw block, or the empty block once the file has no more. Adds what was
// read to the job's digest and byte count. False on a read error (the
// input is closed and nothing is prepared).
bool BuildBlock(TransferJob& job, const MessageForwardInfo& info);

// Stores the job's received Base64 text for the endpoint: decoded, added to
// the digest and count (the endpoint's for a download, the job's for an
// upload) and written to the endpoint's output. False when the text is not
// whole Base64, is longer than a received block may be (ReceiveLimit),
// begins past an upload's announced length, or cannot be written; the text
// is gone afterwards either way.
bool StoreReceivedBlock(TransferJob& job, TransferEndpoint& endpoint);

// The bytes whole Base64 text stands for; 0 for none.
uint64_t Base64Bytes(const char* text);

} // namespace Quintrel
