#pragma once

#include "messages/QntlExport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quintrel {

// Computes the MD5 checksums of whole files on a thread of its own, so that
// reading a large file never holds up the event loop (and with it every
// other connection). Jobs run one at a time in the order they were given;
// a job's completion runs on the worker's thread, with one entry per path
// in the given order (empty where the file could not be read), and is
// expected to hand the result on to the thread that needs it.
//
// Threads: Submit may be called from any thread. The thread is started by
// the first job. The destructor lets the file being read finish, drops the
// jobs not begun (their completions are never called) and joins.
class QNTL_API ChecksumWorker {
public:
    using Checksums = std::vector<std::optional<std::string>>;
    using Completion = std::function<void(Checksums)>;

    ChecksumWorker() = default;
    ~ChecksumWorker();
    ChecksumWorker(const ChecksumWorker&) = delete;
    ChecksumWorker& operator=(const ChecksumWorker&) = delete;

    void Submit(std::vector<std::string> paths, Completion completion);

    // The checksums of the files, computed here and now.
    static Checksums Compute(const std::vector<std::string>& paths,
                             const std::function<bool()>& stop = nullptr);

private:
    struct Job {
        std::vector<std::string> paths;
        Completion completion;
    };

    void Run();

    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace Quintrel
