#pragma once

#include "messages/QuintrelLoggable.h"

#include <cstdint>
#include <string>

// One IPv4 stream socket in non-blocking mode whose calls block the caller
// themselves: each connect, read and write waits in polls of 10 ms, so a
// call never blocks for longer than the number of polls it was given.
// Every operation except IsReadable returns 0 on success and 1 on failure.
class ClientSocket : public QuintrelLoggable {
public:
    static constexpr int NoSocket = -1;
    static constexpr int PollMs = 10;
    static constexpr int PollsPerSecond = 1000 / PollMs;

    ClientSocket() = default;
    // The owner closes the socket; destruction leaves it as it is.
    ~ClientSocket() = default;
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    int Create();
    int SetBlocking(bool blocking);
    // polls: the most polls to wait; on return, the polls not used.
    int Connect(int& polls);
    bool IsReadable();
    // seconds: the time budget; on return, what is left of it.
    int Read(char* buffer, unsigned minimum, int size, unsigned* received, int& seconds);
    int Write(const char* data, unsigned minimum, int length, unsigned* sent, int& seconds);
    int Close();

    void SetRemoteAddress(uint32_t hostOrder) { _remoteAddress = hostOrder; }
    void SetRemotePort(uint16_t port) { _remotePort = port; }
    uint32_t RemoteAddress() const { return _remoteAddress; }
    uint16_t RemotePort() const { return _remotePort; }
    int Handle() const { return _handle; }
    uint32_t BytesReceived() const { return _bytesReceived; }
    // The message number and the system error of the last failure (0: none).
    int32_t GetAppError() const { return _appError; }
    int32_t GetOSError() const { return _osError; }

private:
    enum class Wait { Ready, Expired, Failed };
    // Waits up to `polls` polls for the direction in `events`; on an error
    // or hang-up condition it reports `exceptionCode`.
    Wait Await(short events, int& polls, const char* exceptionCode);
    std::string AddressDetail() const;
    // Records the errors of the failure and logs the line at level 1.
    void Report(const char* message, int osError, bool withOsError = true);
    void SetAppError(int32_t e) { _appError = e; }
    void SetOSError(int32_t e) { _osError = e; }

    uint32_t _bytesReceived = 0;
    uint32_t _bytesSent = 0;
    uint32_t _remoteAddress = 0;
    uint16_t _remotePort = 0;
    int _handle = NoSocket;
    int32_t _appError = 0;
    int32_t _osError = 0;
};
