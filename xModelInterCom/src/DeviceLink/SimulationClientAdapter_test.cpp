#include "DeviceLink/SimulationClientAdapter.h"

#include "Link/ParameterClient.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceLink/testsupport/AccessTree.h"
#include "xModelInterCom/src/DeviceLink/testsupport/ClientEvents.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using Lines = std::vector<std::string>;
using testsupport::takeHostRequests;

// A device of the manager with a client side of its own, the host link on
// and a handler listening.
class SimulationClientAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        takeHostRequests();
        libRouterServiceActive(true);
        adapter->addEventHandler(&events);
    }
    void TearDown() override
    {
        takeHostRequests();
        libRouterServiceActive(false);
    }

    testsupport::LinkDevice dev;
    std::unique_ptr<SimulationClientAdapter> adapter =
        std::make_unique<SimulationClientAdapter>(*dev.device, dev.handle);
    testsupport::ClientEvents events;
};

TEST_F(SimulationClientAdapterTest, RequestsBeforeTheConnectionGoOutInOrderRightAfterIt)
{
    for (const std::int32_t connection : {7, -7}) {
        auto gain = adapter->getParameterClient("//amp/Mixer/Gain");
        auto level = adapter->getParameterClient("//amp/Level");
        EXPECT_EQ(takeHostRequests(), (Lines{"connect amp"})) << "one connect for two paths";
        EXPECT_EQ(&gain->client(), &level->client());
        EXPECT_EQ(gain->get(2), 0);
        EXPECT_EQ(level->set(2, ValueWithMembers(AnyValue(3.0))), 0);
        gain->subscribe(0);
        EXPECT_TRUE(takeHostRequests().empty()) << "nothing is sent before the connection";
        EXPECT_EQ(adapter->pendingCount("amp"), 3u);

        adapter->handleConnection(connection, "amp");
        gain->get(1);
        const std::string on = std::to_string(connection);
        EXPECT_EQ(takeHostRequests(), (Lines{"send " + on + " get /Mixer/Gain 2", "send " + on + " set /Level 2",
                                             "send " + on + " subscribe /Mixer/Gain 0",
                                             "send " + on + " get /Mixer/Gain 1"}));
        EXPECT_EQ(adapter->pendingCount("amp"), 0u);
        EXPECT_EQ(events.take(), (Lines{"connection amp"}));
        adapter->handleClose(connection);
        events.take();
    }
}

TEST_F(SimulationClientAdapterTest, RepliesNameTheDeviceTheirConnectionLeadsTo)
{
    auto level = adapter->getParameterClient("//amp/Level");
    adapter->handleConnection(4, "amp");
    events.take();
    const ValueWithMembers v(AnyValue(MString("x")));
    adapter->handleGetResponse(4, "/Level", 2, v);
    adapter->handleSetResponse(4, "Level", 1, v);
    adapter->handleSubscribeResponse(4, "/Mixer/Gain", 0, v);
    adapter->handleUnsubscribeResponse(4, "/Mixer/Gain", 0);
    // A peer that names another device still speaks only for its own.
    adapter->handlePublish(4, "//other/Level", 3, v);
    adapter->handleListFilesResponse(4, "/", MDString{"a", "b"}, "");
    adapter->handleExecResponse(4, "done");
    adapter->handleDeleteFileResponse(4, "file path not found");
    EXPECT_EQ(events.take(), (Lines{"get //amp/Level 2 x", "set //amp/Level 1 x", "subscribe //amp/Mixer/Gain 0 x",
                                    "unsubscribe //amp/Mixer/Gain 0", "publish //amp/Level 3 x",
                                    "listfiles //amp/ a b []", "exec done", "deletefile file path not found"}));
}

TEST_F(SimulationClientAdapterTest, RecordsOnConnectionsItDidNotOpenAreDropped)
{
    auto level = adapter->getParameterClient("//amp/Level");
    adapter->handleConnection(4, "amp");
    events.take();
    const ValueWithMembers v(AnyValue(1.0));
    for (const std::int32_t stranger : {5, -4, 0}) {
        adapter->handleGetResponse(stranger, "//amp/Level", 2, v);
        adapter->handleSetResponse(stranger, "//amp/Level", 2, v);
        adapter->handleSubscribeResponse(stranger, "//amp/Level", 2, v);
        adapter->handleUnsubscribeResponse(stranger, "//amp/Level", 2);
        adapter->handlePublish(stranger, "//amp/Level", 2, v);
        adapter->handleListFilesResponse(stranger, "/", MDString{}, "");
        adapter->handleExecResponse(stranger, "");
        adapter->handleDeleteFileResponse(stranger, "");
        adapter->handleClose(stranger);
    }
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(adapter->deviceOf(4), "amp");
}

TEST_F(SimulationClientAdapterTest, AConnectionNoOneAskedForOnlyTellsTheHandlers)
{
    adapter->handleConnection(9, "stranger");
    EXPECT_EQ(events.take(), (Lines{"connection stranger"}));
    EXPECT_EQ(adapter->deviceOf(9), "");
    EXPECT_TRUE(takeHostRequests().empty());
}

TEST_F(SimulationClientAdapterTest, AfterAConnectionErrorRequestsWaitForTheNextConnection)
{
    auto level = adapter->getParameterClient("//amp/Level");
    level->get(0);
    takeHostRequests();
    adapter->handleConnectionError("amp", 111);
    EXPECT_EQ(events.take(), (Lines{"connection error amp 111"}));
    EXPECT_EQ(adapter->pendingCount("amp"), 0u) << "the requests of the failed connection go";
    EXPECT_TRUE(takeHostRequests().empty()) << "no new connect by itself";

    EXPECT_EQ(level->get(2), 0) << "still attached";
    EXPECT_TRUE(takeHostRequests().empty());
    auto gain = adapter->getParameterClient("//amp/Mixer/Gain");
    EXPECT_NE(&gain->client(), &level->client());
    EXPECT_EQ(takeHostRequests(), (Lines{"connect amp"}));
    adapter->handleConnection(6, "amp");
    EXPECT_EQ(takeHostRequests(), (Lines{"send 6 get /Level 2"}));
}

TEST_F(SimulationClientAdapterTest, AClosedConnectionDetachesItsClient)
{
    auto level = adapter->getParameterClient("//amp/Level");
    adapter->handleConnection(3, "amp");
    events.take();
    adapter->handleClose(3);
    EXPECT_EQ(events.take(), (Lines{"close amp"}));
    EXPECT_EQ(level->get(0), 4);
    level->subscribe(1);
    EXPECT_EQ(adapter->getParameterClient("//amp/Level"), level) << "the held handle, detached";
    takeHostRequests();
    auto fresh = adapter->getParameterClient("//amp/Mixer/Gain");
    EXPECT_EQ(fresh->get(0), 0);
    EXPECT_EQ(takeHostRequests(), (Lines{"connect amp"}));
    level.reset();
    EXPECT_TRUE(takeHostRequests().empty()) << "a detached handle closes nothing";
}

TEST_F(SimulationClientAdapterTest, HandlersAreHeldOnceAndCanLeaveDuringACall)
{
    struct Leaving : IClientEventHandler {
        SimulationClientAdapter* adapter = nullptr;
        IClientEventHandler* other = nullptr;
        int calls = 0;
        void OnDeviceDiscovery(const std::string&, bool) override
        {
            ++calls;
            adapter->removeEventHandler(other);
            adapter->removeEventHandler(this);
        }
    };
    testsupport::ClientEvents second;
    Leaving first;
    first.adapter = adapter.get();
    first.other = &second;
    adapter->addEventHandler(&events);
    adapter->addEventHandler(&first);
    adapter->addEventHandler(&first);
    adapter->addEventHandler(&second);
    adapter->handleDeviceDiscovery("amp", true);
    adapter->handleDeviceDiscovery("amp", false);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(events.take(), (Lines{"discovery amp added", "discovery amp lost"}));
    const Lines heard = second.take();
    EXPECT_LE(heard.size(), 1u) << "called at most before it was removed";
    adapter->notifyDiscoveryService(true);
    EXPECT_EQ(events.take(), (Lines{"service on"}));
}

TEST_F(SimulationClientAdapterTest, HostTextsAndCloses)
{
    adapter->requestDevice("amp");
    adapter->closeConnection(12);
    EXPECT_EQ(takeHostRequests(), (Lines{"text amp", "close 12"}));
    libRouterServiceActive(false);
    auto lost = adapter->getParameterClient("//amp/Level");
    EXPECT_TRUE(takeHostRequests().empty()) << "lost while the link is off";
}

// A transfer that writes down what it is fed and ends when told to.
class ScriptedTransfer : public ClientTransfer {
public:
    ScriptedTransfer(Kind kind, Lines& fed) : kind_(kind), fed_(fed) {}
    Kind kind() const override { return kind_; }
    std::optional<std::string> getFileResponse(std::uint64_t length, std::uint64_t, const std::string& error) override
    {
        fed_.push_back("@getfile " + std::to_string(length));
        return length == 0 ? std::optional<std::string>(error) : std::nullopt;
    }
    std::optional<std::string> putFileResponse(std::uint64_t, const std::string& error) override
    {
        fed_.push_back("@putfile");
        return error;
    }
    std::optional<std::string> block(std::uint64_t number, const MBlock&) override
    {
        fed_.push_back("block " + std::to_string(number));
        return std::nullopt;
    }
    std::optional<std::string> blockResponse(std::uint64_t number, const std::string&) override
    {
        fed_.push_back("@block " + std::to_string(number));
        return std::nullopt;
    }

private:
    Kind kind_;
    Lines& fed_;
};

TEST_F(SimulationClientAdapterTest, FileTransfersStartOnTheirConnectionAndEndWithTheirResult)
{
    adapter->getFile(2, "//amp/blob", 4);
    EXPECT_EQ(events.take(), (Lines{"getfile file transfer not available"}));

    Lines fed;
    adapter->setTransferStarter([&](ClientTransfer::Kind kind, std::int32_t connection, const std::string& local,
                                    std::uint64_t blocksize, std::string& error) -> std::unique_ptr<ClientTransfer> {
        fed.push_back("start " + std::to_string(connection) + " " + local + " " + std::to_string(blocksize));
        if (local == "/missing") {
            error = "file path not found";
            return nullptr;
        }
        return std::make_unique<ScriptedTransfer>(kind, fed);
    });
    auto blob = adapter->getParameterClient("//amp/blob");
    EXPECT_EQ(blob->client().getFile("//amp/blob", 4), 0);
    EXPECT_TRUE(fed.empty()) << "deferred until the connection exists";
    adapter->handleConnection(2, "amp");
    blob->client().putFile("//amp/other", 8);
    adapter->handleBlock(2, 1, MBlock());
    adapter->handleBlockResponse(9, 1, "");
    adapter->handleGetFileResponse(2, 10, 4, "");
    adapter->handleGetFileResponse(2, 0, 0, "");
    blob->client().getFile("//amp/missing", 8);
    EXPECT_EQ(fed, (Lines{"start 2 /blob 4", "block 1", "@getfile 10", "@getfile 0", "start 2 /missing 8"}));
    EXPECT_EQ(events.take(), (Lines{"connection amp", "putfile file transfer in progress", "getfile ",
                                    "getfile file path not found"}));

    blob->client().putFile("//amp/other", 8);
    adapter->handleClose(2);
    EXPECT_EQ(events.take(), (Lines{"putfile connection closed", "close amp"}));
    adapter->handlePutFileResponse(2, 8, "");
    EXPECT_TRUE(events.take().empty()) << "the closed connection's transfer is gone";
}

TEST_F(SimulationClientAdapterTest, DestroyedWhileHandlesLiveItLeavesThemDetached)
{
    auto level = adapter->getParameterClient("//amp/Level");
    level->subscribe(0);
    adapter->handleConnection(5, "amp");
    takeHostRequests();
    adapter.reset();
    EXPECT_TRUE(takeHostRequests().empty()) << "no close and no request";
    EXPECT_EQ(level->get(0), 4);
    level.reset();
    EXPECT_TRUE(takeHostRequests().empty());
}

} // namespace
} // namespace XModel
