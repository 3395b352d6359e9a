#include "transport/testsupport/FreePort.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Quintrel::Testing::FreePort;
using Quintrel::Testing::ReservePort;

// Another test program, as one run beside this one is: a process started
// before this one takes any port, which tries to reserve the ports it is
// told and answers whether it got each.
class OtherProgram {
public:
    OtherProgram()
    {
        if (::pipe(_ask) != 0 || ::pipe(_answer) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0) {
            ::close(_ask[1]);
            ::close(_answer[0]);
            uint16_t port = 0;
            while (::read(_ask[0], &port, sizeof port) == sizeof port) {
                const char got = ReservePort(port) ? 1 : 0;
                if (::write(_answer[1], &got, 1) != 1)
                    break;
            }
            ::_exit(0);
        }
        ::close(_ask[0]);
        ::close(_answer[1]);
    }
    ~OtherProgram() { End(); }

    bool Reserves(uint16_t port)
    {
        char got = 0;
        return _pid > 0 && ::write(_ask[1], &port, sizeof port) == sizeof port && ::read(_answer[0], &got, 1) == 1 &&
               got == 1;
    }
    void End()
    {
        if (_pid <= 0)
            return;
        ::close(_ask[1]);
        ::close(_answer[0]);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    int _ask[2] = {-1, -1};
    int _answer[2] = {-1, -1};
    pid_t _pid = -1;
};

TEST(FreePortTest, APortGivenOutIsReservedFromEveryOtherProgramUntilItsHolderEnds)
{
    OtherProgram other;
    const uint16_t given = FreePort();
    EXPECT_FALSE(other.Reserves(given)) << "another program could take port " << given << " after it was given out";

    // What the other program holds, this one cannot take until it ends.
    uint16_t held = 0;
    for (uint16_t port = given + 1; held == 0 && port < given + 100; ++port)
        if (other.Reserves(port))
            held = port;
    ASSERT_NE(held, 0) << "the other program reserved no port above " << given;
    EXPECT_FALSE(ReservePort(held));
    other.End();
    EXPECT_TRUE(ReservePort(held)) << "port " << held << " stayed reserved after its holder ended";
}

} // namespace
