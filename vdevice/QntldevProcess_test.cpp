/*
 * Runs a real device process in each test and checks it from outside: through a line connection,
 * through console commands, and through the text and exit code it leaves. The first three tests
 * share one sequence: copy the example files, write the configuration for a port chosen
 * beforehand, start, then wait for the networking line before connecting, because that line and
 * not the return of Start tells that clients can come in. The last test runs a table of start-up
 * inputs without a client. Wait comes at the end of every run, and its result is compared with the
 * expected exit code.
 */
#include "vdevice/testsupport/QntldevProcess.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <regex>
#include <set>
#include <vector>

namespace {

std::string ExampleConf(uint16_t port)
{
    // These lines end in \r\n while the table in the last test uses bare \n, so between them the
    // tests cover both line endings.
    return "# test configuration\r\nlistener = 127.0.0.1:" + std::to_string(port) +
           "\r\nbroadcast = false\r\nsubnet-broadcast = false\r\n"
           "meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt\r\nmeterstimeout = 100\r\n"
           "storage-root-path = storage\r\n";
}

TEST(QntldevProcess, ServesTheExampleDeviceToALineClient)
{
    QntldevProcess dev("serve");
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    const uint16_t port = FreeLoopbackPort();
    dev.WriteFile("qntldev.conf", ExampleConf(port));
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();

    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    // The device's log says why, should it not answer at all.
    EXPECT_EQ(c.Request(R"(get {"path":"/Audio/Main/Gain"})"), R"(@get {"path":"/Audio/Main/Gain","value":0})")
        << dev.Output();
    // The reply to a set only echoes the value; the get that follows shows that it was stored.
    EXPECT_EQ(c.Request(R"(set {"path":"/Audio/Main/Gain","value":-6})"), R"(@set {"path":"/Audio/Main/Gain","value":-6})");
    EXPECT_EQ(c.Request(R"(get {"path":"/Audio/Main/Gain"})"), R"(@get {"path":"/Audio/Main/Gain","value":-6})");
    EXPECT_EQ(c.Request(R"(foo {})"), R"(@foo {"message":"processed"})");
    // The whole reply is compared, trailing commas included, so the listener's port has to be
    // built into the expected text.
    EXPECT_EQ(c.Request(R"(getdevicestate {})"),
              "@getdevicestate {\"devicestate\":\"listeners: 127.0.0.1:" + std::to_string(port) + " :Running,,\"}");
    // Only the result member matters here, so the rest of the reply may change without failing the
    // test.
    const std::string exec = c.Request(R"(exec {"path":"/p","command":"checksum","arguments":{}})");
    EXPECT_NE(exec.find(R"("result":"J+NgBw==")"), std::string::npos) << exec;
    const std::string disconnect = c.Request(R"(exec {"path":"/p","command":"disconnect","arguments":{}})");
    EXPECT_NE(disconnect.find(R"("status":"false")"), std::string::npos) << disconnect;

    // The console sees what the client set; a setting typed there reads back.
    dev.Send("get /Audio/Main/Gain");
    // The -6 came in over the connection, so the console must read the same store that the client
    // wrote to.
    EXPECT_TRUE(dev.WaitFor("/Audio/Main/Gain: -6"));
    dev.Send("block-size");
    EXPECT_TRUE(dev.WaitFor("block-size:65536"));
    dev.Send("help");
    EXPECT_TRUE(dev.WaitFor("Commands:"));
    // In capitals the word is refused as a command and the process runs on: the update after it
    // still gets its answer.
    dev.Send("EXIT");
    EXPECT_TRUE(dev.WaitFor("Command not recognized or invalid argument"));
    dev.Send("update firmware");
    EXPECT_TRUE(dev.WaitFor("QND515I Firmware package verified (kel.zorva.unit740 2.5.0)"));
    EXPECT_EQ(dev.Wait(), 0);
    // Looked for after Wait, since the line belongs to the shutdown.
    EXPECT_NE(dev.Output().find("QND009I Program stopping"), std::string::npos);
}

TEST(QntldevProcess, SubscriptionPublishesSimulatedMeter)
{
    QntldevProcess dev("meter");
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    const uint16_t port = FreeLoopbackPort();
    dev.WriteFile("qntldev.conf", ExampleConf(port));
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    // Sent without reading a reply, because the loop below takes in every line that follows, reply
    // or publish.
    c.Send(R"(subscribe {"path":"/configuration/device/MeterLeft"})");
    // A set, so repeats don't count: readings of -12, -12 and -20 would give two values, and the
    // loop would go on for a third.
    std::set<std::string> values;
    const std::regex value(R"re("value":(-?[0-9]+))re");
    // Ends at three different values, after 40 lines, or at an empty line, so a meter that stands
    // still fails the check below instead of holding the test up.
    for (int i = 0; i < 40 && values.size() < 3; ++i) {
        const std::string line = c.ReadLine();
        if (line.empty())
            break;
        // Publishes go in lock-step: each waits for its acknowledgement.
        if (line.rfind("publish", 0) == 0)
            c.Send("@publish {}");
        std::smatch m;
        // Any line that names the meter and carries an unquoted number counts, not just those that
        // begin with "publish".
        if (line.find("MeterLeft") != std::string::npos && std::regex_search(line, m, value))
            values.insert(m[1]);
    }
    EXPECT_GE(values.size(), 3u) << dev.Output();
    // Both ends of the range are allowed: 0 and -60 pass, 1 and -61 fail.
    for (const auto& v : values) {
        const int n = std::stoi(v);
        EXPECT_TRUE(n <= 0 && n >= -60) << v;
    }
    EXPECT_EQ(dev.Wait(), 0);
}

TEST(QntldevProcess, RestartServesAFreshStoreAndDropsTheOldOne)
{
    QntldevProcess dev("restart");
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    const uint16_t port = FreeLoopbackPort();
    dev.WriteFile("qntldev.conf", ExampleConf(port));
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();
    {
        LineConnection c;
        ASSERT_TRUE(c.Connect(port));
        // Any value other than the initial 0 would do; it lets the read after the restart tell a
        // fresh store from the old one.
        EXPECT_EQ(c.Request(R"(set {"path":"/Audio/Main/Delay","value":20})"),
                  R"(@set {"path":"/Audio/Main/Delay","value":20})");
    }
    dev.Send("restart 2");
    dev.Send("get /Audio/Main/Delay");
    // A get answered from the old store would print "Delay: 20", which doesn't contain the text
    // awaited here.
    ASSERT_TRUE(dev.WaitFor("/Audio/Main/Delay: 0")) << dev.Output();
    // The meters and the store of the third engine keep working.
    dev.Send("meterstimeout 100");
    // A new connection to the same port shows that the restarted device listens there again.
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_EQ(c.Request(R"(get {"path":"/Audio/Main/Delay"})"), R"(@get {"path":"/Audio/Main/Delay","value":0})");
    EXPECT_EQ(dev.Wait(), 0);
}

// What start-up does with each kind of broken input: lines of
// "qntldev.conf" that are not taken are named and skipped, and the device
// starts; a configuration that cannot be read or a descriptor that is
// missing or broken stops it with exit code 2, a device that opens no
// listener with 3.
TEST(QntldevProcess, BrokenInputsAreSkippedOrStopWithAReason)
{
    const std::string listen = "listener = 127.0.0.1:" + std::to_string(FreeLoopbackPort()) +
                               "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n";
    // A loopback port held open here, so that no device can listen on it.
    boost::asio::io_context io;
    // Port 0 lets the system pick a free one. The acceptor has to live until the loop is done, or
    // the "portinuse" device could open the port.
    const boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string held = std::to_string(taken.local_endpoint().port());
    struct Case {
        const char* name;
        bool example;               // the example device's files, else none
        const char* descriptor;     // written over the example's; null: as it is
        std::optional<std::string> conf; // none: a folder of that name
        int exitCode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"badlines", true, nullptr,
         "# settings\nbroadcast=true\nnosuchkey = 1\ndisco-interval = 1999\nlog-level = debug # comment\n" + listen,
         0,
         {"QND032W Malformed configuration line skipped, expected <key> = <value>: '=' stands without a blank "
          "on each side ('broadcast=true') (qntldev.conf:2)",
          "QND033W Unknown configuration key nosuchkey skipped (qntldev.conf:3)",
          "QND031E Setting disco-interval '1999' is refused: a duration from 2000 to 60000 milliseconds (a whole "
          "number, or with ms or s: 60s); '20000' serves (qntldev.conf:4)",
          "QND034W Configuration value refused for disco-interval, line skipped (qntldev.conf:4)",
          "QND030I log-level set to (debug)", "QND004I Networking started"}},
        {"nolistener", true, nullptr,
         "listener = 127.0.0.1:99999\ndevice-guid = {not-a-guid}\nbroadcast = false\n", 3,
         {"QND031E Setting listener '127.0.0.1:99999' is refused: an address (ALL, IPv4, [IPv6], a MAC address or "
          "an adapter's name), ':' and a port from 1 to 65535; no listener is added (qntldev.conf:1)",
          "QND034W Configuration value refused for listener, line skipped (qntldev.conf:1)",
          "QND031E Setting device-guid '{not-a-guid}' is refused: 32 hexadecimal digits, bare or dashed "
          "8-4-4-4-12, braces allowed; nothing changes (qntldev.conf:2)",
          "QND034W Configuration value refused for device-guid, line skipped (qntldev.conf:2)",
          "QND005E No listener opened; the device stops (no listener configured)"}},
        {"foreignlistener", true, nullptr, "listener = 192.0.2.1:4197\nbroadcast = false\n", 3,
         {"QND037W Listener opens no socket (192.0.2.1:4197: no adapter of this host has the address 192.0.2.1)",
          "QND005E No listener opened; the device stops (1 configured, none opened)"}},
        {"noadapter", true, nullptr, "listener = localhost:" + held + "\nbroadcast = false\n", 3,
         {"QND037W Listener opens no socket (localhost:" + held + ": no adapter of this host is named localhost",
          "QND005E No listener opened; the device stops (1 configured, none opened)"}},
        {"portinuse", true, nullptr, "listener = 127.0.0.1:" + held + "\nbroadcast = false\n", 3,
         {"QND037W Listener opens no socket (127.0.0.1:" + held + ": port " + held +
              " cannot be opened: Address already in use)",
          "QND005E No listener opened; the device stops (1 configured, none opened)"}},
        {"ipv6off", true, nullptr, "listener = [::1]:" + held + "\n" + listen, 0,
         {"QND037W Listener opens no socket ([::1]:" + held + ": IPv6 is off here (ipv6 = yes turns it on))",
          "QND004I Networking started"}},
        {"junkport", true, nullptr, "listener = 127.0.0.1:" + held + "junk\nbroadcast = false\n", 3,
         {"QND031E Setting listener '127.0.0.1:" + held + "junk' is refused",
          "QND005E No listener opened; the device stops (no listener configured)"}},
        {"unreadable", true, nullptr, std::nullopt, 2, {"QND980E Unable to open file (qntldev.conf)"}},
        {"nodesc", false, nullptr, "log-level = info\n", 2, {"QND980E Failed to open (Descriptor.json)"}},
        {"baddesc", true, "{\n  \"a\": 1,\n  oops\n}\n", "log-level = info\n", 2, {"Descriptor.json: * Line 3"}},
    };
    for (const auto& c : cases) {
        QntldevProcess dev(c.name);
        if (c.example)
            dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
        // Written after the copy, so that it replaces the example's descriptor.
        if (c.descriptor)
            dev.WriteFile("Descriptor.json", c.descriptor);
        // Clears the name first: create_directory fails where a regular file already stands.
        // Removing a file that doesn't exist is no error.
        std::filesystem::remove(dev.Dir() / "qntldev.conf");
        if (c.conf)
            dev.WriteFile("qntldev.conf", *c.conf);
        else
            std::filesystem::create_directory(dev.Dir() / "qntldev.conf");
        // Expected to succeed even for the cases that stop with 2 or 3, so it says nothing about
        // whether the device accepted its input.
        ASSERT_TRUE(dev.Start());
        // Only a device that keeps running prints this line; for the others the wait would be in
        // vain.
        if (c.exitCode == 0) {
            EXPECT_TRUE(dev.WaitFor("QND004I Networking started")) << c.name << "\n" << dev.Output();
        }
        EXPECT_EQ(dev.Wait(), c.exitCode) << c.name << "\n" << dev.Output();
        // Each text is searched for on its own in the whole output, so their order isn't checked.
        for (const auto& text : c.expected)
            EXPECT_NE(dev.Output().find(text), std::string::npos) << c.name << ": " << text << "\n" << dev.Output();
        if (c.exitCode != 0) {
            EXPECT_EQ(dev.Output().find("QND004I Networking started"), std::string::npos) << c.name;
        }
    }
}

} // namespace
