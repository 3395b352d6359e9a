/*
 * Drives the host's connection-event and received-byte calls against a real device queue with a
 * recording device behind it. Events go from the call to the queue and, once a test starts the
 * worker, on to the device's journal. Replies go back through sendICMessage to the global host
 * request queue, which the fixture empties with hearLink. The link switch and that request queue
 * are global, so the fixture resets both before and after a test. Tests that check the queue's
 * count do so with the worker not yet started.
 */
#include "Host/HostRequest.h"
#include "Link/ICMessageCodec.h"
#include "DeviceManager/LinkQueues.h"
#include "DeviceLink/LinkSend.h"
#include "Link/XModelDeviceQueue.h"
#include "Link/testsupport/RecordingLinkDevice.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using Lines = std::vector<std::string>;

struct LinkSent {
    std::int32_t kind;
    std::int32_t device;
    std::int32_t connection;
    std::string data;
};

// hearLink is a plain function without a context argument, so its target list is passed through
// this pointer. That works when the callback runs on the thread that called
// libRouterRequestWaitFor; while the pointer is null, requests heard are dropped.
thread_local std::vector<LinkSent>* sent = nullptr;
void hearLink(std::int32_t kind, std::int32_t device, std::int32_t connection, const char* data, std::int32_t length)
{
    if (sent)
        sent->push_back({kind, device, connection, std::string(data, static_cast<std::size_t>(length))});
}

// A device queue under a handle of its own (no device of the manager has
// it), with the host link on; everything is undone afterwards.
class LinkExportsTest : public ::testing::Test {
protected:
    static constexpr std::int32_t kHandle = 70001;

    void SetUp() override
    {
        // Leftovers of an earlier test go first; the link is switched on last, when the queue can
        // already be found by its handle.
        drain();
        registerDeviceQueue(kHandle, &queue);
        libRouterServiceActive(true);
    }
    void TearDown() override
    {
        // The worker is stopped while its handle is still registered, then the handle is removed,
        // so no registration points to this fixture's queue once it is destroyed. drain also
        // switches the link off again.
        queue.stop();
        unregisterDeviceQueue(kHandle);
        drain();
    }
    static void drain()
    {
        // With the link off, sendICMessage refuses new requests, so the loop below can reach an
        // empty queue. The list is a local, which is why the pointer is cleared before returning.
        libRouterServiceActive(false);
        std::vector<LinkSent> ignored;
        sent = &ignored;
        while (hostRequestQueue().size() > 0)
            libRouterRequestWaitFor(0, &hearLink);
        sent = nullptr;
    }
    // The host's side: every request queued for it until now.
    std::vector<LinkSent> requests()
    {
        std::vector<LinkSent> all;
        sent = &all;
        while (hostRequestQueue().size() > 0)
            libRouterRequestWaitFor(0, &hearLink);
        sent = nullptr;
        return all;
    }

    // Declared before the queue that takes its address: members are destroyed in reverse order, so
    // the queue goes first.
    testsupport::FakeDevice device;
    XModelDeviceQueue queue{&device, 0};
};

// The six records are posted with no worker running, then run in one go. The close of one
// connection gives two journal lines, client and server, so six lines are expected although the
// close-all record has none of its own among them.
TEST_F(LinkExportsTest, EveryEventBecomesItsRecordOnTheDevicesQueue)
{
    testsupport::ApiLogScope log(100);
    EXPECT_TRUE(libOnAccept(kHandle, 3, "peer"));
    EXPECT_TRUE(libOnConnection(kHandle, 4, "far"));
    EXPECT_TRUE(libOnConnectionError(kHandle, 111, "gone"));
    EXPECT_TRUE(libOnDeviceDiscovery(kHandle, "found", false));
    EXPECT_TRUE(libOnClose(kHandle, 3));
    EXPECT_TRUE(libOnCloseAll(kHandle));
    EXPECT_EQ(log.lines(), "[Interop:Api]  Debug: libOnAccept: handle: 70001, conn: 3, device: peer\n"
                           "[Interop:Api]  Debug: libOnConnection: handle: 70001, conn: 4, device: far\n"
                           "[Interop:Api]  Debug: libOnConnectionError: handle: 70001, err: 111, device: gone\n"
                           "[Interop:Api]  Debug: libOnDeviceDiscovery: handle: 70001, device: found, added: 0\n"
                           "[Interop:Api]  Debug: libOnClose: handle: 70001, conn: 3\n"
                           "[Interop:Api]  Debug: libOnCloseAll: handle: 70001\n");
    EXPECT_EQ(queue.queued(), 6u) << "nothing runs before the worker starts";
    testing::internal::CaptureStdout();
    queue.startWorker();
    EXPECT_EQ(device.journal.waitFor(6), (Lines{"onAccept 3 peer", "onConnection 4 far", "onConnectionError gone 111",
                                                "onDeviceDiscovery found lost", "client onClose 3", "server onClose 3"}));
    // Nothing here calls stop: the worker ends by itself on the close-all record, and the loop
    // waits for that.
    while (queue.workerRunning())
        std::this_thread::yield();
    testing::internal::GetCapturedStdout();
}

TEST_F(LinkExportsTest, NothingIsQueuedWhileTheLinkIsOffOrForAnUnknownHandle)
{
    libRouterServiceActive(false);
    EXPECT_FALSE(libOnAccept(kHandle, 3, "peer"));
    EXPECT_FALSE(libOnClose(kHandle, 3));
    EXPECT_FALSE(libOnCloseAll(kHandle));
    EXPECT_FALSE(libOnConnection(kHandle, 3, "x"));
    EXPECT_FALSE(libOnConnectionError(kHandle, 1, "x"));
    EXPECT_FALSE(libOnDeviceDiscovery(kHandle, "x", true));
    // A well-formed record, so a false answer comes from the switch or the handle and not from
    // decoding.
    const std::string get = encodeICMessage(0, ICMessageGet());
    EXPECT_FALSE(libOnRouteMessage(kHandle, 0, get.data(), static_cast<int32_t>(get.size())));
    libRouterServiceActive(true);
    EXPECT_FALSE(libOnAccept(kHandle + 1, 3, "peer"));
    EXPECT_FALSE(libOnRouteMessage(kHandle + 1, 0, get.data(), static_cast<int32_t>(get.size())));
    EXPECT_EQ(queue.queued(), 0u);
}

TEST_F(LinkExportsTest, ReceivedBytesAreRefusedWhenTheyDoNotMakeARecord)
{
    testsupport::ApiLogScope log(100);
    const std::string get = encodeICMessage(0, ICMessageGet());
    // Connection 0 does not use JSON, so five bytes of its encoding end in a stream error; the two
    // texts on connection -1 are read as JSON. The second text is complete and has a tag, but no
    // record kind matches it, so it is refused without an exception.
    EXPECT_FALSE(libOnRouteMessage(kHandle, 0, get.data(), 5));
    EXPECT_FALSE(libOnRouteMessage(kHandle, -1, "{\"tag\": ", 8));
    EXPECT_FALSE(libOnRouteMessage(kHandle, -1, "{\"tag\": \"nothing\"}", 18)) << "no record kind";
    EXPECT_FALSE(libOnRouteMessage(kHandle, 0, nullptr, 4));
    EXPECT_FALSE(libOnRouteMessage(kHandle, 0, get.data(), -1));
    EXPECT_EQ(queue.queued(), 0u);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Error: libOnRouteMessage: handle: 70001, exception: Stream read error"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Error: libOnRouteMessage: handle: 70001, exception: rapidjson internal assertion failure: "),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("exception: no data refused"), std::string::npos) << lines;
    EXPECT_NE(lines.find("exception: negative length -1 refused"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Debug: libOnRouteMessage: handle: 70001, conn: -1, len: 18"), std::string::npos) << lines;
}

// The host's events come from its own calls only: a peer's bytes that carry
// "onAccept" or "onCloseAll" are refused with the reason, and the device's
// worker goes on with the next real record.
TEST_F(LinkExportsTest, ReceivedHostEventRecordsAreRefused)
{
    testsupport::ApiLogScope log(100);
    queue.startWorker();
    ICMessageOnAccept accept;
    accept.source = "forged";
    // One connection of each encoding: the refusal follows the record kind, not the form of its
    // bytes.
    for (const std::int32_t conn : {2, -2}) {
        const std::string forgedAccept = encodeICMessage(conn, accept);
        const std::string forgedCloseAll = encodeICMessage(conn, ICMessageOnCloseAll());
        EXPECT_FALSE(libOnRouteMessage(kHandle, conn, forgedAccept.data(), static_cast<int32_t>(forgedAccept.size())));
        EXPECT_FALSE(
            libOnRouteMessage(kHandle, conn, forgedCloseAll.data(), static_cast<int32_t>(forgedCloseAll.size())));
    }
    ICMessageGet get;
    get.path = "/still";
    const std::string bytes = encodeICMessage(2, get);
    EXPECT_TRUE(libOnRouteMessage(kHandle, 2, bytes.data(), static_cast<int32_t>(bytes.size())));
    // The journal's first line is the get, so no forged record reached the device before it; a
    // close-all that got through would have ended the worker checked below.
    EXPECT_EQ(device.journal.waitFor(1), (Lines{"get 2 /still 0"}));
    EXPECT_TRUE(queue.workerRunning());
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Error: libOnRouteMessage: handle: 70001, exception: host event record \"onAccept\" refused: "
                         "received on connection -2"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("exception: host event record \"onCloseAll\" refused: received on connection 2"),
              std::string::npos)
        << lines;
}

// A peer's "get" goes in through the export and its answer comes out as a
// Send request on the same connection, in the same encoding.
TEST_F(LinkExportsTest, RequestsInAndRepliesOutKeepTheirConnectionsEncoding)
{
    device.server.onGet = [](std::int32_t connection, const std::string& path, std::int32_t format) {
        auto reply = std::make_shared<ICMessageGetRsp>();
        reply->path = path;
        reply->format = format;
        reply->value = ValueWithMembers(AnyValue(12.5));
        sendICMessage(kHandle, connection, reply);
    };
    queue.startWorker();
    ICMessageGet get;
    get.path = "/level";
    // Zero belongs to the non-negative side: -2 is answered in JSON, 5 and 0 are not.
    for (const std::int32_t connection : {5, 0, -2}) {
        const std::string bytes = encodeICMessage(connection, get);
        ASSERT_TRUE(libOnRouteMessage(kHandle, connection, bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    device.journal.waitFor(3);
    // The server side answers on the worker; wait for the three answers.
    while (hostRequestQueue().size() < 3)
        std::this_thread::yield();
    // One worker runs the gets in the order they came, so the answers can be matched to the
    // connections by position.
    const std::vector<LinkSent> out = requests();
    ASSERT_EQ(out.size(), 3u);
    const std::int32_t connections[] = {5, 0, -2};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].kind, 4) << "Send";
        EXPECT_EQ(out[i].device, kHandle);
        EXPECT_EQ(out[i].connection, connections[i]);
        EXPECT_EQ(out[i].data.front() == '{', connections[i] < 0) << "JSON exactly on negative ids";
        const auto reply = std::static_pointer_cast<ICMessageGetRsp>(
            decodeICMessage(out[i].connection, out[i].data.data(), out[i].data.size()));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->tag, "@get");
        EXPECT_EQ(reply->path, "/level");
        EXPECT_EQ(reply->value.value.as<double>(), 12.5);
    }
}

TEST_F(LinkExportsTest, SendingIsRefusedWhileTheLinkIsOff)
{
    libRouterServiceActive(false);
    EXPECT_FALSE(sendICMessage(kHandle, 1, std::make_shared<ICMessageExecRsp>()));
    libRouterServiceActive(true);
    // Of the three sends only this one is queued: the first meets the link switched off, the last
    // has no message.
    EXPECT_TRUE(sendICMessage(kHandle, 1, std::make_shared<ICMessageExecRsp>()));
    EXPECT_FALSE(sendICMessage(kHandle, 1, std::shared_ptr<ICMessageExecRsp>()));
    EXPECT_EQ(requests().size(), 1u);
}

} // namespace
} // namespace XModel
