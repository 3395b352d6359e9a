/*
 * Implements a TCP client socket whose descriptor is non-blocking while its calls wait for the
 * caller. Create opens the descriptor, Connect needs the remote address and port set beforehand,
 * and Read and Write then move data until Close. Each of the three tries its system call first and
 * turns to Await only when the call would block, spending a shared budget of 10 ms polls. Failures
 * mostly pass through Report, which keeps the error numbers for the getters and logs the line.
 */
#include "ClientSocket.h"

#include "messages/NumberText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "QN1357E ..." carries its application error number in its digits.
int MessageNumber(const char* message)
{
    // Skips the two letters, so "QN1357E" gives 1357. A message given to Report must therefore
    // have its digits start at the third character.
    return static_cast<int>(Quintrel::LeadingInt64(message + 2));
}

// Reading SO_ERROR also clears it, so the result has to be used from this one call. `readable`
// separates a failed query from a socket with no pending error, as both return 0.
int PendingError(int handle, bool& readable)
{
    int error = 0;
    socklen_t len = sizeof(error);
    readable = ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) == 0;
    return readable ? error : 0;
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// With withOsError false the system error of an earlier failure stays in place; with true and 0 it
// is reset.
void ClientSocket::Report(const char* message, int osError, bool withOsError)
{
    if (withOsError)
        SetOSError(osError);
    SetAppError(MessageNumber(message));
    if (withOsError)
        LogError(*this, message, osError);
    else
        LogError(*this, message);
}

std::string ClientSocket::AddressDetail() const
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d:%d", int((_remoteAddress >> 24) & 0xFF),
                  int((_remoteAddress >> 16) & 0xFF), int((_remoteAddress >> 8) & 0xFF), int(_remoteAddress & 0xFF),
                  int(_remotePort));
    return text;
}

int ClientSocket::Create()
{
    _handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_handle < 0) {
        const int error = errno;
        _handle = NoSocket;
        Report("QN1357E Unable to create stream socket", error);
        return 1;
    }
    if (SetBlocking(false) != 0) {
        Close();
        return 1;
    }
    LogDetail(*this, "QN1307I Stream socket created", _handle);
    return 0;
}

int ClientSocket::SetBlocking(bool blocking)
{
    const int flags = ::fcntl(_handle, F_GETFL, 0);
    // A failed F_GETFL passes through unchanged, and the test below then skips F_SETFL, so errno
    // still belongs to the first call.
    const int wanted = flags < 0 ? flags : (blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    if (flags < 0 || ::fcntl(_handle, F_SETFL, wanted) != 0) {
        Report("QN1354E Unable to set socket blocking mode", errno);
        return 1;
    }
    LogDetail(*this, "QN1304I Blocking mode set on socket", _handle);
    return 0;
}

// One poll waits up to 10 ms; a poll that sees nothing uses up one of
// `polls`. An error or hang-up condition counts as ready for a read (the
// receive then tells closed from failed) but as an exception otherwise.
ClientSocket::Wait ClientSocket::Await(short events, int& polls, const char* exceptionCode)
{
    while (polls > 0) {
        pollfd fd{_handle, events, 0};
        const int n = ::poll(&fd, 1, PollMs);
        if (n < 0) {
            // A signal restarts the poll without using up one of `polls`.
            if (errno == EINTR)
                continue;
            Report("QN1365E Select on socket failed", errno);
            return Wait::Failed;
        }
        if (n == 0) {
            --polls;
            continue;
        }
        if ((fd.revents & POLLNVAL) != 0) {
            Report("QN1382E FD_ISSET failed", 0, false);
            return Wait::Failed;
        }
        const bool reading = (events & POLLIN) != 0;
        // When POLLIN comes with the error, a read goes on and lets recv return the data or the
        // error. POLLERR without it is reported here.
        if ((fd.revents & POLLERR) != 0 && !(reading && (fd.revents & POLLIN) != 0)) {
            bool readable = false;
            const int pending = PendingError(_handle, readable);
            if (!readable)
                Report("QN1383E Unable to get socket options", 0);
            else
                Report(exceptionCode, pending);
            return Wait::Failed;
        }
        // A hang-up without data also ends the wait of a read, whose recv can then see the end of
        // the stream.
        if ((fd.revents & events) != 0 || (reading && (fd.revents & POLLHUP) != 0))
            return Wait::Ready;
        // Reached when only conditions nobody asked for are set, such as POLLHUP alone while
        // waiting to write.
        Report("QN1382E FD_ISSET failed", 0, false);
        return Wait::Failed;
    }
    return Wait::Expired;
}

int ClientSocket::Connect(int& polls)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(_remoteAddress);
    addr.sin_port = htons(_remotePort);
    if (::connect(_handle, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
        LogDetail(*this, "QN1319I Socket connection established");
        return 0;
    }
    const int error = errno;
    // EINPROGRESS is the usual answer of a non-blocking connect, and EALREADY means an earlier
    // attempt is still under way. Both go on to the wait below.
    if (error != EINPROGRESS && error != EALREADY && !WouldBlock(error)) {
        Report("QN1369E Unable to connect to host", error);
        return 1;
    }

    // The socket turns writable once the handshake has ended either way;
    // only SO_ERROR tells an established connection from a refused one.
    const Wait wait = Await(POLLOUT, polls, "QN1381E Exception posted to socket on connect");
    // Await has already reported the failure, so nothing is logged a second time.
    if (wait == Wait::Failed)
        return 1;
    // A budget of 0 or less also lands here, without a single poll.
    if (wait == Wait::Expired) {
        SetAppError(1380);
        LogError(*this, "QN1380E Timeout connecting to host", AddressDetail());
        polls = 0;
        return 1;
    }
    bool readable = false;
    const int pending = PendingError(_handle, readable);
    if (!readable) {
        Report("QN1383E Unable to get socket options", 0);
        return 1;
    }
    if (pending != 0) {
        Report("QN1381E Exception posted to socket on connect", pending);
        return 1;
    }
    const int on = 1;
    if (::setsockopt(_handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
        Report("QN1384E Unable to set keep-alive socket option", errno);
        return 1;
    }
    LogDetail(*this, "QN1319I Socket connection established", AddressDetail());
    return 0;
}

// Waits for one poll of at most 10 ms, longer only if signals interrupt it. Any condition counts,
// including hang-up and error, so true means that a receive would return at once and not that data
// is there.
bool ClientSocket::IsReadable()
{
    if (_handle == NoSocket)
        return false;
    pollfd fd{_handle, POLLIN, 0};
    int n;
    do {
        n = ::poll(&fd, 1, PollMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// Collects data until at least `minimum` bytes are in, and may return more, up to `size`. With
// minimum 4 and size 10, pieces of 3 and 5 bytes succeed with a count of 8. At least one byte must
// arrive even if `minimum` is 0.
int ClientSocket::Read(char* buffer, unsigned minimum, int size, unsigned* received, int& seconds)
{
    int polls = seconds > 0 ? seconds * PollsPerSecond : 0;
    unsigned count = 0;
    int result = 1;
    if (size > 0) {
        for (;;) {
            const ssize_t n = ::recv(_handle, buffer, size_t(size), 0);
            if (n > 0) {
                _bytesReceived += uint32_t(n);
                count += unsigned(n);
                buffer += n;
                size -= int(n);
                if (count >= minimum) {
                    LogDetail(*this, "QN1320I Bytes read from socket", count);
                    result = 0;
                    break;
                }
                if (size == 0)
                    break;
                continue;
            }
            if (n == 0) {
                Report("QN1333I Remote host closed connection", 0, false);
                break;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (!WouldBlock(error)) {
                Report("QN1370E Unable to receive data from socket", error);
                break;
            }
            // The budget is checked only after recv found nothing, so a call with 0 seconds still
            // takes what has already arrived.
            if (polls <= 0) {
                Report("QN1385E Timeout reading data from socket", 0, false);
                break;
            }
            // An expired wait is not an error yet: polls is now 0, recv gets one last try, and the
            // check above then reports the timeout.
            if (Await(POLLIN, polls, "QN1386E Exception posted to socket on receive") == Wait::Failed)
                break;
        }
    }
    // The count is handed out on failure too, so bytes that came before a close or timeout are not
    // lost to the caller.
    if (received != nullptr)
        *received = count;
    // Whole seconds only, rounded down: 2 seconds are 200 polls, and after 3 empty ones 197 are
    // left, which gives 1.
    seconds = polls / PollsPerSecond;
    return result;
}

// Succeeds once `minimum` bytes are accepted by the system, even if some of `length` remain. With
// length 100 and minimum 60, a first send of 70 returns 0, and the caller must continue from
// `sent`.
int ClientSocket::Write(const char* data, unsigned minimum, int length, unsigned* sent, int& seconds)
{
    int polls = seconds > 0 ? seconds * PollsPerSecond : 0;
    unsigned count = 0;
    int result = 1;
    if (length > 0) {
        for (;;) {
            // MSG_NOSIGNAL: a peer that has gone must give EPIPE, not end the process.
            const ssize_t n = ::send(_handle, data, size_t(length), MSG_NOSIGNAL);
            if (n > 0) {
                _bytesSent += uint32_t(n);
                count += unsigned(n);
                data += n;
                length -= int(n);
                if (count >= minimum) {
                    LogDetail(*this, "QN1321I Bytes written to socket", count);
                    result = 0;
                    break;
                }
                if (length == 0)
                    break;
                continue;
            }
            if (n == 0) {
                if (polls <= 0) {
                    Report("QN1387E Timeout writing data to socket", 0, false);
                    break;
                }
                ::usleep(PollMs * 1000);
                // This path sleeps instead of polling, so it has to charge the budget itself or
                // the loop would have no end.
                --polls;
                continue;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            // ENOBUFS is handled like a full send buffer and tried again while polls remain.
            if (!WouldBlock(error) && error != ENOBUFS) {
                Report("QN1371E Unable to write data to socket", error);
                break;
            }
            if (polls <= 0) {
                Report("QN1387E Timeout writing data to socket", 0, false);
                break;
            }
            if (Await(POLLOUT, polls, "QN1388E Exception posted to socket on write") == Wait::Failed)
                break;
        }
    }
    if (sent != nullptr)
        *sent = count;
    seconds = polls / PollsPerSecond;
    return result;
}

int ClientSocket::Close()
{
    if (_handle == NoSocket)
        return 0;
    // A failed shutdown, as on a socket that never connected, only records the system error; the
    // descriptor is closed regardless.
    if (::shutdown(_handle, SHUT_RDWR) != 0)
        SetOSError(errno);
    if (::close(_handle) != 0) {
        Report("QN1355E Unable to close file", errno);
        return 1;
    }
    // Logged before the handle is reset, so that the line shows the real descriptor number.
    LogDetail(*this, "QN1305I Socket connection closed", _handle);
    _handle = NoSocket;
    return 0;
}
