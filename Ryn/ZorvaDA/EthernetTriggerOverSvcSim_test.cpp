// The ethernet-trigger object through its abstraction and svc-sim, the
// device's trigger service on loopback TCP, to a peer this test listens as
// on 127.0.0.1.
#include "Ryn/ZorvaDA/DA_KelZorvaEthernetTrigger.h"

#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ListenerRegistry.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "logic/testsupport/LogicFixture.h"
#include "processing/EthernetTriggerObject.h"
#include "processing/ProcessingObjectCreators.h"
#include "testsupport/BuildPath.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

using XModel::kAdministratorAddress;

// A TCP listener on 127.0.0.1 standing for the trigger's peer.
class LoopbackPeer {
public:
    // Binds with port 0, so the system picks a free port and getsockname reads it back. A failure
    // returns early and leaves port_ at 0, which the test checks before it goes on.
    LoopbackPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof self;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&self), &len) != 0)
            return;
        port_ = ntohs(self.sin_port);
    }
    ~LoopbackPeer()
    {
        drop();
        if (listener_ >= 0)
            ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Takes the next connection, waiting up to 20 s.
    bool accept()
    {
        // Waits before dropping, so a timeout returns false and leaves an earlier link open.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1)
            return false;
        drop();
        link_ = ::accept(listener_, nullptr, nullptr);
        return link_ >= 0;
    }
    // Reads until the text has arrived, up to 20 s.
    bool receive(const std::string& text)
    {
        // TCP may split or join messages, so the bytes are gathered until the text is found
        // somewhere in them. Success clears the whole buffer, including what came after the text,
        // so a second wait for START needs bytes that arrive later.
        while (received_.find(text) == std::string::npos) {
            pollfd p{link_, POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, 20000) != 1)
                return false;
            // recv gives 0 when the other side has closed, so a closed link ends the wait as a
            // failure.
            const ssize_t n = ::recv(link_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        received_.clear();
        return true;
    }
    // Closes the accepted connection, the way a peer going away does.
    void drop()
    {
        if (link_ >= 0)
            ::close(link_);
        // -1 marks no link, so a second drop, as from the destructor, does not close a descriptor
        // number that may have been reused.
        link_ = -1;
        received_.clear();
    }

private:
    int listener_ = -1;
    int link_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
};

// The trigger compares its flags as doubles.
std::string flag(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.float64\" Min=\"0\" Max=\"1\" Default=\"0\"/>";
}

class EthernetTriggerOverSvcSim : public ::testing::Test, public XModel::testsupport::LogicFixture {
protected:
    EthernetTriggerOverSvcSim()
    {
        XModel::registerProcessingObjectCreators(&context);
        // Hands out the same lock that locked() takes, so response handling and the test's model
        // work exclude each other.
        context.responseLockProvider = [this](const XModel::DeviceAbstraction&) { return &deviceLock; };
        host.simPort = sim.port();
        host.address = "Trigger1:0";
        // The peer's port goes into the class as a default, so the peer must be bound by now; as a
        // member it is built before this body runs.
        const std::string body = attribute("Mode", 0) + attribute("Type", 0) + attribute("Port", peer.port()) +
                                 "<StringAttribute Name=\"IPAddress\" Default=\"127.0.0.1\"/>"
                                 "<DStringAttribute Name=\"Data\" Default=\"11:START|00:STOP\"/>"
                                 "<Input Name=\"Connect\" Type=\"Any\"/>" +
                                 flag("Connect") + flag("Connected");
        defineClass("velmor.test.Trigger", XModel::PO_LogicEthernetTrigger::kTypeId, {"in_1", "in_2"}, {}, body);
        trigger = &make<XModel::PO_LogicEthernetTrigger>("velmor.test.Trigger", "T");
        da = std::make_unique<zorva::DA_KelZorvaEthernetTrigger>(&host, 5, "da_EthernetTrigger", nullptr);
        da->setParentPO(trigger);
        trigger->bindDeviceAbstraction(0, "da_EthernetTrigger", da.get(), false);
        da->initialize();
        // Binds the service, which the class's own initialize found missing.
        XModel::MemberInfo info;
        trigger->initialize(nullptr, info, XModel::ModelObjectSettings{});
        trigger->getRoot()->listeners().add<XModel::ObjectEvent::ParameterChanged>(
            *trigger, this, [this](XModel::ParameterBase& p, bool, const XModel::GlobalAddress&) {
                connectWrites += p.getName() == "Connect";
            });
    }
    ~EthernetTriggerOverSvcSim() override
    {
        // The listener captures this, so it is removed before the fixture's members go. The
        // abstraction is then destroyed while the host it points to still exists.
        trigger->getRoot()->listeners().removeKey(this);
        da.reset();
    }

    // Model work under the device lock, as the worker thread does it.
    template <class F> auto locked(F f)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        return f();
    }
    // The listener counts on the link's reader thread too, under the lock.
    int writes()
    {
        return locked([&] { return connectWrites; });
    }
    bool connected()
    {
        return locked([&] { return value(*trigger, "Connected") == 1.0; });
    }
    void pass()
    {
        locked([&] { return container->run(); });
    }

    ryntest::XtpSimProcess sim{SVC_SIM_PATH};
    sditest::ServiceHost host;
    LoopbackPeer peer;
    std::recursive_mutex deviceLock;
    XModel::PO_LogicEthernetTrigger* trigger = nullptr;
    std::unique_ptr<zorva::DA_KelZorvaEthernetTrigger> da;
    int connectWrites = 0;
};

// Both inputs at 1 match the "11" entry of "Data", so START goes out once the link is up. After a
// loss the object waits 30,000 ms on the fixture's clock, writes "Connect" off and on, and sends
// START over the new connection with the inputs untouched.
TEST_F(EthernetTriggerOverSvcSim, SendsStartAtOneOneAndReconnectsThirtySecondsAfterTheLinkBroke)
{
    ASSERT_NE(peer.port(), 0);
    locked([&] {
        set(*trigger, "Connect", 1);
        set(*trigger, "in_1", 1);
        set(*trigger, "in_2", 1);
        return 0;
    });
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(ryntest::eventually([&] { return connected(); }));
    pass();
    ASSERT_TRUE(peer.receive("START"));

    // The peer goes away; the sends after it find the link broken.
    peer.drop();
    // A first send after the peer closed can still succeed, because TCP reports the break only
    // later; the passes repeat until it shows in "Connected".
    ASSERT_TRUE(ryntest::eventually([&] {
        pass();
        return !connected();
    }));
    EXPECT_TRUE(locked([&] { return trigger->isLost(); }));

    const int writesBefore = writes();
    // 29'999'000'000 ns is 29,999 ms, one short of the limit; the 1'000'000 ns added below make it
    // 30,000 ms exactly. The clock is stepped by hand, so the test does not wait that long.
    nanos += 29'999'000'000;
    pass();
    EXPECT_EQ(writes(), writesBefore) << "no reconnect before 30,000 ms";
    nanos += 1'000'000;
    pass();
    EXPECT_EQ(writes(), writesBefore + 2) << "\"Connect\" toggled off and on again";
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(ryntest::eventually([&] { return connected(); }));
    pass();
    EXPECT_TRUE(peer.receive("START"));
}

} // namespace
