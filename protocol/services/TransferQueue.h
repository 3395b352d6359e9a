#pragma once

#include "services/IFileTransferService.h"
#include "services/TransferJob.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

class ActiveTransfers;

// The transfers asked for and not started yet, in request order. Requests
// for the same local file merge: a repeated one replaces the queued one,
// and another device with the same block size joins the queued job.
//
// Threads: no lock of its own; every call is made with the service's
// transfer lock held (requests on any thread, the activation on the loop's).
class TransferQueue {
public:
    // Queues a job per file, each with an endpoint per device; blockSize is
    // already clamped.
    void Add(TransferJob::Direction direction, const std::vector<std::string>& devices,
             const IFileTransferService::FilePairs& files, uint64_t blockSize,
             const IFileTransferService::CompletionCallback& completion);
    // The front job, taken out, when it may start now: fewer than limit
    // transfers run and none of its devices has one running. A front job
    // that must wait holds back those behind it.
    std::unique_ptr<TransferJob> TakeStartable(const ActiveTransfers& active, uint64_t limit);
    std::size_t Size() const { return _jobs.size(); }
    void Clear() { _jobs.clear(); }

private:
    std::deque<std::unique_ptr<TransferJob>> _jobs;
};

} // namespace Quintrel
