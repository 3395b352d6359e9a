#pragma once

// Test programs that run a helper program beside them (a simulator, a peer
// device) start it with its standard output on a pipe and wait for the one
// line it writes once it listens, usually its port.

#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace XModel::testsupport {

struct StartedChild {
    pid_t pid = -1;         // -1 when the pipe or the fork failed
    std::string firstLine;  // without its newline; empty when it wrote none
};

// Starts the program at argv[0] with the arguments that follow and reads its
// first line of standard output; the program keeps running.
inline StartedChild startChildReadFirstLine(const std::vector<std::string>& argv)
{
    StartedChild child;
    int out[2];
    if (argv.empty() || ::pipe(out) != 0)
        return child;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char c = 0;
    while (child.pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        child.firstLine += c;
    ::close(out[0]);
    return child;
}

} // namespace XModel::testsupport
