// qntldev as the controller of other qntldev processes on loopback: the
// controller finds its devices by static routes in its descriptor, and the
// tests type console commands and read what it printed.

#include "DeviceConsole.h"
#include "QuintrelDevice.h"

#include "vdevice/testsupport/QntldevNode.h"

#include "discovery/testsupport/DeviceStub.h"
#include "discovery/DeviceInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace {

// A controller and its started devices, the controller connected to each.
struct Network {
    // Summary level shows the log rows that "sublog" prints, and much traffic.
    explicit Network(int devices, const std::string& logLevel = "info")
    {
        // The names run from Dev1 while the vector counts from 0, so nodes[0] is the device that
        // the tests call Dev1 and nodes[1] is Dev2. The number i + 1 sets the devices apart from
        // the controller, which takes 0; the identity test relies on it when it builds Dev1's GUID
        // with GuidFor(1).
        for (int i = 0; i < devices; ++i)
            nodes.push_back(std::make_unique<Node>("dev" + std::to_string(i), "Dev" + std::to_string(i + 1), i + 1));
        controller = std::make_unique<Node>("ctl", "Controller", 0);
        std::vector<const Node*> routes;
        for (const auto& n : nodes)
            routes.push_back(n.get());
        // The devices must exist by now, because the routes are made from them; this is also the
        // last chance to shape the controller's set-up before Start.
        controller->RouteTo(routes, logLevel);
    }
    // Starts everything and waits until the controller connected each device.
    bool Start()
    {
        // Devices come up before the controller, so that something is there to answer when it
        // begins to follow its routes. The first process that fails to start ends the attempt, and
        // the caller's ASSERT_TRUE then prints the controller's output.
        for (auto& n : nodes)
            if (!n->Start())
                return false;
        if (!controller->Start())
            return false;
        // The name is part of the text waited for, so one device that connects twice cannot stand
        // in for another that is still out.
        for (auto& n : nodes)
            if (!controller->process.WaitFor("QND812I Device Connected (" + n->name + ")", 30))
                return false;
        return true;
    }
    // QNTLDEV_SHOW_OUTPUT=1 shows what the controller printed, also when a test passes.
    ~Network()
    {
        // Only the presence of the variable counts: an empty value or 0 shows the output too. The
        // body of a destructor runs before the members are destroyed, so the controller's process
        // object can still be read here.
        if (std::getenv("QNTLDEV_SHOW_OUTPUT"))
            std::cout << controller->process.Output() << std::endl;
    }
    Node& Ctl() { return *controller; }
    // Sends a console line to the controller and waits for the text after it.
    bool Expect(const std::string& line, const std::string& text, int seconds = 20)
    {
        // The mark is taken before the line is sent. Taken afterwards, it could lie behind a quick
        // reply, and the wait would then run out although the text had come. It also keeps equal
        // text from an earlier command from counting as the answer.
        const auto mark = controller->Mark();
        controller->process.Send(line);
        return controller->WaitAfter(mark, text, seconds);
    }

    // Members are destroyed in reverse order of declaration, so the controller goes first and the
    // devices outlive it. Swapping these two fields would pull the devices away from under a
    // running controller.
    std::vector<std::unique_ptr<Node>> nodes;
    std::unique_ptr<Node> controller;
};

TEST(QntldevController, DiscoversItsDevicesAndListsThem)
{
    Network net(2);
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    const auto mark = net.Ctl().Mark();
    net.Ctl().process.Send("list devices");
    // A table row starts with a carriage return and its number padded to three columns, so this
    // text marks the second row and cannot be met by a 2 elsewhere in the listing.
    ASSERT_TRUE(net.Ctl().WaitAfter(mark, "\r2  ")) << net.Ctl().Since(mark);
    const std::string out = net.Ctl().Since(mark);
    EXPECT_NE(out.find(DeviceConsole::DeviceTableHeader()), std::string::npos) << out;
    for (const auto& n : net.nodes) {
        // Name, static address, the port, the GUID and the state in their columns.
        const std::regex row("\r[12] +" + n->name + " +(dhcp|static) +127\\.0\\.0\\.1 +" + std::to_string(n->port) +
                             " +\\{?6f1c2a8e[^ ]+ +Connected +[0-9.]+ +[0-9.>]+ +[0-9.>]+ +[0-9.>]+ +[1-9] +\\(none\\) *\n");
        // The row number may be 1 or 2 for either device, as the order in which they were found is
        // not fixed. After the state come the protocol version, the shortest, longest and average
        // round trip (where ">" marks a value too large for its column), a connection count that
        // must not be 0, and the proxy.
        EXPECT_TRUE(std::regex_search(out, row)) << n->name << "\n" << out;
    }
    EXPECT_TRUE(net.Expect("list connections", "Dev2")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("list remotes", "\r1  127.0.0.1           ")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("list interfaces", "Hostname: ")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("list", "QND101E Command syntax: list devices|interfaces|connections|remotes"));
    // The port is picked at run time so that the new listener does not clash with those in use,
    // and the same number is then removed: the removal only has something to remove because the
    // line before it succeeded.
    const std::string extra = std::to_string(FreePort());
    EXPECT_TRUE(net.Expect("add listener 127.0.0.1 " + extra, "QND611I End-point added (127.0.0.1:" + extra + ")"));
    EXPECT_TRUE(net.Expect("remove listener 127.0.0.1 " + extra, "QND612I End-point removed (127.0.0.1:" + extra + ")"));
    // From here on the commands are malformed or name a device that does not exist. Each has its
    // own wording, and as all go to the same controller, each answer also shows that the command
    // before it did not end the process.
    EXPECT_TRUE(net.Expect("add all 1 2", "Syntax: add all listeners"));
    EXPECT_TRUE(net.Expect("remove all listeners 4000", "Syntax: remove [interface|listener|network|all listeners] <operands>"));
    EXPECT_TRUE(net.Expect("add listener 127.0.0.1", "Syntax: add listener[<ip> <port>|<ip> <port> <subnet> <gateway> <dhcp> <mac>]"));
    EXPECT_TRUE(net.Expect("add bridge x 1", "Unsupported parameter: bridge"));
    EXPECT_TRUE(net.Expect("ver", "Version: ")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("getdevicestate Nobody", "QND404I Device not found (Nobody)"));
    EXPECT_TRUE(net.Expect("starttls Nobody", "Device Nobody not found"));
    EXPECT_TRUE(net.Expect("get Nobody /Audio/Main/Gain number", "Device not found: Nobody"));
    EXPECT_TRUE(net.Expect("subscribe Nobody /a/b", "No device found with name Nobody"));
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, GetSetAndExecRepliesArePrinted)
{
    Network net(1);
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    // Local reads and writes go to the controller's own store.
    EXPECT_TRUE(net.Expect("get /Audio/Main/Gain", "/Audio/Main/Gain: 0"));
    // This changes the controller's own Delay only. The repeated reads further down ask for the
    // Delay of Dev1, which is a separate store.
    EXPECT_TRUE(net.Expect("set /Audio/Main/Delay 20", "/Audio/Main/Delay: 20"));
    EXPECT_TRUE(net.Expect("get /Audio/Main/Nothing", "GetValueForPath failed for /Audio/Main/Nothing Error: "));
    // The last word has to be a known format such as "number" or "variant"; another word gets the
    // syntax text although the device and the path both exist.
    EXPECT_TRUE(net.Expect("get Dev1 /Audio/Main/Gain bogus", "Syntax: get [<device>] <path>"));

    // With a device name in front of the path the same command goes over the network, and the
    // answer is printed as a reply of that device instead of as a plain path and value.
    EXPECT_TRUE(net.Expect("set Dev1 /Audio/Main/Gain -6 number", "QND623I Dev1 [set] ")) << net.Ctl().process.Output();
    const auto mark = net.Ctl().Mark();
    net.Ctl().process.Send("get Dev1 /Audio/Main/Gain");
    ASSERT_TRUE(net.Ctl().WaitAfter(mark, "QND618I Dev1 [get] ")) << net.Ctl().process.Output();
    // Both waits search from the same mark, which lies after the reply to "set". The -6 found here
    // therefore comes from the read and not from the write before it.
    EXPECT_TRUE(net.Ctl().WaitAfter(mark, "-6")) << net.Ctl().Since(mark);
    // The console breaks its own reply lines; only what came would be escaped.
    const std::string reply = net.Ctl().Since(mark);
    // The first check looks for a real line break and tab, the second for the four characters
    // backslash, n, backslash, t, which is how the same text would look had it been escaped for
    // printing.
    EXPECT_NE(reply.find("\n\tContainer Path: "), std::string::npos) << reply;
    EXPECT_EQ(reply.find("\\n\\t"), std::string::npos) << reply;
    // The device itself holds the value set from afar.
    net.nodes[0]->process.Send("get /Audio/Main/Gain");
    // The device is asked on its own console, so the value is confirmed without relying on the
    // reply that the controller printed.
    EXPECT_TRUE(net.nodes[0]->process.WaitFor("/Audio/Main/Gain: -6"));

    // Repeated reads: three replies.
    const auto before = net.Ctl().Count("QND618I Dev1 [get] ");
    // The words after the format are the rate and the count: 50 and 3. The single read above has
    // already printed one such reply, which is why the replies are counted from a starting figure.
    net.Ctl().process.Send("get Dev1 /Audio/Main/Delay variant 50 3");
    // Up to 200 looks, 50 ms apart, give the replies about 10 seconds; the loop ends early once
    // all three are in. The check after it is for equality, so a surplus reply that is already
    // printed fails the test as well.
    for (int i = 0; i < 200 && net.Ctl().Count("QND618I Dev1 [get] ") < before + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(net.Ctl().Count("QND618I Dev1 [get] "), before + 3);

    // The request id given on the command line, "id", must come back in the reply, which is how an
    // answer can be matched to its request.
    EXPECT_TRUE(net.Expect("execmap Dev1 checksum /p id x:1",
                           "QND641I Dev1[exec]=path: (/p) command: (checksum) status: (1) result: (J+NgBw==) "
                           "requestid: (id)"))
        << net.Ctl().process.Output();
    // A command the device does not know still gets a complete reply with the request id r7. This
    // form prints its status as a word, "false", where execmap and execvec print a digit.
    EXPECT_TRUE(net.Expect("execstr Dev1 nothing /p x r7",
                           "QND639I Dev1 [exec] path: (/p) command: (nothing) status: (false) result: (nothing not "
                           "recognized) requestid: (r7)"))
        << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("execvec Dev1 checksum /p a", "QND640I Dev1[exec]=path: (/p) command: (checksum) status: (1)"));
    EXPECT_TRUE(net.Expect("sendrawcommand Dev1 \"getdevicestate {}\"", "QND648I Dev1 [raw command ] "))
        << net.Ctl().process.Output();
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, SubscriptionPrintsPublishesOfASimulatedMeter)
{
    Network net(1);
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("subscribe Dev1 /configuration/device/MeterLeft", "subscribe message sent to network"));
    // A single subscribe has to bring a stream of publishes, so the loop waits for three of them,
    // for at most about 20 seconds (400 times 50 ms).
    for (int i = 0; i < 400 && net.Ctl().Count("QND627I Dev1 [publish] ") < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // At least three, not exactly three: the meter goes on publishing between the end of the loop
    // and this line, so an equality check would fail at random.
    EXPECT_GE(net.Ctl().Count("QND627I Dev1 [publish] "), 3u) << net.Ctl().process.Output();
    EXPECT_GE(net.Ctl().Count("QND626I Dev1 [subscribe] "), 1u);
    EXPECT_GE(net.Ctl().Count("MeterLeft"), 3u);
    EXPECT_TRUE(net.Expect("unsubscribe Dev1 /configuration/device/MeterLeft", "QND632I Dev1 [unsubscribe] "))
        << net.Ctl().process.Output();
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, PolledSubscriptionsAndEventsPrintTheirReplies)
{
    Network net(1);
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("subscribepoll Dev1 variant levels /Audio/Main/Gain /Audio/Main/Name",
                           "QND622I subscribepoll: status: 1 name:levels target values: "))
        << net.Ctl().process.Output();
    // The poll names only the group "levels" made above and gets the values in the order in which
    // the paths were given: 0 for Gain, then "Main Out" for Name. It has to run before the group
    // is dropped on the next line.
    EXPECT_TRUE(net.Expect("poll Dev1 levels", "QND619I poll: levels (0,Main Out)")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("unsubscribepoll Dev1 levels", "QND633I Dev1 [unsubscribepoll] true ")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("subscribeevent Dev1 /Audio/Main", "QND638I Subscribevent successful :  (/Audio/Main)"))
        << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("unsubscribeevent Dev1 /Audio/Main", "QND632I Dev1 [unsubscribeevent] /Audio/Main"))
        << net.Ctl().process.Output();
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, IdentityRequestsAndTheirReplies)
{
    Network net(1);
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    Node& dev = *net.nodes[0];
    // The three stars leave GUID, MAC and name open, and 5 is the timeout. The exchange is checked
    // at both ends: the reply on the controller here, the request on the device in the next line.
    EXPECT_TRUE(net.Expect("locate Dev1 * * * 5", "QND602I Received locate reply Device: ")) << net.Ctl().process.Output();
    EXPECT_TRUE(dev.process.WaitFor("QND602I Received locate request Device: ")) << dev.process.Output();
    {
        // Without a timeout word the request carries none, and neither does the reply.
        const auto mark = net.Ctl().Mark();
        net.Ctl().process.Send("locate Dev1");
        ASSERT_TRUE(net.Ctl().WaitAfter(mark, "QND602I Received locate reply Device: Dev1 ")) << net.Ctl().Since(mark);
        ASSERT_TRUE(net.Ctl().WaitAfter(mark, "\n", 5));
        const std::string out = net.Ctl().Since(mark);
        const auto at = out.find("QND602I");
        // Only the reply's own line is searched, from its message code up to the line break, so
        // that the word "Timeout" elsewhere in the output cannot fail the check.
        EXPECT_EQ(out.substr(at, out.find('\n', at) - at).find("Timeout"), std::string::npos) << out;
    }
    // The operands after the device are GUID, MAC, name, address and port. The GUID is the one for
    // number 1, the number Dev1 was built with.
    EXPECT_TRUE(net.Expect("identify Dev1 " + GuidFor(1) + " * * 127.0.0.1 " + std::to_string(dev.port),
                           "QND609I Received identify reply Device: "))
        << net.Ctl().process.Output();
    EXPECT_TRUE(dev.process.WaitFor("QND609I Received identify request Device: ")) << dev.process.Output();
    EXPECT_TRUE(net.Expect("senddisco Dev1", "QND653I senddisco reply received")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("reboot Dev1 00-11-22-33-44-55", "QND610I Received reboot reply MAC: "))
        << net.Ctl().process.Output();
    // Discovery starts afresh: the device is lost, then found again by its route.
    const auto mark = net.Ctl().Mark();
    net.Ctl().process.Send("reset");
    // The search must begin at the mark: Start has already waited for the very same "Device
    // Connected (Dev1)" line, and without the mark that old line would pass for the new
    // connection.
    EXPECT_TRUE(net.Ctl().WaitAfter(mark, "QND815I Device Lost (Dev1)")) << net.Ctl().Since(mark);
    EXPECT_TRUE(net.Ctl().WaitAfter(mark, "QND812I Device Connected (Dev1)")) << net.Ctl().Since(mark);
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, SendLogHistoryReplaysTheLastStoredRows)
{
    Network net(1);
    // The device shows the rows that reach it in its traffic dump.
    net.nodes[0]->conf += "dump-traffic = true\n";
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    net.Ctl().process.Send("storelogevent 1 first one");
    net.Ctl().process.Send("storelogevent 2 second two");
    net.Ctl().process.Send("storelogevent 3 third three");
    // A mark of -2 asks for the last two rows and 0 is the lowest priority, so nothing is held
    // back for its priority. Of the three rows stored above, those with sequence numbers 2 and 3
    // are sent and number 1 is not.
    net.Ctl().process.Send("sendloghistory Dev1 -2 0");
    Node& dev = *net.nodes[0];
    // This waits for the last row of the replay. Once it is there the second row must be there
    // too, and the absence of the first one means something; checked earlier, it could merely be
    // late.
    EXPECT_TRUE(dev.process.WaitFor(R"(log {"category":"third","event":"three","priority":"3","seqno":"3")"))
        << dev.process.Output();
    EXPECT_NE(dev.process.Output().find(R"(log {"category":"second","event":"two","priority":"2","seqno":"2")"),
              std::string::npos);
    EXPECT_EQ(dev.process.Output().find(R"("category":"first")"), std::string::npos);
    // The limits are tried one step outside: -1001 against a mark range that starts at -1000, and
    // further down priority 5 against a highest one of 4.
    EXPECT_TRUE(net.Expect("sendloghistory Dev1 -1001 0", "QND524E Mark range is -1000 through 1000"));
    EXPECT_TRUE(net.Expect("sendloghistory Nobody 0 0", "QND821E Device not found (Nobody)"));
    EXPECT_TRUE(net.Expect("storelogevent 5 cat text", "QND101E Priority must be 0 through 4"));
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, StartTlsThenVerificationCodeAndAuthentication)
{
    Network net(1);
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    // A code never travels in the clear: the handle keeps it back.
    EXPECT_TRUE(net.Expect("setverificationcode Dev1 4711", "Verification code not sent to Dev1"))
        << net.Ctl().process.Output();
    // Everything below depends on this step: the same setverificationcode line that was kept back
    // above is accepted once TLS runs.
    EXPECT_TRUE(net.Expect("starttls Dev1", "QND608I OnStartTLS reply received (OK)")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.nodes[0]->process.WaitFor("QND607I OnStartTLS request received"));
    // The reply comes before the handshake ends: the listing shows "Secured"
    // once the handshake is through, so ask again until it does.
    bool secured = false;
    // Each round types the command again and gives it one second, so the handshake has roughly 20
    // seconds. Waiting longer on a single listing would not help, as a printed table does not
    // change. The spaces around the word tie it to the state column.
    for (int i = 0; i < 20 && !secured; ++i)
        secured = net.Expect("list devices", " Secured ", 1);
    EXPECT_TRUE(secured) << net.Ctl().process.Output();
    // Once TLS runs the handle offers its proof (of no code, which a device
    // without a code takes), and the connection needs no further one.
    EXPECT_TRUE(net.Ctl().process.WaitFor("QND604I Authenticate (OK)")) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("authenticate Dev1 4711", "All connections already authenticated\n"))
        << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("setverificationcode Dev1 4711", "QND606I SetVerificationCode ok"))
        << net.Ctl().process.Output();
    // The current code must be named to change it again.
    EXPECT_TRUE(net.Expect("setverificationcode Dev1 1111 (null)", "QND605E SetVerificationCode error ("))
        << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("setverificationcode Dev1 4711 (null)", "QND606I SetVerificationCode ok"))
        << net.Ctl().process.Output();
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

// The device holds a code, and the controller offers its own on the TLS
// connection it opened. A proof the device took lets the device's publishes
// pass the controller's own gate there, and the connection needs no further
// proof; a refused one is printed, and the link gets no second one. A peer
// that only says "taken" to the device proves nothing there.
TEST(QntldevController, ProofTakenByTheDeviceLetsItsPublishesIn)
{
    const struct {
        const char* controllerCode;
        const char* reply;   // what the controller prints for the device's answer
        const char* console; // what "authenticate" prints afterwards
        bool publishes;
    } cases[] = {
        {"4711-secret", "QND604I Authenticate (OK)", "All connections already authenticated\n", true},
        // A refused link had its one proof: an explicit request sends none.
        {"0000", "QND603E Authenticate error (Authentication Failed)",
         "No new proof on 1 connection that had one already\n", false},
    };
    for (const auto& c : cases) {
        // Each case gets fresh processes, because a connection's one proof is used up: the refused
        // case could not be tried on the link of the accepted one. The codes are added to the
        // configurations before Start.
        Network net(1);
        net.nodes[0]->conf += "verification-code = 4711-secret\n";
        net.Ctl().conf += std::string("verification-code = ") + c.controllerCode + "\n";
        ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
        EXPECT_TRUE(net.Expect("starttls Dev1", "QND608I OnStartTLS reply received (OK)")) << net.Ctl().process.Output();
        // The keep-alive offers the proof on the TLS connection by itself.
        EXPECT_TRUE(net.Ctl().process.WaitFor(c.reply)) << net.Ctl().process.Output();
        EXPECT_TRUE(net.Expect(std::string("authenticate Dev1 ") + c.controllerCode, c.console))
            << net.Ctl().process.Output();
        // The refused case ends here; the publishes are expected only where the device took the
        // proof.
        if (!c.publishes)
            continue;
        EXPECT_TRUE(net.Expect("subscribe Dev1 /configuration/device/MeterLeft", "subscribe message sent to network"));
        for (int i = 0; i < 400 && net.Ctl().Count("QND627I Dev1 [publish] ") < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_GE(net.Ctl().Count("QND627I Dev1 [publish] "), 3u) << net.Ctl().process.Output();

        LineConnection stranger;
        ASSERT_TRUE(stranger.Connect(net.nodes[0]->port));
        stranger.Send("@authenticate {}");
        // The stranger sent the reply form of "authenticate", with the leading "@", without having
        // been asked or having offered a code. Its next request must still be turned away,
        // although the controller's own link to the same device is authenticated.
        EXPECT_EQ(stranger.Request(R"(get {"path":"/Audio/Main/Gain"})"), R"(@get {"error":"Not authenticated"})");
        EXPECT_EQ(net.Ctl().process.Wait(), 0);
    }
}

TEST(QntldevController, SublogPrintsTheDevicesLogRows)
{
    Network net(1, "summary");
    ASSERT_TRUE(net.Start()) << net.Ctl().process.Output();
    EXPECT_TRUE(net.Expect("sublog Dev1 -1001 0", "Mark range is -1000 through 1000"));
    EXPECT_TRUE(net.Expect("sublog Dev1 0 5", "Priority must be 0 through 4"));
    EXPECT_TRUE(net.Expect("sublog Dev1 0 -1", "Priority must be 0 through 4"));
    // Mark 0 and priority 1: the subscription is to pass on rows of priority 1 and above. The
    // reply is awaited before any row is stored, so both rows below fall under it.
    EXPECT_TRUE(net.Expect("sublog Dev1 0 1", "QND625I SendSubLog reply received. Message: \"\""))
        << net.Ctl().process.Output();
    // Rows below the requested priority stay on the device.
    net.nodes[0]->process.Send("storelogevent 0 audio quiet");
    net.nodes[0]->process.Send("storelogevent 2 audio clipping");
    // The row of priority 0 was stored first, so by the time the later one arrives it would have
    // been printed as well; that makes its absence below conclusive. It still used up a sequence
    // number on the device, which is why the row that arrives is number 2.
    EXPECT_TRUE(net.Ctl().process.WaitFor(" priority: 2 category: audio event: clipping"))
        << net.Ctl().process.Output();
    EXPECT_NE(net.Ctl().process.Output().find("QND624I Received log : seqNo: 2 time: "), std::string::npos);
    EXPECT_EQ(net.Ctl().process.Output().find("event: quiet"), std::string::npos);
    EXPECT_TRUE(net.Expect("unsublog Dev1", "QND632I Dev1 [unsublog] ")) << net.Ctl().process.Output();
    EXPECT_EQ(net.Ctl().process.Wait(), 0);
}

TEST(QntldevController, PollValuesText)
{
    struct Case {
        const char* json;
        const char* text;
    };
    // Strings and numbers are joined by commas. A boolean or null leaves its place empty but keeps
    // its comma, so later values do not shift. Numbers have six significant digits: 33.333333
    // becomes 33.3333. The members of an object come in the order of their keys, so "a" precedes
    // "b" whatever the text says. A lone string gives nothing, like an empty array.
    const Case cases[] = {
        {R"(["a", 1, true, 2.5])", "a,1,,2.5"},
        {R"({"b": 12.5, "a": "x"})", "x,12.5"},
        {R"([100, 33.333333, null])", "100,33.3333,"},
        {R"([])", ""},
        {R"("plain")", ""},
    };
    for (const auto& c : cases) {
        Json::Value v;
        std::istringstream in(c.json);
        Json::CharReaderBuilder b;
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << c.json;
        EXPECT_EQ(DeviceConsole::PollValuesText(v), c.text) << c.json;
    }
}

// Console commands typed without an engine or a known device end in their
// messages before anything is sent.
TEST(ConsoleCommands, MessagesBeforeAnythingIsSent)
{
    struct Case {
        QuintrelDevice::Words words;
        const char* printed;
    };
    const char* guid = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b";
    // Many rows sit on an edge. A GUID may have braces or lack its hyphens, but one digit short is
    // refused. Port 65536, one past the largest, is reported as 0. Marks of -1000 and 1000 and
    // priorities 0 and 4 get as far as the device lookup, while one step beyond ends in the range
    // message. Operands are checked before the device is looked up, so a wrong one is reported
    // even though "dev" does not exist.
    const Case cases[] = {
        {{"identify"}, "Syntax : identify [<device>] <guid>|* <mac>|* <name>|* <ip> <port>"},
        {{"identify", "notaguid"}, "Value is neither device nor UUID notaguid"},
        {{"identify", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2"}, "Value is neither device nor UUID "},
        {{"identify", "*", "zz"}, "Invalid MAC zz"},
        {{"identify", "*", "*", "*"}, "Port unspecified. Default is 4197\nIdentify requires GUID, MAC and/or name"},
        {{"identify", guid, "*", "*", "fe80::1"}, "Invalid IP fe80::1"},
        {{"identify", "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b}", "*", "*", "10.0.0.1", "65536"}, "Invalid port 0"},
        {{"identify", "6f1c2a8e3b4d4e5f9a6b7c8d9e0f1a2b", "00-11-22-33-44-55", "*"},
         "Identify requires both IP and port"},
        {{"locate", "*", "*", "*"}, "UDP locate requires GUID, MAC and/or name"},
        {{"locate", "a", "b", "c", "d", "e", "f"}, "Syntax: locate [<device>] <guid>|* <mac>|* <name>|* [<timeout>]"},
        {{"authenticate"}, "Syntax: authenticate <device> [<code>]"},
        {{"authenticate", ""}, "Device name is required"},
        {{"authenticate", "dev", "1234"}, "Device dev not found"},
        {{"setverificationcode", "dev"}, "Syntax: setverificationcode <device> [<current>] <new>|(null)"},
        {{"setverificationcode", "dev", "(null)"}, "No device list"},
        {{"starttls", "dev", "x"}, "Syntax: starttls <device>"},
        {{"starttls", "dev"}, "No device list"},
        {{"sha256", "abc"}, "SHA256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"},
        {{"sha256"}, "Syntax: sha256 <text>"},
        {{"hexfloat", "1"}, "Hexfloat: 0x1.0000000000000p+0\n"},
        {{"hexfloat", "0.5"}, "Hexfloat: 0x1.0000000000000p-1\n"},
        {{"hexfloat"}, "Syntax : hexfloat <number>"},
        {{"add"}, "Syntax: add <operand> [<parameters>]"},
        {{"remove"}, "Syntax: remove <operand> [<parameters>]"},
        {{"get"}, "Syntax: get [<devicename>] <path> [<format> <rate> <count>]"},
        {{"get", "x", "y"}, "Syntax: get [<device>] <path> [<format> <rate> <count>]"},
        {{"get", "dev", "/a/b", "variant"}, "Device not found: dev"},
        {{"set", "/a"}, "Syntax: set [<devicename>] <path> <value> [<format> <rate> <count>]"},
        {{"set", "dev", "/a/b", "1", "norm"}, "Device not found: dev"},
        {{"subscribe", "dev"}, "Syntax: subscribe <device> <path> [<format>]"},
        {{"subscribe", "dev", "/a/b"}, "No device found with name dev"},
        {{"unsubscribe", "dev"}, "Syntax: unsubscribe <device> <path> [<format>]"},
        {{"subscribeevent", "dev"}, "Syntax: subscribeevent <device> <path>"},
        {{"unsubscribeevent"}, "Syntax: unsubscribe <device> [<path>]"},
        {{"unsubscribeevent", "dev"}, "No device found with name dev"},
        {{"subscribepoll", "dev", "variant", "name"}, "Syntax: subscribepoll <device> <format> <name> <param1>"},
        {{"unsubscribepoll", "dev"}, "Syntax: unsubscribepoll <device> <name>"},
        {{"poll", "dev"}, "Syntax: poll <device> <name> [<rate> <count>]"},
        {{"poll", "dev", "name", "100", "2"}, "No device found with name dev"},
        {{"sublog", "dev", "0"}, "Syntax: sublog <device> <mark> <priority>"},
        {{"sublog", "", "0", "0"}, "Device name is required"},
        {{"sublog", "dev", "-1001", "0"}, "Mark range is -1000 through 1000"},
        {{"sublog", "dev", "1001", "0"}, "Mark range is -1000 through 1000"},
        {{"sublog", "dev", "0", "5"}, "Priority must be 0 through 4"},
        {{"sublog", "dev", "0", "-1"}, "Priority must be 0 through 4"},
        {{"sublog", "dev", "-1000", "4"}, "No device found with name dev"},
        {{"sublog", "dev", "1000", "0"}, "No device found with name dev"},
        {{"unsublog"}, "Syntax: unsublog <device>"},
        {{"unsublog", "dev"}, "No device found with name dev"},
    };
    for (const auto& c : cases) {
        // A new object for each row keeps one command from leaving state behind for the next, and
        // as nothing is started on it, there is no device for any name to match.
        QuintrelDevice device;
        testing::internal::CaptureStdout();
        // The command counts as handled even when it ends in an error text, so true is expected in
        // every row. This must stay a non-fatal check: an ASSERT would leave the function with
        // standard output still captured.
        EXPECT_TRUE(device.DispatchCommand(c.words));
        const std::string out = testing::internal::GetCapturedStdout();
        // The text is searched for, not compared, since a command may print more around it. The
        // second word is added to the failure message only if there is one, because rows such as
        // "add" have a single word.
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "")
                                                          << "\n" << out;
    }
}

class TableDevice : public Quintrel::Testing::DeviceStubFor<> {
public:
    Quintrel::DeviceInfo GetDeviceInfo() override { return info; }
    bool IsConnected() override { return connected; }
    bool IsProxyConnected() override { return proxied; }
    bool IsSecure() override { return secure; }
    // The count follows the connected flag, so a row for a device that is not connected shows 0
    // without the test having to set it.
    std::size_t ConnectionCount() override { return connected ? 2 : 0; }
    std::string GetProxyName() override { return proxy; }
    // The three round trips each try another way of fitting the column: 0.0123 is cut to 0.012, 12
    // is too large and shows as ">9.99", and 9.9994 just fits as 9.999.
    double GetMinRoundTrip() const override { return 0.0123; }
    double GetMaxRoundTrip() const override { return 12; }
    double GetAverageRoundTrip() const override { return 9.9994; }

    Quintrel::DeviceInfo info;
    bool connected = false;
    bool proxied = false;
    bool secure = false;
    std::string proxy;
};

TEST(ConsoleEvents, DeviceTableRows)
{
    TableDevice d;
    d.info.name = "Stage-Left";
    d.info.dhcp = false;
    d.info.ipAddress = "127.0.0.1";
    d.info.port = 4197;
    d.info.guid = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b";
    d.info.protocolVersion = "1.8";
    d.connected = true;
    d.secure = true;
    EXPECT_EQ(DeviceConsole::DeviceTableRow(1, d),
              "\r1  Stage-Left                  static 127.0.0.1                 4197  "
              "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b Secured      1.8        0.012 >9.99 9.999 2     "
              "(none)                      \n");
    // The secure flag stays set from here on, yet the rows below read "Proxied" and
    // "Disconnected": it shows only on a device that is connected.
    d.connected = false;
    d.proxied = true;
    d.proxy = "Rack";
    d.info.dhcp = true;
    const std::string row = DeviceConsole::DeviceTableRow(12, d);
    // A number of two digits uses up one of the padding spaces, so the name still begins in the
    // same column as in row 1. The 39 characters are the carriage return, 3 for the number, 28 for
    // the name and 7 for the address kind.
    EXPECT_EQ(row.substr(0, 39), "\r12 Stage-Left                  dhcp   ");
    EXPECT_NE(row.find(" Proxied      1.8 "), std::string::npos) << row;
    EXPECT_NE(row.find(" 0     Rack                        \n"), std::string::npos) << row;
    d.proxied = false;
    EXPECT_NE(DeviceConsole::DeviceTableRow(3, d).find(" Disconnected 1.8 "), std::string::npos);

    // The proxied flag is already false here, so the "[via Rack]" part follows from the proxy name
    // alone; clearing the name below makes it go away while the line break stays.
    EXPECT_EQ(DeviceConsole::ConnectionTableRow(2, d),
              "\r2  Stage-Left              127.0.0.1           6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b    [via Rack]\n");
    d.proxy.clear();
    EXPECT_EQ(DeviceConsole::ConnectionTableRow(2, d).back(), '\n');
    EXPECT_EQ(DeviceConsole::ConnectionTableRow(2, d).find("[via"), std::string::npos);
    // The header has no carriage return: 3 characters for the number and 28 for the name put the
    // next heading at the 32nd, right above the "dhcp" or "static" of the rows.
    EXPECT_EQ(DeviceConsole::DeviceTableHeader().substr(0, 32), "#  Name                        D");
}

} // namespace
