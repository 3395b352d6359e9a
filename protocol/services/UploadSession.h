#pragma once

#include "services/TransferJob.h"

#include <memory>

namespace Quintrel {

class QuintrelLoggable;

class ActiveTransfers;
class Message;
class MessageSignalData;

// The "putfile" direction, in both roles: the requester is the source and
// sends its file in lock-step to every device of the job; the server
// receives it into a temporary file that replaces the target only once
// length and checksum have matched.
//
// States of a requester endpoint (TransferState):
//   Queued -> Opening            the opening request went out at activation
//   Opening -> Open              the opening reply accepted (its "error" ends it)
//   Open -> BlockOut             a block went to every device of the job
//   Open -> LastBlockOut         the empty block went out: the data ended
//   BlockOut -> Open, LastBlockOut -> Drained   acknowledged ("@block")
//   Drained -> Closing           every device acknowledged the empty block
//   any -> Closing               a cancel, a peer's error, an unexpected reply
//   Closing -> (removed)         the closing reply: completed or failed
// A server endpoint is Receiving from the accepted opening until the
// peer's closing request (ActiveTransfers::ServeClosingRequest).
//
// Threads: no lock of its own; every call is made with the service's
// transfer lock held, on the engine's loop thread.
class UploadSession {
public:
    UploadSession(ActiveTransfers& transfers, const QuintrelLoggable& log);

    // --- requester
    // "@putfile" for the endpoint of a requested upload on data's connection.
    void OnReply(MessageSignalData& data, const Message& reply, TransferJob& job, TransferEndpoint& endpoint);
    // Sends the next step of the job once every endpoint is ready for it.
    void Continue(TransferJob& job);
    // An upload to several devices waits for every acknowledgement; one
    // that left must not hold the others back.
    void ContinueAll();

    // --- both roles
    void OnBlockReply(const Message& reply, TransferJob& job, TransferEndpoint& endpoint);

    // --- server
    // A "putfile" opening request on a connection without a transfer.
    void OnOpeningRequest(MessageSignalData& data, Message& request);
    // "block": the data is held until the acknowledgement has been written.
    void OnBlockRequest(MessageSignalData& data, Message& request, Message& ack, TransferJob& job,
                        TransferEndpoint& endpoint);
    // The acknowledgement went out: the held data is stored now.
    void StoreAcknowledged(TransferJob& job, TransferEndpoint& endpoint);

private:
    ActiveTransfers& _transfers;
    const QuintrelLoggable& _log;
};

} // namespace Quintrel
