/*
 * Copies the example device into a folder, writes its configuration, forks the program there and
 * waits up to 20 seconds for its start line in the captured output. The constructor and Running
 * look for the same text in that file, so a caller checks Running after construction: a wait that
 * times out raises no error here. Stop ends the child, and the destructor calls it, so an explicit
 * call is needed only to get the result.
 */
#pragma once

// Starts the virtual device qntldev on the example device shipped in
// vdevice/example, in a folder of its own, listening on 127.0.0.1 at the
// given port. Its console input stays open until Stop, which sends "exit".

#include "prototest/testsupport/ClientRun.h"
#include "testsupport/BuildPath.h"

#include <signal.h>

namespace qntltest_support {

inline fs::path QntldevProgram()
{
    return fs::path(QNTLTEST_PROGRAM).parent_path().parent_path() / "vdevice" / "qntldev";
}

inline fs::path QntldevExampleDir()
{
    return fs::path(QNTLTEST_FAKE_DEVICE).parent_path().parent_path().parent_path() / "vdevice" / "example";
}

class QntldevStarter {
public:
    QntldevStarter(const fs::path& dir, uint16_t port) : _dir(dir)
    {
        fs::copy(QntldevExampleDir(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // Written after the copy, so a file of this name in the example cannot replace it.
        std::ofstream(dir / "qntldev.conf", std::ios::trunc)
            << "listener = 127.0.0.1:" << port << "\nbroadcast = false\nstorage-root-path = storage\n"
            << "meters = MeterLeft:meter_left.txt\n";
        int in[2];
        if (::pipe(in) != 0)
            return;
        // Both texts are built before the fork, so the child only reads them and allocates nothing
        // between fork and exec.
        const std::string program = QntldevProgram().string();
        const std::string out = (dir / "qntldev.out").string();
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::close(in[1]);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            // 126 means the folder could not be entered, 127 that the program could not be run.
            // _exit leaves the parent's buffered output and exit handlers alone.
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        _stdin = in[1];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Output().find("QND004I Networking started") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~QntldevStarter() { Stop(); }

    bool Running() const { return Output().find("QND004I Networking started") != std::string::npos; }
    std::string Output() const { return ReadFile(_dir / "qntldev.out"); }
    int Stop()
    {
        // Stays -1 when no child is held, as on a second call.
        int code = -1;
        if (_pid > 0) {
            [[maybe_unused]] auto n = ::write(_stdin, "exit\n", 5);
            ::close(_stdin);
            code = WaitChild(_pid, std::chrono::seconds(20));
            _pid = -1;
        }
        return code;
    }

private:
    fs::path _dir;
    pid_t _pid = -1;
    int _stdin = -1;
};

} // namespace qntltest_support
