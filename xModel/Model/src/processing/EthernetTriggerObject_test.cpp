/*
 * Drives the trigger object through parameter writes, container passes and a hand-moved clock, and
 * checks the requests that reach a recording service. Nothing answers by itself: a test calls the
 * stored callback with an id and error code, which lets it choose when a connect succeeds, a send
 * breaks or an answer comes too late. The usual order is makeTrigger, set "Connect", answer, set
 * inputs, pass, then take the requests and compare them.
 */
#include "processing/EthernetTriggerObject.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "logic/testsupport/LogicFixture.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel::ethernet_trigger_object_test {
namespace {

// Records the requests; a test answers them through the stored callbacks.
class TriggerServiceStandIn : public DeviceAbstraction, public EthernetTriggerService {
public:
    using DeviceAbstraction::DeviceAbstraction;
    // Keeps only the newest callback of its kind, so a test that needs an earlier one has to copy
    // it before the next request.
    void connect(const std::string& type, const std::string& ip, std::int32_t port, Callback callback) override
    {
        requests.push_back("connect " + type + " " + ip + ":" + std::to_string(port));
        onConnect = std::move(callback);
    }
    void send(std::int32_t id, const std::string& message, Callback callback) override
    {
        requests.push_back("send " + std::to_string(id) + " " + message);
        onSend = std::move(callback);
    }
    void disconnect(std::int32_t id, Callback callback) override
    {
        requests.push_back("disconnect " + std::to_string(id));
        onDisconnect = std::move(callback);
    }
    // Empties the list as it returns it, so an expectation covers only the requests since the last
    // take.
    std::vector<std::string> take() { return std::exchange(requests, {}); }

    std::vector<std::string> requests;
    Callback onConnect, onSend, onDisconnect;
};

std::string flag(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.float64\" Min=\"0\" Max=\"1\" Default=\"0\"/>";
}

class EthernetTrigger : public ::testing::Test, public testsupport::LogicFixture {
protected:
    EthernetTrigger() { registerProcessingObjectCreators(&context); }

    // A trigger "T" of mode and type with the inputs and "Data" entries,
    // bound to the stand-in service.
    PO_LogicEthernetTrigger& makeTrigger(int mode, int type, std::initializer_list<std::string> inputs,
                                         const std::vector<std::string>& data)
    {
        std::string body = attribute("Mode", mode) + attribute("Type", type) + attribute("Port", 5000) +
                           "<StringAttribute Name=\"IPAddress\" Default=\"127.0.0.1\"/>" +
                           "<Input Name=\"Connect\" Type=\"Any\"/>" + flag("Connect") + flag("Connected");
        // The entries are joined with "|", so an entry in a test must not contain that character
        // itself.
        std::string list;
        for (const std::string& entry : data)
            list += (list.empty() ? "" : "|") + entry;
        body += "<DStringAttribute Name=\"Data\" Default=\"" + list + "\"/>";
        // The class is defined once per fixture. A second call reuses the first definition, so its
        // mode, type, inputs and data must be the same as before.
        if (!defined_)
            defineClass("velmor.test.Trigger", PO_LogicEthernetTrigger::kTypeId, inputs, {}, body);
        defined_ = true;
        EXPECT_TRUE(manager().createObject("/Logic/C/T", "velmor.test.Trigger", {}, kAdministratorAddress));
        auto& t = dynamic_cast<PO_LogicEthernetTrigger&>(object("T"));
        // Bound before initialize, which looks the service up once and keeps the pointer.
        t.bindDeviceAbstraction(0, "da_EthernetTrigger", &service, false);
        MemberInfo info;
        t.initialize(nullptr, info, ModelObjectSettings{});
        return t;
    }
    void pass() { container->run(); }
    // Moves the fixture's nanosecond clock: 30'000 ms is 30'000'000'000 ns, exactly
    // kRetryNanoseconds.
    void advanceMs(std::int64_t ms) { nanos += ms * 1'000'000; }

    DeviceAbstractionInterface declaration{"EthernetTriggerDA"};
    TriggerServiceStandIn service{6, "da_EthernetTrigger", declaration, nullptr};
    bool defined_ = false;
};

TEST(TriggerMessages, SplitAtTheFirstColonAndTheLastEntryOfAPatternWins)
{
    // "11" comes twice to show that the later payload replaces the earlier one.
    const auto m = triggerMessages({"11:START", "00:STOP", "PING", "a:b:c", "11:AGAIN", ":empty"});
    EXPECT_EQ(m.at("11"), "AGAIN");
    EXPECT_EQ(m.at("00"), "STOP");
    EXPECT_EQ(m.at("PING"), "PING");
    EXPECT_EQ(m.at("a"), "b:c");
    EXPECT_EQ(m.at(""), "empty");
}

TEST_F(EthernetTrigger, ConnectsSendsAndDisconnectsOverTcp)
{
    auto& t = makeTrigger(0, 0, {"in_1", "in_2"}, {"11:START", "00:STOP"});
    EXPECT_EQ(t.messages().size(), 2u);
    set(t, "Connect", 1);
    EXPECT_EQ(service.take(), std::vector<std::string>{"connect tcp 127.0.0.1:5000"});
    service.onConnect(7, 0, "");
    EXPECT_EQ(value(t, "Connected"), 1.0);
    EXPECT_EQ(t.connectionId(), 7);

    // The inputs join to "11", "10" and "00". "10" has no entry and sends nothing; the repeated
    // last row shows that unchanged inputs send again.
    const struct {
        double a, b;
        std::vector<std::string> sent;
    } rows[] = {{1, 1, {"send 7 START"}}, {1, 0, {}}, {0, 0, {"send 7 STOP"}}, {0, 0, {"send 7 STOP"}}};
    for (const auto& row : rows) {
        set(t, "in_1", row.a);
        set(t, "in_2", row.b);
        pass();
        EXPECT_EQ(service.take(), row.sent) << row.a << row.b;
    }

    set(t, "Connect", 0);
    EXPECT_EQ(service.take(), std::vector<std::string>{"disconnect 7"});
    service.onDisconnect(7, 0, "");
    EXPECT_EQ(value(t, "Connected"), 0.0);
    EXPECT_EQ(t.connectionId(), 0);
}

TEST_F(EthernetTrigger, ABrokenLinkReconnectsThirtySecondsLaterNotBefore)
{
    auto& t = makeTrigger(0, 0, {"in_1"}, {"1:ON"});
    set(t, "Connect", 1);
    service.onConnect(7, 0, "");
    set(t, "in_1", 1);
    pass();
    // Drops the connect and the first send, so the checks below see only what follows the break.
    service.take();
    service.onSend(7, PO_LogicEthernetTrigger::kBrokenPipe, "Broken pipe");
    EXPECT_EQ(value(t, "Connected"), 0.0);
    EXPECT_TRUE(t.isLost());
    // One millisecond short of the retry time; the single millisecond added later reaches the
    // limit, which counts as elapsed.
    advanceMs(29'999);
    pass();
    EXPECT_EQ(service.take(), std::vector<std::string>{"send 7 ON"}) << "still asked for: sends, no reconnect";
    advanceMs(1);
    pass();
    // The connect comes first because execute handles the retry before the patterns. The send
    // still carries 7, as the new connect has not been answered yet.
    EXPECT_EQ(service.take(), (std::vector<std::string>{"connect tcp 127.0.0.1:5000", "send 7 ON"}));
    service.onConnect(8, 0, "");
    EXPECT_FALSE(t.isLost());
    EXPECT_EQ(value(t, "Connected"), 1.0);
}

TEST_F(EthernetTrigger, EveryFailedConnectIsTriedAgain)
{
    // 32 is kBrokenPipe and the other two are not, yet over TCP all three must lead to a retry.
    for (const std::int32_t error : {111, 32, 110}) {
        SCOPED_TRACE(error);
        auto& t = makeTrigger(0, 0, {"in_1"}, {"1:ON"});
        set(t, "Connect", 1);
        EXPECT_EQ(service.take().size(), 1u);
        service.onConnect(0, error, "Connection refused");
        EXPECT_TRUE(t.isLost());
        advanceMs(30'000);
        pass();
        // No send appears, because in_1 is still 0 and forms "0", which has no entry.
        EXPECT_EQ(service.take(), std::vector<std::string>{"connect tcp 127.0.0.1:5000"});
        manager().deleteObject("/Logic/C/T", kAdministratorAddress);
    }
}

TEST_F(EthernetTrigger, ModeOneReportsEachInputByTheNameAfterItsUnderscore)
{
    // With both inputs at 0, "solo" forms "Input solo Off", which has no payload, so only the
    // entry for input 2 is sent.
    auto& t = makeTrigger(1, 0, {"in_2", "solo"}, {"Input 2 Off:B2OFF", "Input solo On:SOLO"});
    set(t, "Connect", 1);
    service.onConnect(3, 0, "");
    service.take();
    pass();
    pass();
    EXPECT_EQ(service.take(), (std::vector<std::string>{"send 3 B2OFF", "send 3 B2OFF"}));
    set(t, "solo", 1);
    pass();
    EXPECT_EQ(service.take(), (std::vector<std::string>{"send 3 B2OFF", "send 3 SOLO"}));
    EXPECT_EQ(t.currentPatterns(), (std::vector<std::string>{"Input 2 Off", "Input solo On"}));
}

TEST_F(EthernetTrigger, UdpSendsNothingUntilAConnectOpensIt)
{
    auto& t = makeTrigger(0, 1, {"in_1"}, {"0:ZERO"});
    // in_1 forms "0" and has a payload, but with no answer yet both passes only ask for the
    // connect.
    pass();
    pass();
    EXPECT_EQ(service.take(), (std::vector<std::string>{"connect udp 127.0.0.1:5000", "connect udp 127.0.0.1:5000"}));
    service.onConnect(4, 0, "");
    EXPECT_TRUE(t.isUdpOpen());
    pass();
    EXPECT_EQ(service.take(), std::vector<std::string>{"send 4 ZERO"});
    service.onSend(4, PO_LogicEthernetTrigger::kBrokenPipe, "gone");
    // With the flag down, a later pass would ask for a connect again.
    EXPECT_FALSE(t.isUdpOpen());
}

TEST_F(EthernetTrigger, AnAnswerAfterTheObjectWentReachesNobody)
{
    makeTrigger(0, 0, {"in_1"}, {});
    set(object("T"), "Connect", 1);
    // A copy held outside the object, as a service with a pending request would hold it.
    auto answer = service.onConnect;
    manager().deleteObject("/Logic/C/T", kAdministratorAddress);
    ASSERT_EQ(container->findChild("T", true, kAdministratorAddress), nullptr);
    // The sanitizer build fails here if the callback reached the freed object.
    answer(9, 0, "");
    // Only the first connect was recorded; the late answer caused no further request.
    EXPECT_TRUE(service.take().size() == 1u);
}

} // namespace
} // namespace XModel::ethernet_trigger_object_test
