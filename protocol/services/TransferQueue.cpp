#include "services/TransferQueue.h"

#include "services/ActiveTransfers.h"

#include <algorithm>

namespace Quintrel {

void TransferQueue::Add(TransferJob::Direction direction, const std::vector<std::string>& devices,
                        const IFileTransferService::FilePairs& files, uint64_t size,
                        const IFileTransferService::CompletionCallback& completion)
{
    auto newEndpoint = [&](const std::string& device, const std::string& remote) {
        TransferEndpoint e;
        e.deviceId = device;
        e.remotePath = remote;
        e.completion = completion;
        return e;
    };
    auto newJob = [&](const std::string& local) {
        auto job = std::make_unique<TransferJob>();
        job->localPath = local;
        job->direction = direction;
        job->blockSize = size;
        job->rawBlockSize = size / 4 * 3;
        return job;
    };
    auto queueNew = [&](const std::string& local, const std::string& remote) {
        auto job = newJob(local);
        for (const auto& d : devices)
            job->endpoints.push_back(newEndpoint(d, remote));
        _jobs.push_back(std::move(job));
    };
    for (const auto& file : files) {
        // Named references rather than a structured binding, which clang
        // does not let the lambdas below capture.
        const auto& local = file.first;
        const auto& remote = file.second;
        const auto same = [&](const TransferJob& q) { return q.direction == direction && q.localPath == local; };
        if (std::none_of(_jobs.begin(), _jobs.end(), [&](const auto& q) { return same(*q); })) {
            queueNew(local, remote);
            continue;
        }
        // A repeated request replaces the queued one.
        for (auto& q : _jobs) {
            if (!same(*q))
                continue;
            auto& eps = q->endpoints;
            eps.erase(std::remove_if(eps.begin(), eps.end(),
                                     [&](const TransferEndpoint& e) {
                                         return e.remotePath == remote &&
                                                std::find(devices.begin(), devices.end(), e.deviceId) != devices.end();
                                     }),
                      eps.end());
        }
        const auto sameSize = [&](const TransferJob& q) { return same(q) && q.blockSize == size; };
        if (std::none_of(_jobs.begin(), _jobs.end(), [&](const auto& q) { return sameSize(*q); })) {
            queueNew(local, remote);
            continue;
        }
        std::vector<TransferEndpoint> overflow;
        for (auto& q : _jobs) {
            if (!sameSize(*q))
                continue;
            for (const auto& d : devices) {
                const bool has = std::any_of(q->endpoints.begin(), q->endpoints.end(),
                                             [&](const TransferEndpoint& e) { return e.deviceId == d; });
                if (!has) {
                    q->endpoints.push_back(newEndpoint(d, remote));
                    overflow.erase(std::remove_if(overflow.begin(), overflow.end(),
                                                  [&](const TransferEndpoint& e) { return e.deviceId == d; }),
                                   overflow.end());
                } else
                    overflow.push_back(newEndpoint(d, remote));
            }
        }
        if (!overflow.empty()) {
            auto job = newJob(local);
            job->endpoints = std::move(overflow);
            _jobs.push_back(std::move(job));
        }
    }
    _jobs.erase(std::remove_if(_jobs.begin(), _jobs.end(),
                               [](const std::unique_ptr<TransferJob>& job) { return job->endpoints.empty(); }),
                _jobs.end());
}

std::unique_ptr<TransferJob> TransferQueue::TakeStartable(const ActiveTransfers& active, uint64_t limit)
{
    if (_jobs.empty() || active.Count() >= limit)
        return nullptr;
    for (const auto& e : _jobs.front()->endpoints)
        if (active.HasDevice(e.deviceId))
            return nullptr;
    auto job = std::move(_jobs.front());
    _jobs.pop_front();
    return job;
}

} // namespace Quintrel
