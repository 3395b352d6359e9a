#pragma once

// Runs one qntldev process in a temporary folder: the test writes its
// standard input line by line and reads what it printed. A watchdog kills a
// process that outlives its allowance.

#include "transport/testsupport/PauseProcess.h"
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"
#include "transport/testsupport/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

// A loopback port for a device to listen on, outside the kernel's ephemeral
// range (FreePort).
inline uint16_t FreeLoopbackPort() { return Quintrel::Testing::FreePort(); }

class QntldevProcess {
public:
    // Its folder, made fresh, goes after the process has ended.
    explicit QntldevProcess(const std::string& tag) : _folder("qntldev_" + tag), _dir(_folder.Path()) {}
    ~QntldevProcess()
    {
        Kill();
        if (_watchdog.joinable())
            _watchdog.join();
    }

    const std::filesystem::path& Dir() const { return _dir; }
    // The running process, for a test that stops and resumes it.
    pid_t Pid() const { return _pid; }
    // Stops it until Resume, returning once every thread of it has stopped.
    bool Pause() const { return _pid > 0 && Quintrel::Testing::PauseProcess(_pid); }
    void Resume() const
    {
        if (_pid > 0)
            ::kill(_pid, SIGCONT);
    }
    void CopyExample(const std::string& exampleDir)
    {
        std::filesystem::copy(exampleDir, _dir, std::filesystem::copy_options::recursive |
                                                    std::filesystem::copy_options::overwrite_existing);
    }
    void WriteFile(const std::string& name, const std::string& text)
    {
        std::ofstream(_dir / name, std::ios::binary) << text;
    }

    bool Start(int seconds = 60)
    {
        int in[2];
        if (::pipe(in) != 0)
            return false;
        const std::string out = (_dir / "stdout.txt").string();
        const char* const program = QNTLDEV_PROGRAM;
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(in[0], 0);
            ::close(in[1]);
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (::chdir(_dir.c_str()) != 0)
                ::_exit(127);
            ::execl(program, program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        _stdin = in[1];
        if (_pid < 0)
            return false;
        _watchdog = std::thread([this, seconds, pid = _pid] {
            // Asleep until the child ends or its time is up (a network of
            // hundreds of devices wakes nobody meanwhile). The kill happens
            // under the lock that reaping takes: once the child is reaped its
            // number may belong to another process (or a thread of this one).
            std::unique_lock<std::mutex> guard(_reaping);
            if (!_endedSignal.wait_for(guard, std::chrono::seconds(seconds), [this] { return _ended.load(); }))
                ::kill(pid, SIGKILL);
        });
        return true;
    }

    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        [[maybe_unused]] auto n = ::write(_stdin, text.data(), text.size());
    }
    void CloseInput()
    {
        if (_stdin >= 0)
            ::close(_stdin);
        _stdin = -1;
    }
    std::string Output() const
    {
        std::ifstream in(_dir / "stdout.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits for the text to appear in the output (the watchdog bounds it).
    bool WaitFor(const std::string& text, int seconds = 20) const
    {
        for (int i = 0; i < seconds * 20; ++i) {
            if (Output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Exit code after the end of input; -1 when it had to be killed.
    int Wait()
    {
        CloseInput();
        int status = 0;
        if (_pid > 0)
            status = Reap();
        MarkEnded();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill()
    {
        if (_pid > 0) {
            CloseInput();
            ::kill(_pid, SIGKILL);
            Reap();
        }
        MarkEnded();
    }

private:
    // Waits for the child to end, leaving it unreaped (its number stays
    // its own), then marks it ended and reaps it under the watchdog's lock.
    int Reap()
    {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> guard(_reaping);
        _ended = true;
        _endedSignal.notify_all();
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        return status;
    }

    void MarkEnded()
    {
        std::lock_guard<std::mutex> guard(_reaping);
        _ended = true;
        _endedSignal.notify_all();
    }

    const QntlTestSupport::TempFolder _folder;
    const std::filesystem::path _dir;
    pid_t _pid = -1;
    int _stdin = -1;
    std::atomic<bool> _ended{false};
    std::mutex _reaping;
    std::condition_variable _endedSignal;
    std::thread _watchdog;
};

// Takes the first complete line (without its "\n") out of the buffer.
inline std::optional<std::string> TakeLine(std::string& buffer)
{
    const auto nl = buffer.find('\n');
    if (nl == std::string::npos)
        return std::nullopt;
    std::string line = buffer.substr(0, nl);
    buffer.erase(0, nl + 1);
    return line;
}

// Binds a socket to the loopback address it is to connect from; none given:
// nothing to do. False when the bind fails.
inline bool BindSource(int fd, const char* from)
{
    if (!from)
        return true;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

// A line client on loopback.
class LineConnection {
public:
    // from: the loopback address it connects from (127.0.0.1 unless given).
    bool Connect(uint16_t port, const char* from = nullptr)
    {
        for (int i = 0; i < 100; ++i) {
            _fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (!BindSource(_fd, from)) {
                ::close(_fd);
                _fd = -1;
                return false;
            }
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                timeval tv{5, 0};
                ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                return true;
            }
            ::close(_fd);
            _fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~LineConnection()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        [[maybe_unused]] auto n = ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // How long ReadLine waits for more before it gives up (5 s unless set).
    void SetReadTimeout(int seconds)
    {
        timeval tv{seconds, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // The next line, empty on time-out or close.
    std::string ReadLine()
    {
        while (true) {
            if (auto line = TakeLine(_buffer))
                return *line;
            char chunk[4096];
            const auto n = ::recv(_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            _buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // True when a line or part of one has arrived and not been read yet;
    // looks without waiting.
    bool HasUnread()
    {
        pollfd p{_fd, POLLIN, 0};
        return !_buffer.empty() || ::poll(&p, 1, 0) > 0;
    }
    std::string Request(const std::string& line)
    {
        Send(line);
        return ReadLine();
    }

private:
    int _fd = -1;
    std::string _buffer;
};
