#include "services/ChecksumWorker.h"

#include "messages/FileChecksum.h"

namespace Quintrel {

ChecksumWorker::~ChecksumWorker()
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _stopping = true;
        _jobs.clear();
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void ChecksumWorker::Submit(std::vector<std::string> paths, Completion completion)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_stopping)
            return;
        _jobs.push_back(Job{std::move(paths), std::move(completion)});
        if (!_thread.joinable())
            _thread = std::thread([this] { Run(); });
    }
    _wake.notify_one();
}

ChecksumWorker::Checksums ChecksumWorker::Compute(const std::vector<std::string>& paths,
                                                   const std::function<bool()>& stop)
{
    Checksums sums;
    sums.reserve(paths.size());
    for (const std::string& path : paths) {
        if (stop && stop())
            break;
        std::string checksum;
        if (GetFileChecksum(path, checksum))
            sums.emplace_back(std::move(checksum));
        else
            sums.emplace_back();
    }
    return sums;
}

void ChecksumWorker::Run()
{
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        _wake.wait(guard, [this] { return _stopping || !_jobs.empty(); });
        if (_stopping)
            return;
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        guard.unlock();
        bool stopped = false;
        Checksums sums = Compute(job.paths, [this, &stopped] {
            std::lock_guard<std::mutex> check(_lock);
            stopped = _stopping;
            return stopped;
        });
        // An exception leaving the thread would end the process.
        if (!stopped && job.completion) {
            try {
                job.completion(std::move(sums));
            } catch (...) {
            }
        }
        guard.lock();
    }
}

} // namespace Quintrel
