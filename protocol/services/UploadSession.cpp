#include "services/UploadSession.h"

#include "messages/MessageSignalData.h"
#include "messages/PutFile.h"
#include "messages/QuintrelLoggable.h"
#include "services/ActiveTransfers.h"
#include "services/FileTransferStatus.h"
#include "services/TransferBlock.h"
#include "services/TransferFiles.h"
#include "services/TransferText.h"

#include <algorithm>
#include <cstring>

namespace Quintrel {

namespace Code = FileTransferStatusCode;
using S = TransferState;

namespace {

constexpr const char* TransferCanceledByRequester = "transfer canceled";

} // namespace

UploadSession::UploadSession(ActiveTransfers& transfers, const QuintrelLoggable& log) : _transfers(transfers), _log(log)
{
}

// ---------------------------------------------------------------- requester

void UploadSession::OnReply(MessageSignalData& data, const Message& reply, TransferJob& job, TransferEndpoint& e)
{
    TcpSocket* connection = data.ConnHandle().get();
    const char* error = reply.GetParameter("error");
    if (e.state != S::Opening) {
        // The closing reply; only one to this side's own closing request
        // can complete the transfer.
        if (!e.failure.empty() || error)
            _transfers.NotifyFailed(job, e, !e.failure.empty() ? e.failure : std::string(error));
        else if (e.state != S::Closing)
            _transfers.NotifyFailed(job, e, FileTransferStatusText(Code::UnexpectedReply));
        else if (const FileTransferStatus code =
                     ActiveTransfers::CheckClosingReply(reply, job.byteCount, job.checksum);
                 code != Code::Started)
            _transfers.NotifyFailed(job, e, FileTransferStatusText(code));
        else {
            _transfers.ReportProgress(job, e, true);
            _transfers.NotifyCompleted(job, e);
        }
        _transfers.EndOn(job, connection);
        ContinueAll();
        return;
    }
    if (error) {
        _transfers.NotifyFailed(job, e, error);
        _transfers.EndOn(job, connection);
        ContinueAll();
        return;
    }
    e.state = S::Open;
    ActiveTransfers::TakeOfferedBlockSize(job, reply.GetParameter("blocksize"));
    Continue(job);
}

void UploadSession::Continue(TransferJob& job)
{
    if (job.server || job.direction != TransferJob::Upload || job.endpoints.empty())
        return;
    // All endpoints move in lock-step: the next block leaves once every one
    // has acknowledged the current one.
    const auto all = [&](S state) {
        return std::all_of(job.endpoints.begin(), job.endpoints.end(),
                           [state](const TransferEndpoint& e) { return e.state == state; });
    };
    if (all(S::Drained)) {
        FinishDigest(job);
        job.checksum = job.digest.GetDigest();
        for (auto& e : job.endpoints)
            _transfers.SendClosingFigures(job, e, job.byteCount);
        return;
    }
    if (!all(S::Open))
        return;
    if (job.preparedLine.empty() && !BuildBlock(job, job.endpoints.front().forwardInfo)) {
        LogError(_log, "QN7951E Cannot read file", job.localPath);
        for (auto& e : job.endpoints)
            _transfers.SendClose(job, e, FileTransferStatusText(Code::CannotOpen));
        return;
    }
    const uint64_t bytes = job.preparedBytes;
    std::string line = TakePreparedLine(job);
    // Every device but the last gets a copy; the last takes the buffer.
    for (std::size_t i = 0; i < job.endpoints.size(); ++i) {
        TransferEndpoint& e = job.endpoints[i];
        e.byteCount += bytes;
        const S next = bytes == 0 ? S::LastBlockOut : S::BlockOut;
        _transfers.SendLine(e, i + 1 < job.endpoints.size() ? line : std::move(line), next);
        _transfers.ReportProgress(job, e, false);
    }
}

void UploadSession::ContinueAll()
{
    auto& jobs = _transfers.All();
    for (std::size_t i = 0; i < jobs.size(); ++i)
        Continue(*jobs[i]);
}

// ---------------------------------------------------------------- both roles

void UploadSession::OnBlockReply(const Message& reply, TransferJob& job, TransferEndpoint& e)
{
    if (e.state == S::Closing)
        return; // a late acknowledgement; the closing reply decides
    if (job.server) {
        // The receiver of an upload sends no blocks to be acknowledged.
        _transfers.SendClose(job, e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    if (e.state == S::BlockOut)
        e.state = S::Open;
    else if (e.state == S::LastBlockOut)
        e.state = S::Drained;
    else {
        _transfers.SendClose(job, e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    if (e.canceled) {
        _transfers.SendClose(job, e, TransferCanceledByRequester);
        return;
    }
    if (const char* error = reply.GetParameter("error")) {
        _transfers.SendClose(job, e, error);
        return;
    }
    Continue(job);
}

// ---------------------------------------------------------------- server

void UploadSession::OnOpeningRequest(MessageSignalData& data, Message& request)
{
    const TransferSettings& settings = _transfers.Settings();
    const char* state = request.GetParameter("state");
    const char* path = request.GetParameter("path");
    const char* lengthText = request.GetParameter("length");
    FileTransferStatus code = Code::Started;
    std::string refusal;
    std::string full;
    std::string temp;
    uint64_t length = 0;
    TransferFile output;
    if (!state)
        code = Code::StateMissing;
    else if (std::strcmp(state, "begin") != 0)
        code = Code::StateInvalid;
    else if (!lengthText)
        code = Code::LengthMissing;
    else if (!ReadTransferCount(lengthText, length) || length == 0)
        code = Code::LengthInvalid;
    else if (ResolveTransferPath(settings.storageRoot, path, full, code, refusal)) {
        if (IsFolder(full))
            code = Code::SourceIsFolder;
        else {
            // The target stays as it is until the new content has arrived
            // whole and matched its checksum.
            temp = TemporaryPathFor(full);
            if (temp.empty())
                code = Code::CannotCreateStream;
            else {
                output = CreateExclusive(temp);
                if (!output.IsOpen()) {
                    LogWarning(_log, "QN7900W Unable to open output file", full);
                    code = Code::CannotOpen;
                }
            }
        }
    }
    Quintrel::PutFile reply;
    if (code != Code::Started || !refusal.empty()) {
        reply.SetParameter("error", refusal.empty() ? FileTransferStatusText(code) : refusal.c_str());
        reply.SetParameter("state", "begin");
        _transfers.Reply(data, reply, request);
        return;
    }
    auto job = _transfers.NewServedJob(TransferJob::Upload, full, request);
    job->tempPath = temp;
    const char* checksum = request.GetParameter("checksum");
    job->checksum = checksum ? LowerCaseChecksum(checksum) : std::string();
    job->totalLength = length;
    TransferEndpoint endpoint;
    endpoint.lastActivity = _transfers.Now();
    endpoint.filePath = full;
    endpoint.connection = data.ConnHandle();
    endpoint.forwardInfo = request.GetMessageForwardInfo();
    endpoint.output = std::move(output);
    endpoint.state = S::Receiving;
    job->endpoints.push_back(std::move(endpoint));
    ActiveTransfers::AdjustConnectionLimits(job->endpoints.back().connection.get(), ReceiveLimit(*job));
    reply.SetParameter("blocksize", std::to_string(job->blockSize).c_str());
    reply.SetParameter("state", "begin");
    TransferJob& added = *job;
    _transfers.Add(std::move(job));
    _transfers.NotifyStarted(added, added.endpoints.back());
    _transfers.Reply(data, reply, request);
}

void UploadSession::OnBlockRequest(MessageSignalData& data, Message& request, Message& ack, TransferJob& job,
                                   TransferEndpoint& e)
{
    if (!job.server) {
        // The source of an upload takes no blocks: acknowledged, nothing more.
        _transfers.Reply(data, ack, request);
        return;
    }
    const char* blockno = request.GetParameter("blockno");
    std::string_view text;
    const bool hasData = BlockData(request, text);
    if (e.canceled || !e.failure.empty()) {
        ack.SetParameter("error", e.canceled ? TransferCanceled : e.failure.c_str());
        _transfers.Reply(data, ack, request);
        return;
    }
    bool hold = false;
    if (blockno && hasData) {
        // Data held from the previous block is stored before it is replaced.
        if (job.received.held && !StoreReceivedBlock(job, e)) {
            e.failure = FileTransferStatusText(Code::Error);
            e.output.Close();
            ack.SetParameter("error", e.failure.c_str());
            _transfers.Reply(data, ack, request);
            return;
        }
        if (text.size() > ReceiveLimit(job)) {
            e.failure = FileTransferStatusText(Code::Error);
            e.output.Close();
            ack.SetParameter("error", e.failure.c_str());
        } else {
            hold = true;
        }
    }
    _transfers.Reply(data, ack, request);
    // The answer tells nothing of the data (a block that is not whole Base64
    // fails the next answer, once it is found unfit to store), so it leaves
    // first and the block is decoded while the sender takes it and sends the
    // next. The line is still in hand here: its answer's notice, which
    // stores the block, comes after this returns.
    if (hold)
        HoldReceivedBlock(job, text);
}

void UploadSession::StoreAcknowledged(TransferJob& job, TransferEndpoint& e)
{
    if (!job.server || job.direction != TransferJob::Upload)
        return;
    if (!StoreReceivedBlock(job, e) && e.failure.empty()) {
        e.failure = FileTransferStatusText(Code::Error);
        e.output.Close();
    }
}

} // namespace Quintrel
