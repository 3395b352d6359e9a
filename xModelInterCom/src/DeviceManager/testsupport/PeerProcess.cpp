/*
 * Starts a helper program from the folder of the running executable, keeps its process id and the
 * descriptor of its input, and later ends and reaps it. A negative status_ means the process has
 * not been reaped; kill and wait both test this, so an id the system may already have given away
 * is never signalled.
 */
#include "xModelInterCom/src/DeviceManager/testsupport/PeerProcess.h"

#include "Types/testsupport/ChildFirstLine.h"

#include <cerrno>
#include <csignal>
#include <string_view>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace XModel::testsupport {

PeerProcess::PeerProcess(const std::vector<std::string>& arguments, bool controlled)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    // When readlink fails the path is empty, rfind gives npos, and npos + 1 wraps to 0, which
    // leaves the bare program name.
    std::vector<std::string> argv{program.substr(0, program.rfind('/') + 1) + "xintercom_link_peer"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const StartedChild child = startChildReadFirstLine(argv, controlled, temporary_.str());
    pid_ = child.pid;
    input_ = child.input;
    const std::string& line = child.firstLine;
    if (line.rfind("port ", 0) == 0)
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

PeerProcess::~PeerProcess()
{
    kill();
    endInput();
}

bool PeerProcess::tell(const std::string& line)
{
    if (input_ < 0)
        return false;
    const std::string text = line + "\n";
    std::string_view rest(text);
    while (!rest.empty()) {
        // One send may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a write to an ended peer into an error instead of a SIGPIPE that would end the
        // test program.
        const ssize_t n = ::send(input_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void PeerProcess::endInput()
{
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

void PeerProcess::kill()
{
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        // Reaping here leaves no zombie and sets status_, so a second kill does nothing.
        wait();
    }
}

int PeerProcess::wait()
{
    int status = 0;
    // A peer ended by SIGKILL, signal 9, gives 128 + 9 = 137. Later calls return the stored status
    // without waiting again.
    if (pid_ > 0 && status_ < 0 && ::waitpid(pid_, &status, 0) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

} // namespace XModel::testsupport
