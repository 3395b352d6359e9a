#pragma once

#include "services/TransferJob.h"

#include <memory>
#include <string>

namespace Quintrel {

class QuintrelLoggable;

class ActiveTransfers;
class Message;
class MessageSignalData;

// The "getfile" direction, in both roles: the server is the source and
// sends its file block by block; the requester receives it into a
// temporary file that takes the local file's place only once the server's
// closing reply has confirmed length and checksum.
//
// States of a requester endpoint (TransferState):
//   Queued -> Opening            the opening request went out at activation
//   Opening -> Open              the opening reply named the length (its "error" ends it)
//   Open -> Closing              the empty block ended the data, or a cancel,
//                                a bad block or an unexpected reply ended it early
//   Closing -> (removed)         the closing reply: completed or failed
// States of a server endpoint:
//   BlockOut -> BlockOut         acknowledged: the next block goes
//   BlockOut -> LastBlockOut     the file ended: the empty block goes
//   LastBlockOut -> Drained      the empty block was acknowledged
//   BlockOut -> Halted           the receiver's error stopped the data
//   any -> ErrorOut              a block with only an error (cancel, unreadable file)
//   then the peer's closing request ends it (ActiveTransfers::ServeClosingRequest).
//
// Threads: no lock of its own; every call is made with the service's
// transfer lock held, on the engine's loop thread.
class DownloadSession {
public:
    DownloadSession(ActiveTransfers& transfers, const QuintrelLoggable& log);

    // --- requester
    // Creates the endpoint's temporary file beside the local path; false
    // with the failure text when it cannot be made.
    bool PrepareTarget(const TransferJob& job, TransferEndpoint& endpoint, std::string& failure);
    // "@getfile" for the endpoint of a requested download on data's connection.
    void OnReply(MessageSignalData& data, const Message& reply, TransferJob& job, TransferEndpoint& endpoint);
    // "block": the data is held until the acknowledgement has been written;
    // the empty block ends the data.
    void OnBlockRequest(MessageSignalData& data, Message& request, Message& ack, TransferJob& job,
                        TransferEndpoint& endpoint);
    // The acknowledgement went out: the held data is stored now. A block
    // that cannot be stored fails the transfer at the next block.
    void StoreAcknowledged(TransferJob& job, TransferEndpoint& endpoint);

    // --- server
    // A "getfile" opening request on a connection without a transfer.
    void OnOpeningRequest(MessageSignalData& data, Message& request);
    void OnBlockReply(const Message& reply, TransferJob& job, TransferEndpoint& endpoint);

private:
    // Sends the prepared block line; false when none could be read.
    void SendPrepared(TransferJob& job, TransferEndpoint& endpoint);

    ActiveTransfers& _transfers;
    const QuintrelLoggable& _log;
};

} // namespace Quintrel
