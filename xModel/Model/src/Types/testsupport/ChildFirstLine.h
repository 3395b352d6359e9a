#pragma once

// Test programs that run a helper program beside them (a simulator, a peer
// device) start it with its standard output on a pipe and wait for the one
// line it writes once it listens, usually its port.

#include <string>
#include <vector>

#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace XModel::testsupport {

// This process's environment, with TMPDIR and TEST_TMPDIR naming `folder`
// when it is not empty, for a child started with execve. Made before the
// fork: the child of a threaded program may only call what is
// async-signal-safe.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::string& folder)
    {
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            if (!folder.empty() &&
                (std::strncmp(*e, "TMPDIR=", 7) == 0 || std::strncmp(*e, "TEST_TMPDIR=", 12) == 0))
                continue;
            entries_.emplace_back(*e);
        }
        if (!folder.empty()) {
            entries_.push_back("TMPDIR=" + folder);
            entries_.push_back("TEST_TMPDIR=" + folder);
        }
        for (std::string& entry : entries_)
            pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    // The pointers point into this object's own texts.
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // The null-ended list execve takes.
    char* const* data() const { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

struct StartedChild {
    pid_t pid = -1;         // -1 when the pipe or the fork failed
    std::string firstLine;  // without its newline; empty when it wrote none
    int input = -1;         // the writing end of its standard input, when asked for
};

// Starts the program at argv[0] with the arguments that follow and reads its
// first line of standard output; the program keeps running. With `pipeInput`
// its standard input is one end of a stream socket pair whose other end the
// caller gets, writes with send (MSG_NOSIGNAL: a child that died is an error,
// not a SIGPIPE) and closes; that end is not inherited by children started
// later, so closing it is the end of the child's input. With `tempFolder` the
// child's temporary folder (TMPDIR, and GoogleTest's TEST_TMPDIR) is that
// one: what it makes there goes with the folder, even when it is killed.
inline StartedChild startChildReadFirstLine(const std::vector<std::string>& argv, bool pipeInput = false,
                                            const std::string& tempFolder = {})
{
    StartedChild child;
    int out[2];
    int in[2] = {-1, -1};
    if (argv.empty() || (pipeInput && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0))
        return child;
    if (::pipe(out) != 0) {
        if (pipeInput) {
            ::close(in[0]);
            ::close(in[1]);
        }
        return child;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const ChildEnvironment environment(tempFolder);
    child.pid = ::fork();
    if (child.pid == 0) {
        if (pipeInput)
            ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(args[0], args.data(), environment.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pipeInput) {
        ::close(in[0]);
        if (child.pid > 0)
            child.input = in[1];
        else
            ::close(in[1]);
    }
    char c = 0;
    while (child.pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        child.firstLine += c;
    ::close(out[0]);
    return child;
}

} // namespace XModel::testsupport
