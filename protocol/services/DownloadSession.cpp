#include "services/DownloadSession.h"

#include "messages/AtomicFile.h"
#include "messages/BlockTransfer.h"
#include "messages/GetFile.h"
#include "messages/MessageSignalData.h"
#include "messages/QuintrelLoggable.h"
#include "services/ActiveTransfers.h"
#include "services/FileTransferStatus.h"
#include "services/TransferBlock.h"
#include "services/TransferFiles.h"
#include "services/TransferText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Quintrel {

namespace Code = FileTransferStatusCode;
using S = TransferState;

DownloadSession::DownloadSession(ActiveTransfers& transfers, const QuintrelLoggable& log)
    : _transfers(transfers), _log(log)
{
}

// ---------------------------------------------------------------- requester

bool DownloadSession::PrepareTarget(const TransferJob& job, TransferEndpoint& e, std::string& failure)
{
    // The existing local file stays until the new one is complete.
    e.filePath = TemporaryPathFor(job.localPath);
    if (e.filePath.empty()) {
        LogError(_log, "QN7961I std::fstream failed");
        failure = FileTransferStatusText(Code::CannotCreateStream);
        return false;
    }
    e.output = CreateExclusive(e.filePath);
    if (!e.output.IsOpen()) {
        LogError(_log, "QN7962I File open result for " + e.filePath, static_cast<int64_t>(errno));
        e.filePath.clear();
        failure = FileTransferStatusText(Code::CannotOpen);
        return false;
    }
    return true;
}

void DownloadSession::OnReply(MessageSignalData& data, const Message& reply, TransferJob& job, TransferEndpoint& e)
{
    TcpSocket* connection = data.ConnHandle().get();
    const char* error = reply.GetParameter("error");
    if (e.state != S::Opening) {
        // The closing reply. Before this side closed, it can only end the
        // transfer: figures sent then describe no finished file.
        std::string failure = !e.failure.empty() ? e.failure : (error ? std::string(error) : std::string());
        if (failure.empty() && e.state != S::Closing)
            failure = FileTransferStatusText(Code::UnexpectedReply);
        if (failure.empty()) {
            const FileTransferStatus code = ActiveTransfers::CheckClosingReply(reply, e.byteCount, job.checksum);
            if (code != Code::Started)
                failure = FileTransferStatusText(code);
        }
        if (!e.output.Close() && failure.empty())
            failure = FileTransferStatusText(Code::Error);
        if (failure.empty() && !job.localPath.empty()) {
            // Only now does the new file take the old one's place, on the
            // disk when the transfer is reported done.
            if (std::string error; !AtomicFile::Commit(e.filePath, job.localPath, error))
                failure = FileTransferStatusText(Code::CannotRename);
            else
                e.filePath.clear();
        }
        if (failure.empty()) {
            _transfers.ReportProgress(job, e, true);
            _transfers.NotifyCompleted(job, e);
        } else
            _transfers.NotifyFailed(job, e, failure);
        _transfers.EndOn(job, connection);
        return;
    }
    if (error) {
        _transfers.NotifyFailed(job, e, error);
        _transfers.EndOn(job, connection);
        return;
    }
    const char* lengthText = reply.GetParameter("length");
    uint64_t length = 0;
    if (!lengthText) {
        _transfers.SendClose(job, e, FileTransferStatusText(Code::LengthMissing));
        return;
    }
    // The server sends no empty file, so a length of 0 is no opening.
    if (!ReadTransferCount(lengthText, length) || length == 0) {
        _transfers.SendClose(job, e, FileTransferStatusText(Code::LengthInvalid));
        return;
    }
    e.state = S::Open;
    job.totalLength = length;
    ActiveTransfers::TakeOfferedBlockSize(job, reply.GetParameter("blocksize"));
}

void DownloadSession::OnBlockRequest(MessageSignalData& data, Message& request, Message& ack, TransferJob& job,
                                     TransferEndpoint& e)
{
    const char* blockno = request.GetParameter("blockno");
    std::string_view text;
    const bool hasData = BlockData(request, text);
    if (job.server || e.state == S::Closing) {
        // Nothing is received now: the source of a download takes no
        // blocks, and a closing transfer stores none.
        if (e.canceled || !e.failure.empty())
            ack.SetParameter("error", !e.failure.empty() ? e.failure.c_str() : TransferCanceled);
        _transfers.Reply(data, ack, request);
        return;
    }
    if (e.canceled) {
        ack.SetParameter("error", TransferCanceled);
        _transfers.Reply(data, ack, request);
        _transfers.SendClose(job, e, TransferCanceled);
        return;
    }
    // The block before this one is normally stored by now (just after its
    // acknowledgement went out); if that notice is still on its way, it is
    // stored here, before its buffer takes this block.
    if (job.received.held)
        StoreAcknowledged(job, e);
    if (!e.failure.empty()) {
        // An earlier block could not be stored: the transfer ends here.
        ack.SetParameter("error", e.failure.c_str());
        _transfers.Reply(data, ack, request);
        _transfers.SendClose(job, e, e.failure);
        return;
    }
    if (blockno && hasData) {
        // Decoded now and stored once the acknowledgement is out, so that
        // the sender's next block is on its way while this one is hashed
        // and written.
        HoldReceivedBlock(job, text);
        if (!job.received.whole) {
            job.received.Clear();
            const std::string why = FileTransferStatusText(Code::Error);
            ack.SetParameter("error", why.c_str());
            _transfers.Reply(data, ack, request);
            _transfers.SendClose(job, e, why);
            return;
        }
    }
    _transfers.Reply(data, ack, request);
    if (!blockno) {
        // The empty block ends the data: this side names what it received.
        FinishDigest(job);
        job.checksum = e.digest.GetDigest();
        job.totalLength = e.byteCount;
        _transfers.SendClosingFigures(job, e, e.byteCount, request.GetParameter("error"));
    }
}

void DownloadSession::StoreAcknowledged(TransferJob& job, TransferEndpoint& e)
{
    if (job.server || job.direction != TransferJob::Download || !job.received.held)
        return;
    if (StoreReceivedBlock(job, e)) {
        _transfers.ReportProgress(job, e, false);
        return;
    }
    if (e.failure.empty())
        e.failure = FileTransferStatusText(Code::Error);
    e.output.Close();
}

// ---------------------------------------------------------------- server

void DownloadSession::OnOpeningRequest(MessageSignalData& data, Message& request)
{
    const TransferSettings& settings = _transfers.Settings();
    const char* state = request.GetParameter("state");
    const char* path = request.GetParameter("path");
    FileTransferStatus code = Code::Started;
    std::string full;
    std::string refusal;
    TransferFile input;
    uint64_t size = 0;
    if (!state)
        code = Code::StateMissing;
    else if (std::strcmp(state, "begin") != 0)
        code = Code::StateInvalid;
    else if (ResolveTransferPath(settings.storageRoot, path, full, code, refusal)) {
        code = OpenSource(full, input, size);
        if (code == Code::CannotOpen)
            LogWarning(_log, "QN7900W Unable to open input file", full);
    }
    Quintrel::GetFile reply;
    if (code != Code::Started || !refusal.empty()) {
        reply.SetParameter("state", "end");
        reply.SetParameter("error", refusal.empty() ? FileTransferStatusText(code) : refusal.c_str());
        _transfers.Reply(data, reply, request);
        return;
    }
    auto job = _transfers.NewServedJob(TransferJob::Download, full, request);
    job->totalLength = size;
    job->input = std::move(input);
    TransferEndpoint endpoint;
    endpoint.lastActivity = _transfers.Now();
    endpoint.filePath = full;
    endpoint.connection = data.ConnHandle();
    endpoint.forwardInfo = request.GetMessageForwardInfo();
    job->endpoints.push_back(std::move(endpoint));
    TransferEndpoint& e = job->endpoints.back();
    ActiveTransfers::AdjustConnectionLimits(e.connection.get(), job->blockSize);

    reply.SetParameter("length", std::to_string(size).c_str());
    reply.SetParameter("blocksize", std::to_string(job->blockSize).c_str());
    reply.SetParameter("state", "begin");
    _transfers.Reply(data, reply, request);

    // Block 1 goes with the opening reply, and block 2 is read while the
    // first is on its way.
    if (!BuildBlock(*job, e.forwardInfo)) {
        LogError(_log, "QN7951E Cannot read file", full);
        return;
    }
    SendPrepared(*job, e);
    if (e.state != S::LastBlockOut && !BuildBlock(*job, e.forwardInfo))
        LogError(_log, "QN7951E Cannot read file", full);
    TransferJob& added = *job;
    _transfers.Add(std::move(job));
    _transfers.NotifyStarted(added, added.endpoints.back());
}

void DownloadSession::SendPrepared(TransferJob& job, TransferEndpoint& e)
{
    e.byteCount += job.preparedBytes;
    const S next = job.preparedBytes == 0 ? S::LastBlockOut : S::BlockOut;
    _transfers.SendLine(e, TakePreparedLine(job), next);
}

void DownloadSession::OnBlockReply(const Message& reply, TransferJob& job, TransferEndpoint& e)
{
    if (e.state == S::Closing)
        return; // a late acknowledgement; the closing reply decides
    const bool waiting = e.state == S::BlockOut || e.state == S::LastBlockOut || e.state == S::ErrorOut;
    if (!job.server || !waiting) {
        // The receiver of a download sends no blocks to be acknowledged.
        _transfers.SendClose(job, e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    const char* blockno = reply.GetParameter("blockno");
    // Where the endpoint rests when nothing further goes out: the receiver's
    // closing request follows.
    const S rest = e.state == S::LastBlockOut ? S::Drained : S::Halted;
    const auto sendError = [&](const char* text) {
        BlockTransfer block;
        block.SetParameter("error", text);
        e.state = S::ErrorOut;
        _transfers.SendRequest(e, block);
    };
    if (e.canceled) {
        if (blockno)
            sendError(TransferCanceled);
        else
            e.state = rest;
        return;
    }
    if (reply.GetParameter("error")) {
        e.state = rest;
        return;
    }
    if (job.preparedLine.empty() && !BuildBlock(job, e.forwardInfo)) {
        e.failure = FileTransferStatusText(Code::CannotOpen);
        sendError(e.failure.c_str());
        return;
    }
    if (!blockno) {
        e.state = rest; // the empty block was acknowledged
        return;
    }
    SendPrepared(job, e);
}

} // namespace Quintrel
