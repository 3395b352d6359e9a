/*
 * Drives TestConnection over real loopback sockets, with the server side held by the same process.
 * A case usually connects, accepts the peer, sets the budget and makes one call, then checks what
 * was delivered, how many seconds are left and which error was recorded. The connection setup
 * cases watch the poll count in the same way.
 */
#include "TestConnection.h"

#include "messages/ScopedLogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback listener; Accept gives the server side of one connection.
class Listener {
public:
    explicit Listener(int backlog = 4)
    {
        // The address keeps port 0, so bind picks a free port and getsockname below reads it back
        // for Port.
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(_fd, backlog);
        socklen_t len = sizeof(addr);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
    }
    ~Listener()
    {
        if (_peer >= 0)
            ::close(_peer);
        ::close(_fd);
    }
    uint16_t Port() const { return _port; }
    // Keeps the accepted descriptor, so the destructor closes it and a case need not.
    int Accept()
    {
        _peer = ::accept(_fd, nullptr, nullptr);
        return _peer;
    }
    void ClosePeer()
    {
        ::close(_peer);
        // Without the reset the destructor would close the same number again, which may by then
        // belong to another socket.
        _peer = -1;
    }

private:
    int _fd = -1;
    int _peer = -1;
    uint16_t _port = 0;
};

class TestConnectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        _connection.Close();
    }

    void ConnectTo(uint16_t port)
    {
        ASSERT_EQ(_connection.Create(), 0);
        _connection.SetRemoteAddress(INADDR_LOOPBACK);
        _connection.SetRemotePort(port);
        // Connect counts this down in place. Polls left over show that the connection was made and
        // not merely waited for.
        int polls = 200;
        ASSERT_EQ(_connection.Connect(polls), 0);
        EXPECT_GT(polls, 0);
    }

    // The socket's lines are not what these cases look at.
    ScopedLogCapture _quiet{0};
    // Declared after the capture, so it is destroyed first, while the capture is still in place.
    TestConnection _connection;
};

TEST_F(TestConnectionTest, ByteAlreadyWaitingLeavesTheBudgetWhole)
{
    Listener listener;
    ConnectTo(listener.Port());
    const int peer = listener.Accept();
    ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
    // Spins until the bytes have arrived, so the read below has nothing to wait for and must leave
    // the budget at 5.
    while (!_connection.IsReadable()) {
    }
    _connection.SetBudget(5);
    char c = 0;
    unsigned delivered = 0;
    EXPECT_EQ(_connection.ReadBuffered(&c, 1, 1, delivered), 0);
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(_connection.Budget(), 5);
    // ReadBuffered asks the socket for no more than is still wanted, so the first call took one
    // byte and "b" was left for this one.
    EXPECT_EQ(_connection.ReadBuffered(&c, 1, 1, delivered), 0);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(_connection.BytesReceived(), 2u);
}

TEST_F(TestConnectionTest, AnyWaitCostsAWholeSecond)
{
    Listener listener;
    ConnectTo(listener.Port());
    const int peer = listener.Accept();
    // The byte is sent well after the read has started to wait: under load
    // the reader can be held back long enough to find the byte already
    // there, and then it has rightly waited for nothing.
    std::atomic<bool> reading{false};
    // The thread uses the local flag by reference, so it has to be joined before the case ends.
    std::thread late([peer, &reading] {
        while (!reading.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::send(peer, "x", 1, 0);
    });
    _connection.SetBudget(5);
    char c = 0;
    unsigned delivered = 0;
    // Set directly before the read, so the 300 ms start when the reader is about to wait.
    reading.store(true);
    EXPECT_EQ(_connection.ReadBuffered(&c, 1, 1, delivered), 0);
    late.join();
    EXPECT_EQ(c, 'x');
    // A wait of about 300 ms is charged as a full second: 5 becomes 4.
    EXPECT_EQ(_connection.Budget(), 4);
}

TEST_F(TestConnectionTest, SilentPeerRunsTheBudgetOut)
{
    Listener listener;
    ConnectTo(listener.Port());
    listener.Accept();
    _connection.SetBudget(1);
    // Starts at 7 to show that the call sets the count to 0 even when nothing arrives.
    unsigned delivered = 7;
    EXPECT_EQ(_connection.ReadBuffered(nullptr, 1, 1, delivered), 1);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(_connection.Budget(), 0);
    // The error tells a silent peer from a closed one: 1385 here, 1333 in
    // ClosedPeerFailsTheReadWithBudgetLeft.
    EXPECT_EQ(_connection.GetAppError(), 1385);
}

TEST_F(TestConnectionTest, ByteWaitingWhenTheBudgetIsSpentIsStillDelivered)
{
    Listener listener;
    ConnectTo(listener.Port());
    const int peer = listener.Accept();
    ::send(peer, "z", 1, 0);
    while (!_connection.IsReadable()) {
    }
    // ReadBuffered looks at the budget only after it has tried the socket, and gives up only if
    // the buffer is empty as well. A byte that is already there therefore comes through with 0
    // seconds.
    _connection.SetBudget(0);
    char c = 0;
    unsigned delivered = 0;
    EXPECT_EQ(_connection.ReadBuffered(&c, 1, 1, delivered), 0);
    EXPECT_EQ(c, 'z');
}

TEST_F(TestConnectionTest, ClosedPeerFailsTheReadWithBudgetLeft)
{
    Listener listener;
    ConnectTo(listener.Port());
    const int peer = listener.Accept();
    ::send(peer, "@get {\"pa", 9, 0);
    listener.ClosePeer();
    _connection.SetBudget(5);
    char line[64] = {};
    unsigned delivered = 0;
    // Twenty bytes are asked for and nine come before the end of the stream. ReadBuffered hands
    // over the nine, then stops on the failed read and returns 1 because 9 is less than 20.
    EXPECT_EQ(_connection.ReadBuffered(line, 20, 20, delivered), 1);
    EXPECT_EQ(delivered, 9u);
    EXPECT_EQ(std::string(line, delivered), "@get {\"pa");
    // Seconds left over show that the closed connection ended the read, not the time limit.
    EXPECT_GT(_connection.Budget(), 0);
    EXPECT_EQ(_connection.GetAppError(), 1333);
}

TEST_F(TestConnectionTest, WritingToAPeerThatHasGoneFailsWithoutASignal)
{
    Listener listener;
    ConnectTo(listener.Port());
    listener.Accept();
    listener.ClosePeer();
    std::string data(4096, 'x');
    int result = 0;
    // The first sends may still be taken; a reset peer refuses the next.
    for (int i = 0; i < 50 && result == 0; ++i) {
        // Budget and length are set anew in each round, because WriteAll leaves the remaining
        // seconds in the one and the bytes sent in the other.
        _connection.SetBudget(1);
        int length = int(data.size());
        result = _connection.WriteAll(data.data(), length);
        // The pause gives the peer's reset time to arrive before the next send.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(_connection.GetAppError(), 1371);
    // EPIPE comes back as an ordinary error. An unhandled SIGPIPE would have ended the test
    // program before this line.
    EXPECT_EQ(_connection.GetOSError(), EPIPE);
}

TEST_F(TestConnectionTest, WriteAllSendsEveryByte)
{
    Listener listener;
    ConnectTo(listener.Port());
    const int peer = listener.Accept();
    const std::string line = "get {\"path\":\"/\"}\n";
    _connection.SetBudget(5);
    int length = int(line.size());
    EXPECT_EQ(_connection.WriteAll(line.data(), length), 0);
    EXPECT_EQ(length, int(line.size()));
    char got[64] = {};
    // MSG_WAITALL keeps recv from returning with part of the line. The 17 bytes leave zeros behind
    // them in the buffer, so it can be read as a C string below.
    EXPECT_EQ(::recv(peer, got, line.size(), MSG_WAITALL), ssize_t(line.size()));
    EXPECT_EQ(std::string(got), line);
}

TEST_F(TestConnectionTest, RefusedConnectCarriesThePendingError)
{
    ASSERT_EQ(_connection.Create(), 0);
    _connection.SetRemoteAddress(INADDR_LOOPBACK);
    {
        // Nothing listens once the listener is gone.
        Listener gone(1);
        // The port is read while the listener still exists; its destructor then closes the socket
        // at the end of the block.
        _connection.SetRemotePort(gone.Port());
    }
    int polls = 200;
    EXPECT_EQ(_connection.Connect(polls), 1);
    EXPECT_EQ(_connection.GetAppError(), 1381);
    EXPECT_EQ(_connection.GetOSError(), ECONNREFUSED);
}

TEST_F(TestConnectionTest, UnansweredConnectEndsWhenThePollsRunOut)
{
    // A listener whose accept queue is full lets further handshakes hang.
    Listener listener(0);
    // On Linux a backlog of 0 still leaves room for one connection. The filler takes it and is
    // never accepted, so the next connect gets no answer.
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener.Port());
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    ASSERT_EQ(_connection.Create(), 0);
    _connection.SetRemoteAddress(INADDR_LOOPBACK);
    _connection.SetRemotePort(listener.Port());
    int polls = 20;
    EXPECT_EQ(_connection.Connect(polls), 1);
    // All 20 polls are used up, and the error differs from that of a refused connect: 1380 against
    // 1381.
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(_connection.GetAppError(), 1380);
    ::close(filler);
}

TEST_F(TestConnectionTest, CloseWithoutSocketSucceeds)
{
    EXPECT_EQ(_connection.Handle(), ClientSocket::NoSocket);
    EXPECT_EQ(_connection.Close(), 0);
    EXPECT_FALSE(_connection.IsReadable());
    Listener listener;
    ConnectTo(listener.Port());
    EXPECT_EQ(_connection.Close(), 0);
    EXPECT_EQ(_connection.Handle(), ClientSocket::NoSocket);
    // Closing twice must succeed, since TearDown closes again after a case that has already done
    // so.
    EXPECT_EQ(_connection.Close(), 0);
}

TEST_F(TestConnectionTest, ReadAndWriteOfNothingFail)
{
    Listener listener;
    ConnectTo(listener.Port());
    int seconds = 1;
    char c = 0;
    EXPECT_EQ(_connection.Read(&c, 1, 0, nullptr, seconds), 1);
    EXPECT_EQ(_connection.Write(&c, 1, 0, nullptr, seconds), 1);
    // The zero count is refused at once: no second is charged for either call.
    EXPECT_EQ(seconds, 1);
}

} // namespace
