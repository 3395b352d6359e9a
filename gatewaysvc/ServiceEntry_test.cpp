#include "ServiceEntry.h"
#include "ServiceNotify.h"

#include "core/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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
    int startResult = 0;
};

TEST(CommandLineTest, OptionsAreReadInOrder)
{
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
    service.startResult = 7;
    EXPECT_EQ(RunCommandLine({}, service, [](const std::string&) { return true; }), 7);
}

// A datagram socket standing in for the service manager's.
class NotifyListener {
public:
    explicit NotifyListener(bool abstractName)
    {
        _fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string name = abstractName ? "@qcvgtwysvc-test-" + std::to_string(::getpid())
                                        : _folder.File("notify");
        name.copy(address.sun_path, name.size());
        if (abstractName)
            address.sun_path[0] = '\0';
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
        timeval wait{5, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifyListener()
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(_fd);
    }
    std::optional<std::string> Receive()
    {
        char buffer[256];
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<size_t>(n));
    }

private:
    TempFolder _folder{"notify"};
    int _fd = -1;
};

TEST(ServiceNotifyTest, StatesReachTheNamedSocket)
{
    for (bool abstractName : {false, true}) {
        NotifyListener manager(abstractName);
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
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    ::setenv("NOTIFY_SOCKET", "/nonexistent/folder/socket", 1);
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    ::unsetenv("NOTIFY_SOCKET");
}

} // namespace
