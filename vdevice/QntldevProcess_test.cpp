#include "testsupport/QntldevProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

uint16_t TestPort(int offset)
{
    return static_cast<uint16_t>(21000 + (::getpid() % 2000) * 8 + offset);
}

std::string ExampleConf(uint16_t port)
{
    return "# test configuration\r\nlistener = 127.0.0.1:" + std::to_string(port) +
           "\r\nbroadcast = false\r\nsubnet-broadcast = false\r\n"
           "meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt\r\nmeterstimeout = 100\r\n"
           "storage-root-path = storage\r\n";
}

TEST(QntldevProcess, ServesTheExampleDeviceToALineClient)
{
    QntldevProcess dev("serve");
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    const uint16_t port = TestPort(0);
    dev.WriteFile("qntldev.conf", ExampleConf(port));
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();

    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_EQ(c.Request(R"(get {"path":"/Audio/Main/Gain"})"), R"(@get {"path":"/Audio/Main/Gain","value":0})");
    EXPECT_EQ(c.Request(R"(set {"path":"/Audio/Main/Gain","value":-6})"), R"(@set {"path":"/Audio/Main/Gain","value":-6})");
    EXPECT_EQ(c.Request(R"(get {"path":"/Audio/Main/Gain"})"), R"(@get {"path":"/Audio/Main/Gain","value":-6})");
    EXPECT_EQ(c.Request(R"(foo {})"), R"(@foo {"message":"processed"})");
    EXPECT_EQ(c.Request(R"(getdevicestate {})"),
              "@getdevicestate {\"devicestate\":\"listeners: 127.0.0.1:" + std::to_string(port) + " :Running,,\"}");
    const std::string exec = c.Request(R"(exec {"path":"/p","command":"checksum","arguments":{}})");
    EXPECT_NE(exec.find(R"("result":"J+NgBw==")"), std::string::npos) << exec;
    const std::string disconnect = c.Request(R"(exec {"path":"/p","command":"disconnect","arguments":{}})");
    EXPECT_NE(disconnect.find(R"("status":"false")"), std::string::npos) << disconnect;

    // The console sees what the client set; a setting typed there reads back.
    dev.Send("get /Audio/Main/Gain");
    EXPECT_TRUE(dev.WaitFor("/Audio/Main/Gain: -6"));
    dev.Send("block-size");
    EXPECT_TRUE(dev.WaitFor("block-size:65536"));
    dev.Send("help");
    EXPECT_TRUE(dev.WaitFor("Commands:"));
    dev.Send("EXIT");
    EXPECT_TRUE(dev.WaitFor("Command not recognized or invalid argument"));
    dev.Send("update firmware");
    EXPECT_TRUE(dev.WaitFor("QND515I Firmware package verified (kel.zorva.unit740 2.5.0)"));
    EXPECT_EQ(dev.Wait(), 0);
    EXPECT_NE(dev.Output().find("QND009I Program stopping"), std::string::npos);
}

TEST(QntldevProcess, SubscriptionPublishesSimulatedMeter)
{
    QntldevProcess dev("meter");
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    const uint16_t port = TestPort(1);
    dev.WriteFile("qntldev.conf", ExampleConf(port));
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    c.Send(R"(subscribe {"path":"/configuration/device/MeterLeft"})");
    std::set<std::string> values;
    const std::regex value(R"re("value":(-?[0-9]+))re");
    for (int i = 0; i < 40 && values.size() < 3; ++i) {
        const std::string line = c.ReadLine();
        if (line.empty())
            break;
        // Publishes go in lock-step: each waits for its acknowledgement.
        if (line.rfind("publish", 0) == 0)
            c.Send("@publish {}");
        std::smatch m;
        if (line.find("MeterLeft") != std::string::npos && std::regex_search(line, m, value))
            values.insert(m[1]);
    }
    EXPECT_GE(values.size(), 3u) << dev.Output();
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
    const uint16_t port = TestPort(2);
    dev.WriteFile("qntldev.conf", ExampleConf(port));
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();
    {
        LineConnection c;
        ASSERT_TRUE(c.Connect(port));
        EXPECT_EQ(c.Request(R"(set {"path":"/Audio/Main/Delay","value":20})"),
                  R"(@set {"path":"/Audio/Main/Delay","value":20})");
    }
    dev.Send("restart 2");
    dev.Send("get /Audio/Main/Delay");
    ASSERT_TRUE(dev.WaitFor("/Audio/Main/Delay: 0")) << dev.Output();
    // The meters and the store of the third engine keep working.
    dev.Send("meterstimeout 100");
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_EQ(c.Request(R"(get {"path":"/Audio/Main/Delay"})"), R"(@get {"path":"/Audio/Main/Delay","value":0})");
    EXPECT_EQ(dev.Wait(), 0);
}

TEST(QntldevProcess, MissingOrMalformedFilesStopWithAReason)
{
    struct Case {
        const char* name;
        const char* descriptor; // null: none
        const char* conf;
        const char* expected;
    };
    const Case cases[] = {
        {"nodesc", nullptr, "log-level = info\n", "QND980E Failed to open (Descriptor.json)"},
        {"baddesc", "{\n  \"a\": 1,\n  oops\n}\n", "log-level = info\n", "Descriptor.json: * Line 3"},
        {"badconf", "{}", "log-level = info\r\nbroadcast=true\r\n", "qntldev.conf:2)"},
        {"badkey", "{}", "nosuchkey = 1\n", "QND033E Unknown configuration key nosuchkey (qntldev.conf:1)"},
    };
    for (const auto& c : cases) {
        QntldevProcess dev(c.name);
        if (c.descriptor)
            dev.WriteFile("Descriptor.json", c.descriptor);
        dev.WriteFile("qntldev.conf", c.conf);
        ASSERT_TRUE(dev.Start());
        EXPECT_NE(dev.Wait(), 0) << c.name;
        EXPECT_NE(dev.Output().find(c.expected), std::string::npos) << c.name << "\n" << dev.Output();
    }
}

} // namespace
