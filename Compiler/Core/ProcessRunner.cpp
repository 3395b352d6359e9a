/*
 * Starts outside programs without a shell, each on a runner thread that spawns the child, copies
 * its output to the log, kills it at the deadline, reaps it and calls the exit handler.
 * runProcess() waits only for the launch attempt, whose result reaches it through a promise;
 * caller and runner then share the child's handle. A process-wide registry keeps the threads, the
 * handles of running children and the ids of finished runners, under one mutex. The exit code is
 * recorded before the handler is called, and a runner's last act is to report its id as finished.
 */
#include "Compiler/Core/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace XModel {

bool ChildProcess::running(std::error_code& error) const
{
    error.clear();
    std::lock_guard lock(mutex_);
    // Answers from the recorded code without asking the system, so a program that has ended but is
    // not yet reaped still counts as running.
    return !code_.has_value();
}

bool ChildProcess::running() const
{
    std::error_code ignored;
    return running(ignored);
}

void ChildProcess::terminate()
{
    std::lock_guard lock(mutex_);
    // Only while not reaped: the id cannot have gone to another process yet.
    if (!code_)
        ::kill(pid_, SIGKILL);
}

bool ChildProcess::waitUntil(std::chrono::steady_clock::time_point until) const
{
    std::unique_lock lock(mutex_);
    // The predicate is tested first, so a child already recorded as ended gives true at once, even
    // when `until` has passed.
    return ended_.wait_until(lock, until, [&] { return code_.has_value(); });
}

std::optional<int> ChildProcess::exitCode() const
{
    std::lock_guard lock(mutex_);
    return code_;
}

void ChildProcess::reaped(int code)
{
    {
        std::lock_guard lock(mutex_);
        code_ = code;
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    ended_.notify_all();
}

std::string commandText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& a : arguments) {
        if (!text.empty())
            text += ' ';
        // An empty argument is quoted too, or it would vanish from the line: {"dot", "a b", ""}
        // gives dot "a b" "". Quotes inside an argument are not escaped, so the result is for
        // reading and cannot be split back reliably.
        const bool plain = !a.empty() && a.find_first_of(" \t\"'\\") == std::string::npos;
        text += plain ? a : "\"" + a + "\"";
    }
    return text;
}

namespace {

// The runner threads of the process. Each thread is joined: by the next
// start once it has finished, or when the library unloads, after the
// programs still running have been killed.
class Runners {
public:
    static Runners& instance()
    {
        // Built on first use, which the language makes thread-safe, and destroyed at exit or
        // unload; that destruction is what kills and joins.
        static Runners runners;
        return runners;
    }

    ~Runners()
    {
        // The threads are moved out under the lock but joined without it. A runner needs the same
        // mutex in finish() before it can end, so joining with the lock held would deadlock.
        std::map<std::uint64_t, std::thread> all;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, child] : children_)
                if (child)
                    child->terminate();
            all.swap(threads_);
        }
        for (auto& [id, thread] : all)
            if (thread.joinable())
                thread.join();
    }

    std::uint64_t start(std::function<void(std::uint64_t)> body)
    {
        std::vector<std::thread> done;
        std::lock_guard lock(mutex_);
        for (std::uint64_t id : finished_) {
            auto it = threads_.find(id);
            if (it != threads_.end()) {
                done.push_back(std::move(it->second));
                threads_.erase(it);
            }
        }
        finished_.clear();
        const std::uint64_t id = next_++;
        // The thread starts while the lock is held, and its finish() needs that lock. Its entry is
        // therefore in threads_ before its id can appear in finished_, however quickly the body
        // ends.
        threads_.emplace(id, std::thread(std::move(body), id));
        // Finished threads are past their last use of the registry.
        for (std::thread& t : done)
            t.join();
        return id;
    }

    void track(std::uint64_t id, ChildHandle child)
    {
        std::lock_guard lock(mutex_);
        // From here on the destructor can find the child and kill it.
        children_[id] = std::move(child);
    }

    void finish(std::uint64_t id)
    {
        std::lock_guard lock(mutex_);
        children_.erase(id);
        // A thread cannot join itself, so it only leaves its id for the next start() or the
        // destructor.
        finished_.push_back(id);
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::thread> threads_;
    std::map<std::uint64_t, ChildHandle> children_;
    std::vector<std::uint64_t> finished_;
    std::uint64_t next_ = 0;
};

// Owns the two ends of a pipe; -1 marks an end that is not open or has already been closed.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
};

void logLine(const std::shared_ptr<Log::Writer>& log, int level, const std::string& text)
{
    log->createMessage(level, "").stream() << text;
}

std::string errorText(int error) { return std::generic_category().message(error); }

// Exit status 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137. A program that itself
// exits with 137 gives the same number.
int codeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Logs the two pipes chunk by chunk until the child has ended and its
// output is drained, or the deadline passes. True when the deadline passed.
// Without a process descriptor the end is the closing of both pipes.
bool pump(int out, int err, int pidfd, const std::shared_ptr<Log::Writer>& log,
          std::chrono::steady_clock::time_point deadline)
{
    // poll passes over negative descriptors.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {pidfd, POLLIN, 0}};
    // Without a process descriptor the child counts as ended from the start, which leaves the
    // closing of both pipes as the loop's normal end.
    bool exited = pidfd < 0;
    char buffer[256];
    while (true) {
        const bool open = fds[0].fd >= 0 || fds[1].fd >= 0;
        if (!open && exited)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        // Tested on every pass, so a program that writes without pause cannot outrun its deadline.
        // Less than one millisecond left counts as passed.
        if (left.count() <= 0)
            return true;
        // Once the child has ended, what is left in the pipes is read, but a
        // pipe that a descendant keeps open does not hold the runner.
        const int wait = exited && pidfd >= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
        // The cap of 60000 ms keeps the wait within poll's int. With an hour left and a silent
        // child, poll wakes once a minute and the loop looks at the deadline again.
        const int ready = ::poll(fds, 3, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (ready == 0) {
            if (exited && pidfd >= 0)
                return false;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            // One read per ready pipe and pass, so a message may end in the middle of a line or
            // hold several lines.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                logLine(log, i == 0 ? Log::Info : Log::Error, std::string(buffer, static_cast<std::size_t>(n)));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                fds[i].fd = -1;
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            exited = true;
            // A process descriptor stays readable once the process has ended. Left in the set, it
            // would keep poll from returning 0, the sign that the pipes are drained.
            fds[2].fd = -1;
        }
    }
}

void defaultExit(const std::shared_ptr<Log::Writer>& log, int, std::error_code error)
{
    // Goes by the error and not by the code: a program that exits with 3 on its own adds no line
    // here.
    if (!error)
        return;
    logLine(log, Log::Debug, "Exit code: " + std::to_string(error.value()));
    logLine(log, Log::Debug, error.message());
}

} // namespace

ChildHandle runProcess(const std::vector<std::string>& arguments, const std::shared_ptr<Log::Writer>& given,
                       ExitHandler onExit, std::chrono::milliseconds timeout)
{
    const std::shared_ptr<Log::Writer> log = Log::writerOrNull(given);
    if (!onExit)
        onExit = [log](int code, std::error_code error) { defaultExit(log, code, error); };
    // Held by shared pointer because std::function needs a copyable body and a promise can only be
    // moved.
    auto launched = std::make_shared<std::promise<ChildHandle>>();
    std::future<ChildHandle> handle = launched->get_future();
    Runners& runners = Runners::instance();
    // Arguments, log and handler are captured by value, as the thread outlives this call. The
    // registry is a static object, so a reference to it is enough.
    runners.start([arguments, log, onExit, timeout, launched, &runners](std::uint64_t id) {
        const std::string command = commandText(arguments);
        // Taken before the launch, so the time spent starting the program counts against the
        // timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        logLine(log, Log::Debug, " [>] " + command);
        Pipe out;
        Pipe err;
        int failure = 0;
        pid_t pid = -1;
        if (arguments.empty()) {
            failure = EINVAL;
        } else {
            int fds[2];
            // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; an
            // inherited write end would hold the pipe open. The copies made by dup2 for the child
            // do not carry the flag.
            if (::pipe2(fds, O_CLOEXEC) == 0) {
                out.read = fds[0];
                out.write = fds[1];
            } else {
                failure = errno;
            }
            if (failure == 0 && ::pipe2(fds, O_CLOEXEC) == 0) {
                err.read = fds[0];
                err.write = fds[1];
            } else if (failure == 0) {
                failure = errno;
            }
        }
        if (failure == 0) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
            // The pointers refer to the strings in `arguments`, which the thread's body owns, and
            // the list must end with a null pointer.
            std::vector<char*> argv;
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Returns the error number instead of setting errno.
            failure = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
        }
        if (failure != 0) {
            logLine(log, Log::Error, "Starting process " + command);
            logLine(log, Log::Error, errorText(failure));
            // The reason is logged before the promise is set, so the caller finds it in the log on
            // return. The exit handler is not called for a failed launch.
            launched->set_value(nullptr);
            runners.finish(id);
            return;
        }
        ::close(out.write);
        // While the parent held a write end, its pipe could not reach end of file. The -1 keeps
        // ~Pipe() from closing a number that may by then belong to another file.
        out.write = -1;
        ::close(err.write);
        err.write = -1;
        auto child = std::make_shared<ChildProcess>(pid);
        runners.track(id, child);
        launched->set_value(child);

        // Called by number through syscall(). A negative result, as on a kernel without the call,
        // makes pump() rely on the pipes alone.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        const bool late = pump(out.read, err.read, pidfd, log, deadline);
        if (pidfd >= 0)
            ::close(pidfd);
        if (late) {
            logLine(log, Log::Error,
                    "Stopping process " + command + ": still running after " + std::to_string(timeout.count()) +
                        " ms");
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        // Blocks until the child has ended; a call interrupted by a signal is repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const int code = codeOf(status);
        child->reaped(code);
        // An exception that left the thread's body would end the whole process, so a
        // std::exception from the handler is logged instead.
        try {
            onExit(code, late ? std::make_error_code(std::errc::timed_out) : std::error_code());
        } catch (const std::exception& e) {
            logLine(log, Log::Error, std::string("Exit handler of ") + command + " failed: " + e.what());
        }
        runners.finish(id);
    });
    return handle.get();
}

} // namespace XModel
