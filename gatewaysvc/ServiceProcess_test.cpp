/*
 * Runs the service program as a real process and judges it from outside: by its exit code, its
 * output, the data folder it leaves and the states it sends to a service manager. A test usually
 * prepares a folder, starts a ServiceProcess on it, waits for a message or for readiness, sends a
 * signal, and calls Finish for the exit code. Settings must be in the folder before the process is
 * created, since it reads them at its start. The tests cover both forms, stops at awkward moments,
 * refused starts, and what is on disk after a kill.
 */
#include "gatewaysvc/testsupport/NotifySocket.h"
#include "gatewaysvc/testsupport/ServiceProcess.h"

#include "core/testsupport/TempFolder.h"
#include "testsupport/BuildPath.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

using Form = ServiceProcess::Form;

// Reads the bytes unchanged, so two results can be compared exactly; a file that cannot be opened
// gives an empty string.
std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ServiceProcessTest : public ::testing::Test {
protected:
    // A child process inherits the environment, so a NOTIFY_SOCKET left over from whatever runs
    // the tests would receive the service's messages.
    void SetUp() override
    {
        ::unsetenv("QCVGW_DATA_PATH");
        ::unsetenv("NOTIFY_SOCKET");
        ServiceProcess::UseFreePorts(folder);
    }

    ServiceFolder folder;
};

TEST_F(ServiceProcessTest, AConsoleStartFillsInTheModelAndSigtermEndsItCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        // Emptied in each round, since the folder is shared: otherwise the second round would find
        // the GUID that the first one stored.
        folder.Set("/configuration/device/guid", "");
        ServiceProcess service(folder, Form::Console);
        ASSERT_TRUE(service.WaitReady()) << service.Output();
        // The stored form has no braces: 32 hexadecimal digits and 4 hyphens make 36.
        EXPECT_EQ(folder.Value("/configuration/device/guid").size(), 36u);
        EXPECT_EQ(folder.Value("/gateway/datapath"), folder.Path().string());
        EXPECT_EQ(folder.Value("/configuration/device/version"), "1.20.0.36");

        // Only the first signal is acted on; the second must not end the
        // process some other way.
        service.Signal(signal);
        service.Signal(signal);
        EXPECT_EQ(service.Finish(), 0) << service.Output();
        const std::string output = service.Output();
        const auto shutdown = output.find("*** BridgeService: initiating shutdown ***");
        // When the message is missing, shutdown is npos and shutdown + 1 wraps to 0; this search
        // then finds nothing and passes, and the ASSERT_NE below reports the failure.
        EXPECT_EQ(output.find("*** BridgeService: initiating shutdown ***", shutdown + 1), std::string::npos);
        const auto goodbye = output.find("*** BridgeService: goodbye ***");
        ASSERT_NE(shutdown, std::string::npos) << output;
        ASSERT_NE(goodbye, std::string::npos) << output;
        EXPECT_LT(shutdown, goodbye);
    }
}

// The listener starts the making of the engine's self-signed key; a stop
// that comes while it is being made ends it, and the process ends in the
// ordinary way (exit handlers and static destructors run) with nothing left
// behind and nothing for a sanitizer to report.
TEST_F(ServiceProcessTest, AStopWhileTheStartUpKeyIsMadeEndsTheProcessCleanly)
{
    for (Form form : {Form::Console, Form::Service}) {
        // The moment at which the signal lands varies from run to run, so several rounds are made
        // of each form.
        for (int round = 0; round < 3; ++round) {
            const std::string label = std::string(form == Form::Service ? "service" : "console") + " round " +
                                      std::to_string(round);
            ServiceProcess service(folder, form);
            // Waits for the listener's message rather than for readiness, so that the stop can
            // arrive while the start-up work is still going on.
            ASSERT_TRUE(service.WaitFor("Listening on : ")) << label << "\n" << service.Output();
            service.Signal(SIGTERM);
            EXPECT_EQ(service.Finish(), 0) << label << "\n" << service.Output();
            const std::string output = service.Output();
            EXPECT_NE(output.find("*** BridgeService: initiating shutdown ***"), std::string::npos)
                << label << "\n" << output;
            // An exit code of 0 alone does not rule out a report printed on the way, so the output
            // is searched as well.
            for (const char* report : {"Sanitizer", "runtime error", "terminate called", "Exception caught"})
                EXPECT_EQ(output.find(report), std::string::npos) << label << ": " << report << "\n" << output;
        }
    }
}

TEST_F(ServiceProcessTest, ASecondStartOnTheSameFolderIsRefusedAndTheFirstRunsOn)
{
    ServiceProcess first(folder, Form::Console);
    ASSERT_TRUE(first.WaitReady()) << first.Output();
    // Taken once the first service is ready, because its own start writes to the model; a later
    // difference would then point to the second start.
    const std::string descriptor = FileText(folder.Descriptor());

    for (Form form : {Form::Console, Form::Service}) {
        ServiceProcess second(folder, form);
        // No signal is sent to the second process: it has to end by itself, with code 1 in both
        // forms.
        EXPECT_EQ(second.Finish(), 1) << second.Output();
        EXPECT_NE(second.Output().find("This application is already running"), std::string::npos)
            << second.Output();
        EXPECT_EQ(second.Output().find("defPath"), std::string::npos) << "it never read the descriptor";
    }
    EXPECT_EQ(FileText(folder.Descriptor()), descriptor);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Finish(), 0) << first.Output();
    EXPECT_NE(first.Output().find("*** BridgeService: goodbye ***"), std::string::npos);
}

TEST_F(ServiceProcessTest, TheServiceFormTellsTheManagerAndStopsOnItsSignal)
{
    for (int signal : {SIGTERM, SIGINT}) {
        // Created before the process, which gets its environment when it starts and sends READY=1
        // without waiting for a listener to appear.
        NotifySocket manager;
        ServiceProcess service(folder, Form::Service);
        EXPECT_EQ(manager.Receive(), "READY=1") << service.Output();
        EXPECT_TRUE(service.WaitReady()) << service.Output();
        service.Signal(signal);
        // STOPPING=1 is sent before the service's Stop, so it is received before the exit is
        // awaited.
        EXPECT_EQ(manager.Receive(), "STOPPING=1") << service.Output();
        EXPECT_EQ(service.Finish(), 0) << service.Output();
        const std::string output = service.Output();
        EXPECT_NE(output.find("*** BridgeService: goodbye ***"), std::string::npos) << output;
        EXPECT_EQ(output.find("Exception caught"), std::string::npos) << output;
    }
}

TEST_F(ServiceProcessTest, AStartUpFailureEndsWithANonZeroCodeInBothForms)
{
    // spoil damages a working folder before the start; when it is null, the test occupies the
    // WebSocket port instead. record is text that the output must contain, so a start that fails
    // for some other reason does not pass.
    struct Case {
        const char* name;
        std::function<void(const ServiceFolder&)> spoil;
        const char* record;
    };
    const Case cases[] = {
        {"no descriptor", [](const ServiceFolder& f) { std::filesystem::remove(f.Descriptor()); }, "Failed to open: "},
        {"listener port beyond 65535",
         [](const ServiceFolder& f) { f.Set("/gateway/quintrel/listener/port", "70000"); },
         "Setting /gateway/quintrel/listener/port '70000' is refused: a whole number from 1 to 65535; the gateway "
         "opens no listener"},
        {"all interfaces on port 0",
         [](const ServiceFolder& f) {
             // With the listener's mac removed, the port that counts is /gateway/quintrel/port, as
             // the expected record shows.
             f.Remove("/gateway/quintrel/listener/mac");
             f.Set("/gateway/quintrel/port", "0");
         },
         "Setting /gateway/quintrel/port '0' is refused: a whole number from 1 to 65535; the gateway opens no "
         "listener"},
        {"WebSocket port taken", nullptr, "GW init failed"},
    };
    for (const Case& c : cases) {
        for (Form form : {Form::Console, Form::Service}) {
            // Each run gets a folder of its own, so the damage of one case cannot reach the next.
            ServiceFolder own;
            ServiceProcess::UseFreePorts(own);
            // Declared before the acceptor, which uses it and must be destroyed first. Both are
            // declared before the service, so the port stays occupied for as long as the process
            // exists.
            std::optional<boost::asio::io_context> io;
            std::optional<boost::asio::ip::tcp::acceptor> taken;
            if (c.spoil) {
                c.spoil(own);
            } else {
                io.emplace();
                // Port 0 lets the system choose a free port; the acceptor then holds it, and the
                // number is read back from local_endpoint for the model.
                taken.emplace(*io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
                own.Set("/gateway/connectioninfo/webendpointport", std::to_string(taken->local_endpoint().port()));
            }
            ServiceProcess service(own, form);
            const int code = service.Finish();
            const std::string label = std::string(c.name) + (form == Form::Service ? " (service)" : " (console)");
            EXPECT_NE(code, 0) << label << "\n" << service.Output();
            // Finish gives -1 for a process that did not exit by itself, which would satisfy the
            // check for a nonzero code above.
            EXPECT_NE(code, -1) << label << ": it did not end by itself\n" << service.Output();
            EXPECT_NE(service.Output().find(c.record), std::string::npos) << label << "\n" << service.Output();
            // This report comes from RunAsService, so the console form does not print it.
            if (form == Form::Service) {
                EXPECT_NE(service.Output().find("qcvgtwy: start-up failed with code"), std::string::npos)
                    << label << "\n" << service.Output();
            }
        }
    }
}

} // namespace

namespace {

// Both "new" and "data" are missing, so more than one level has to be made; the permissions are
// checked on the last one.
TEST_F(ServiceProcessTest, ADataFolderThatDoesNotExistIsMadeForTheOwnerOnly)
{
    TempFolder parent{"gwsvcparent"};
    const std::filesystem::path made = parent.Path() / "new" / "data";
    // Nothing to read there: the start fails, the folder stays.
    Quintrel::Testing::HostProcess service(QCVGTWYSVC_PROGRAM, {"-datapath", made.string()});
    service.Stop();
    ASSERT_TRUE(std::filesystem::is_directory(made));
    // The mask keeps the nine read, write and execute bits, so a set-group-ID bit inherited from
    // the parent folder does not matter; what remains must be 0700.
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_NE(service.Output().find("Failed to open: " + (made / "Descriptor.json").string()), std::string::npos)
        << service.Output();
}

} // namespace

namespace {

TEST_F(ServiceProcessTest, TlsMaterialIsReadFromTheDataFolder)
{
    // The names are relative, while the messages expected below hold full paths under the data
    // folder; that difference is what shows where they were resolved.
    folder.Set("/gateway/quintrel/crypto/cert", "gateway-cert.pem");
    folder.Set("/gateway/quintrel/crypto/key", "gateway-key.pem");
    folder.Set("/gateway/quintrel/crypto/dhparams", "dh.pem");
    // The files are missing, so the engine says which it looked for; the
    // start then ends at the listener.
    folder.Set("/gateway/quintrel/listener/port", "0");
    ServiceProcess service(folder, Form::Console);
    EXPECT_NE(service.Finish(), 0);
    const std::string output = service.Output();
    for (const std::string& line :
         {"Unable to apply cert from file (" + (folder.Path() / "gateway-cert.pem").string() + ")",
          "Unable to apply key from file (" + (folder.Path() / "gateway-key.pem").string() + ")",
          "Unable to apply DH params from file (" + (folder.Path() / "dh.pem").string() + ")"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

} // namespace

namespace {

// A peer sets one parameter over and over, each set waiting for its answer,
// while the service is killed with SIGKILL after a number of answers that
// differs from round to round: every set the peer saw acknowledged is in the
// descriptor afterwards (the one in flight may be there too). Set
// QCVGW_KILL_ROUNDS to run more rounds by hand.
TEST_F(ServiceProcessTest, EverySetAcknowledgedBeforeASigkillIsInTheDescriptor)
{
    const char* asked = std::getenv("QCVGW_KILL_ROUNDS");
    // Unset, zero, negative and non-numeric values all lead to 3 rounds, since atoi gives 0 for
    // text that is not a number.
    const int rounds = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 3;
    const auto port = static_cast<uint16_t>(std::stoi(folder.Value("/gateway/quintrel/listener/port")));
    const std::string path = "/configuration/device/name";
    const std::string prefix = "Durable-Set-Marker-";
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The folder carries over, so every round after the first also shows that the service can
        // start on the descriptor a kill left behind.
        ServiceProcess service(folder, Form::Console);
        ASSERT_TRUE(service.WaitReady()) << service.Output();
        // -1 means that no set has been acknowledged yet, because 0 is the number of the first
        // one.
        std::atomic<int> acknowledged{-1};
        std::atomic<bool> connected{false};
        std::thread setter([&] {
            LineConnection peer;
            if (!peer.Connect(port))
                return;
            connected = true;
            // The loop has no count of its own: it ends when an answer lacks the value or reports
            // an error, which is what the kill brings about.
            for (int k = 0;; ++k) {
                const std::string value = prefix + std::to_string(k);
                const std::string answer =
                    peer.Request(R"(set {"path":")" + path + R"(","value":")" + value + "\"}");
                // The quotes belong to the search: without them the value ending in "-1" would
                // also be found in an answer that holds "-12".
                if (answer.find("\"" + value + "\"") == std::string::npos || answer.find("error") != std::string::npos)
                    return;
                // Stored after the answer has been checked, so the number never runs ahead of what
                // the peer saw confirmed.
                acknowledged = k;
            }
        });
        // Rounds 0 to 6 wait for 25, 62, 99, 136, 173, 210 and 247; round 7 begins again at 25.
        const int target = 25 + 37 * (round % 7);
        // Bounds the wait in case the setter gave up early; the ASSERT_GE below then reports the
        // shortfall.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (acknowledged < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        service.Signal(SIGKILL);
        // The setter may count further answers until the kill takes effect, so the number is final
        // only after the join. The join also has to precede the ASSERT checks: they return from
        // the test on failure, and destroying a joinable thread terminates the program.
        setter.join();
        EXPECT_EQ(service.Finish(), -1) << "killed, not ended";
        ASSERT_TRUE(connected);
        const int last = acknowledged;
        ASSERT_GE(last, target) << service.Output();
        const std::string stored = folder.Value(path);
        // Checks the prefix first, since the number is parsed from what follows it.
        ASSERT_EQ(stored.rfind(prefix, 0), 0u) << stored;
        const int kept = std::stoi(stored.substr(prefix.size()));
        // With 30 as the last acknowledged set, 30 and 31 are accepted: set 31 may have been
        // stored before its answer could reach the peer. A 29 would mean a lost set.
        EXPECT_GE(kept, last) << "an acknowledged set is lost";
        EXPECT_LE(kept, last + 1) << "only the set in flight may be there unacknowledged";
    }
}

} // namespace
