// The protocol version a running qntldev reports, wherever a peer or its
// operator reads it: start-up lines, the device's store as rls, subscribe
// and poll read it, the disco reply, get and set, and the console.
#include "vdevice/testsupport/QntldevProcess.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kProtocolVersion = "1.20.0.36";

// The example device, with its protocol version readable by a poll: the
// descriptor ships it as a constant, which polls leave out.
void PollableProtocolVersion(QntldevProcess& dev)
{
    std::ifstream in(dev.Dir() / "Descriptor.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const auto entry = text.find("\"protocolversion\": {");
    ASSERT_NE(entry, std::string::npos);
    const std::string constant = "\".access\": \"c\"";
    const auto access = text.find(constant, entry);
    ASSERT_NE(access, std::string::npos);
    text.replace(access, constant.size(), "\".access\": \"ro\"");
    dev.WriteFile("Descriptor.json", text);
}

TEST(QntldevVersionTexts, EveryPlaceAPeerReadsTheProtocolVersionSaysTheSame)
{
    QntldevProcess dev("version");
    dev.CopyExample(QNTLDEV_EXAMPLE_DIR);
    PollableProtocolVersion(dev);
    const uint16_t port = FreeLoopbackPort();
    dev.WriteFile("qntldev.conf", "listener = 127.0.0.1:" + std::to_string(port) +
                                      "\nbroadcast = false\nsubnet-broadcast = false\n");
    ASSERT_TRUE(dev.Start());
    ASSERT_TRUE(dev.WaitFor("QND004I Networking started")) << dev.Output();
    const std::string out = dev.Output();
    EXPECT_NE(out.find(std::string("QND001I Quintrel Virtual Device Version ") + kProtocolVersion), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("QN2001I Velmor Quintrel Protocol Version ") + kProtocolVersion), std::string::npos)
        << out;

    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    const std::string stored =
        std::string(R"({"path":"/configuration/device/protocolversion","value":")") + kProtocolVersion + "\"}";
    const std::string listing = c.Request(R"(rls {"path":"/configuration/device"})");
    EXPECT_NE(listing.find(stored), std::string::npos) << listing;
    EXPECT_EQ(c.Request(R"(subscribe {"path":"/configuration/device/protocolversion"})"), "@subscribe " + stored);
    EXPECT_EQ(c.Request(R"(subscribepoll {"name":"v","targets":["/configuration/device/protocolversion"]})"),
              "@subscribepoll {\"format\":\"variant\",\"name\":\"v\",\"targets\":[" + stored + "]}");
    EXPECT_EQ(c.Request(R"(poll {"name":"v"})"),
              std::string(R"(@poll {"format":"variant","name":"v","targets":[")") + kProtocolVersion + "\"]}");
    EXPECT_EQ(c.Request(R"(get {"path":"/configuration/device/protocolversion"})"), "@get " + stored);
    EXPECT_EQ(c.Request(R"(set {"path":"/configuration/device/protocolversion","value":"9.9.9.9"})"),
              "@set " + stored);
    const std::string disco = c.Request(R"(disco {"params":["protocolversion"]})");
    EXPECT_NE(disco.find(std::string(R"("protocolversion":")") + kProtocolVersion + "\""), std::string::npos)
        << disco;

    dev.Send("version");
    EXPECT_TRUE(dev.WaitFor(std::string("Version: ") + kProtocolVersion + "\n")) << dev.Output();
    EXPECT_EQ(dev.Wait(), 0);
}

} // namespace
