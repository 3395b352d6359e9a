/*
 * Checks the command line and the notification function inside the test process, without starting
 * the real service. RecordingService takes the place of the service and logs each call as text, so
 * one comparison of vectors covers which calls were made, their arguments and their order. The
 * notification tests use a real datagram socket, and the limit test changes the real limit of the
 * process and puts it back.
 */
#include "ServiceEntry.h"
#include "ServiceNotify.h"

#include "gatewaysvc/testsupport/NotifySocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Records what the command line asked of the service.
class RecordingService : public IServiceEvents {
public:
    int Start(bool console) override
    {
        calls.push_back(console ? "start console" : "start service");
        return startResult;
    }
    void Stop() override { calls.push_back("stop"); }
    void SetDataPath(const std::string& folder) override { calls.push_back("datapath " + folder); }

    std::vector<std::string> calls;
    // What Start returns, so a test can follow the start result through to the exit code.
    int startResult = 0;
};

TEST(CommandLineTest, OptionsAreReadInOrder)
{
    // serviceResult is what the callback returns and matters only where "-service" is reached;
    // calls is the complete expected record, so an extra call fails too.
    struct Case {
        std::vector<std::string> args;
        bool serviceResult;
        int code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{}, true, 0, {"start console"}},
        {{"whatever", "-Service"}, true, 0, {"start console"}},
        {{"-datapath", "/d"}, true, 0, {"datapath /d", "start console"}},
        {{"-datapath", "/a", "-datapath", "/b"}, true, 0, {"datapath /a", "datapath /b", "start console"}},
        {{"-datapath", "/d", "-service"}, true, 0, {"datapath /d", "manager qcvgtwy"}},
        {{"-datapath", "/d", "-service"}, false, 1, {"datapath /d", "manager qcvgtwy"}},
        {{"-service", "-datapath", "/d"}, true, 0, {"manager qcvgtwy"}},
        {{"-datapath"}, true, 1, {}},
        {{"-datapath", "-service"}, true, 1, {}},
        // The folder takes its own turn: "-datapath" as a folder name is read again.
        {{"-datapath", "-datapath"}, true, 1, {"datapath -datapath"}},
    };
    for (const Case& c : cases) {
        RecordingService service;
        // Stands in for RunAsService: it notes the name but starts nothing, so "manager qcvgtwy"
        // with no "start" after it shows that RunCommandLine leaves the start to the callback.
        const int code = RunCommandLine(c.args, service, [&](const std::string& name) {
            service.calls.push_back("manager " + name);
            return c.serviceResult;
        });
        std::string args;
        for (const auto& a : c.args)
            args += a + " ";
        EXPECT_EQ(code, c.code) << args;
        EXPECT_EQ(service.calls, c.calls) << args;
    }
}

TEST(CommandLineTest, TheConsoleStartResultIsTheExitCode)
{
    RecordingService service;
    // Neither 0 nor 1, so a result reduced to success or failure on the way would be noticed.
    service.startResult = 7;
    EXPECT_EQ(RunCommandLine({}, service, [](const std::string&) { return true; }), 7);
}

// At the common soft limit of 1024 descriptors the service ran out of them
// under a thousand clients.
TEST(CommandLineTest, TheStartRaisesTheDescriptorLimitToTheHardOne)
{
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // Stays below the hard limit even when that is small: a hard limit of 4096 gives 256, one of
    // 200 gives 199. Were the two equal, RaiseDescriptorLimit would return early and the test
    // would prove nothing.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max - 1, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RecordingService service;
    EXPECT_EQ(RunCommandLine({}, service, [](const std::string&) { return true; }), 0);
    struct rlimit after {};
    // Read before the saved limit is restored; the limit belongs to the whole process and would
    // otherwise stay changed for later tests.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(after.rlim_cur, saved.rlim_max);
}

TEST(ServiceNotifyTest, StatesReachTheNamedSocket)
{
    for (bool abstractName : {false, true}) {
        NotifySocket manager(abstractName, 5);
        // The function also returns true when it sends nothing, so each true is backed by a
        // Receive of the text.
        ASSERT_TRUE(NotifyServiceManager("READY=1")) << abstractName;
        EXPECT_EQ(manager.Receive(), "READY=1");
        ASSERT_TRUE(NotifyServiceManager("STOPPING=1"));
        EXPECT_EQ(manager.Receive(), "STOPPING=1");
    }
}

TEST(ServiceNotifyTest, WithoutASocketNothingIsSentAndABadNameFails)
{
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(NotifyServiceManager("READY=1"));
    ::setenv("NOTIFY_SOCKET", "relative/name", 1);
    // A name that starts with neither "/" nor "@" is turned down before a socket is opened.
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    ::setenv("NOTIFY_SOCKET", "/nonexistent/folder/socket", 1);
    // This name has a valid form, so the failure comes from the send itself.
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    ::unsetenv("NOTIFY_SOCKET");
}

} // namespace
