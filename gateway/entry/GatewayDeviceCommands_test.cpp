// The device commands end to end: real qntldev devices on loopback, the
// gateway as its host runs it, and a WebSocket client sending the commands.
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"
#include "core/ProjectDeviceFile.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "messages/Base64.h"
#include "messages/ScopedLogCapture.h"
#include "transport/TcpSocket.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the gateway against a chosen number of device processes and drives it through one WebSocket
// client, checking the replies, the messages a cloud recorder collects and the log. Each test
// calls Start itself, because the number of devices differs, and TearDown takes the parts down in
// a fixed order. Replies are read in sequence, so a test has to consume those of one command
// before it asks the next. ExpectNothingMore closes such a sequence: it sends a version request
// and requires its reply to be the very next message. The GUID here is well formed but names no
// device of the tests, which takes a request past the format checks to the lookup.
const std::string kUnknownGuid = "0a1b2c3d-4e5f-4a6b-8c7d-000000000001";

// A parse error marks the test as failed but does not stop it; the caller then goes on with
// whatever was read.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << text;
    return value;
}

// The Base64 form of a code, so that the log searches below also find a code written in that form.
std::string Encoded(const std::string& text)
{
    std::string out;
    Quintrel::Base64::Encode(text, out);
    return out;
}

// The gateway with a recorder in place of the cloud link, on `count` qntldev
// devices it reaches by static routes, and one WebSocket client.
class GatewayDeviceCommands : public ::testing::Test {
protected:
    void Start(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The number 60 + i decides the device's GUID, and Guid(i) below computes it from the
            // same number; the two must change together.
            nodes.push_back(std::make_unique<Node>("gwcmd", "CmdDev" + std::to_string(i), 60 + i));
            ASSERT_TRUE(nodes.back()->Start()) << nodes.back()->process.Output();
        }
        // The settings are made as text and parsed again, so that the static routes can be added
        // to the tree before the gateway gets it.
        Json::Value root = Parse(SettingsStore::Document(
            {{"/gateway/datapath", data.Path().string()},
             {"/configuration/device/name", "CmdGateway"},
             {"/configuration/device/guid", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e}"},
             {"/gateway/connectioninfo/webendpointport", std::to_string(port)}}));
        std::vector<uint16_t> ports;
        for (const auto& node : nodes)
            ports.push_back(node->port);
        root["configuration"]["network"][".kind"] = "obj";
        root["configuration"]["network"]["routes"] = StaticRoutes(ports);
        // The host is stored before its Start is called, because the callback given to Start
        // reaches the engine through this member.
        host = std::make_unique<GatewayTestHost>(SettingsStore::DocumentText{Compact(root)});
        ASSERT_TRUE(host->Start([this] {
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            ConfigManager::GetInstance()->SetGatewayRegistered(true);
            cloud = std::make_unique<CloudRecorder>();
        }));
        // A device is missing from the list until it is discovered and may be listed before it is
        // connected, hence both checks. Without the wait, a test's first command could meet an
        // unknown device.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WaitUntil([&] { return Device(i) && Device(i)->IsConnected(); })) << "device " << i;
        client = std::make_unique<WsTestClient>(port);
    }

    void TearDown() override
    {
        // A device paused by Silence is set running again before anything is shut down.
        for (const auto& node : nodes)
            node->process.Resume();
        // Printed while the host and the nodes still exist, since it reads from both.
        if (HasFailure())
            PrintFailureContext(host.get(), nodes);
        // The client leaves before the gateway stops, and the recorder goes after the gateway, so
        // that it is still there for whatever the gateway sends while stopping.
        client.reset();
        host.reset();
        cloud.reset();
        // The flag belongs to a process-wide object and would otherwise stay set for the next
        // test.
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
    }

    // The GUID of device i as the engine writes it: bare, lower case.
    std::string Guid(int i) const { return GuidFor(60 + i).substr(1, 36); }
    // Looks the device up anew at each call; the result is null while the engine does not list it,
    // so callers that may be early or late have to check.
    std::shared_ptr<Quintrel::IDevice> Device(int i)
    {
        return host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid(i));
    }
    // The device stops reading and answering; its connection stays open.
    void Silence(int i) { ASSERT_TRUE(nodes[i]->process.Pause()); }
    // Switches device i's connection to TLS; true once the gateway's side of
    // it is secure (the handshake ends after the device's acceptance).
    bool StartTls(int i)
    {
        const Json::Value accepted = Ask(R"({"type":"starttls","data":{"deviceid":[")" + Guid(i) + "\"]}}");
        EXPECT_EQ(accepted["status"], 0) << Compact(accepted);
        return WaitUntil([&] {
            bool secure = false;
            // The connection is looked at on the gateway's strand, where its state does not change
            // meanwhile. The device or its connection may be missing at that moment, which counts
            // as not secure yet and is tried again.
            RunOnGatewayStrand([&] {
                const auto device = Device(i);
                const auto connection = device ? device->GetConnection(false) : nullptr;
                secure = connection && connection->TlsActive();
            });
            return secure;
        });
    }

    // Returns the next message, whichever command it belongs to: a reply left unread from an
    // earlier command would be taken for this one's.
    Json::Value Ask(const std::string& text) { return client->Ask(text); }
    // The next `n` replies.
    std::vector<Json::Value> Read(std::size_t n)
    {
        std::vector<Json::Value> replies;
        while (replies.size() < n) {
            // The null that stands for a missing reply is kept as the last element. With n = 4 and
            // two replies the result has three entries, the two and a null, so a size below n
            // shows that the reading ended early.
            replies.push_back(client->ReadJson());
            if (replies.back().isNull())
                break;
        }
        return replies;
    }
    // Nothing more came for the commands before: the next reply is the
    // version's.
    void ExpectNothingMore()
    {
        const Json::Value next = Ask(R"({"type":"version"})");
        EXPECT_EQ(next["command"], "version") << Compact(next);
    }

    unsigned short port = GatewayTestHost::FreePort();
    // Declared before the host and thus destroyed after it, so the gateway's data folder outlasts
    // the gateway.
    TempFolder data;
    std::vector<std::unique_ptr<Node>> nodes;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<CloudRecorder> cloud;
    std::unique_ptr<WsTestClient> client;
};

// ---------------------------------------------------------------- deviceidentify

TEST_F(GatewayDeviceCommands, IdentifyChecksEachMemberAndReportsTheRecord)
{
    Start(0);
    struct Case {
        const char* data;
        int status;
        const char* message;
    };
    // Each entry is wrong in one respect, so the message shows which check refused it: a missing
    // guid gives 36, a malformed member 37. In the last one, 70000 cut to 16 bits would be 70000 -
    // 65536 = 4464.
    const Case cases[] = {
        {R"("x")", 37, "Parameter invalid: data"},
        {R"({"mac":"00:11:22:33:44:55"})", 36, "Parameter mandatory: guid"},
        {R"({"guid":"no-guid"})", 37, "Parameter invalid: guid"},
        {R"({"guid":"0a1b2c3d-4e5f-4a6b-8c7d-000000000001","mac":"00:11:22"})", 37, "Parameter invalid: mac"},
        {R"({"guid":"0a1b2c3d-4e5f-4a6b-8c7d-000000000001","name":4})", 37, "Parameter invalid: name"},
        {R"({"guid":"0a1b2c3d-4e5f-4a6b-8c7d-000000000001","ip":"10.0.0.256"})", 37, "Parameter invalid: ip"},
        {R"({"guid":"0a1b2c3d-4e5f-4a6b-8c7d-000000000001","port":-1})", 37, "Parameter invalid: port"},
        // It would not fit the record's port: another port would be reported.
        {R"({"guid":"0a1b2c3d-4e5f-4a6b-8c7d-000000000001","port":70000})", 37, "Parameter invalid: port"},
    };
    for (const Case& c : cases) {
        const Json::Value reply = Ask(std::string(R"({"type":"deviceidentify","data":)") + c.data + "}");
        EXPECT_EQ(reply["status"], c.status) << c.data;
        EXPECT_EQ(reply["message"], c.message) << c.data;
    }
    // Looked at before the valid request is sent, as that one does reach the cloud: none of the
    // refused records may have been passed on.
    EXPECT_TRUE(cloud->OfType("deviceidentify").empty());

    // Uses the largest port, an IPv6 address and a MAC written with hyphens, which all have to
    // come back exactly as given.
    const Json::Value reply = Ask(R"({"type":"deviceidentify","data":{"guid":")" + kUnknownGuid +
                                  R"(","port":65535,"ip":"::1","mac":"00-11-22-33-44-55"}})");
    EXPECT_EQ(reply["status"], 0);
    EXPECT_EQ(reply["data"]["guid"], kUnknownGuid);
    EXPECT_EQ(reply["data"]["port"], 65535);
    EXPECT_EQ(reply["data"]["ip"], "::1");
    EXPECT_EQ(reply["data"]["mac"], "00-11-22-33-44-55");
    // The cloud's copy is not tied to the client's reply and may be recorded after it, so it is
    // waited for.
    ASSERT_TRUE(WaitUntil([&] { return !cloud->OfType("deviceidentify").empty(); }));
    EXPECT_EQ(cloud->OfType("deviceidentify").front()["data"]["port"], 65535);
}

// ---------------------------------------------------------------- devicelocate

TEST_F(GatewayDeviceCommands, LocateAnswersEachKindOfIdThenTheDeviceItself)
{
    Start(1);
    client->Send(R"({"type":"devicelocate","data":{"deviceid":[")" + Guid(0) + R"(",")" + kUnknownGuid + R"(",7,")" +
                 Guid(0) + R"("]}})");
    // Four ids go in: the device, an unknown one, a number and the device again. The replies are
    // grouped by kind and not in the order of the ids: the non-string, then the found, then the
    // unknown, and last what the device itself answers.
    const std::vector<Json::Value> replies = Read(4);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0]["status"], 29);
    EXPECT_EQ(replies[0]["message"], "Invalid device id (uuid)");
    EXPECT_EQ(Compact(replies[0]["data"]["deviceid"]), R"(["Not String"])");
    EXPECT_EQ(replies[1]["status"], 0);
    EXPECT_EQ(Compact(replies[1]["data"]["deviceid"]), "[\"" + Guid(0) + "\"]");
    EXPECT_EQ(replies[1]["data"]["timeout"], 0);
    EXPECT_EQ(replies[2]["status"], 4);
    EXPECT_EQ(Compact(replies[2]["data"]["deviceid"]), "[\"" + kUnknownGuid + "\"]");
    // The device's own answer, once although it was named twice.
    EXPECT_EQ(replies[3]["status"], 0);
    EXPECT_EQ(replies[3]["command"], "devicelocate");
    // Searched for and not compared, so the device may write its GUID with something around it,
    // such as braces.
    EXPECT_NE(replies[3]["data"]["guid"].asString().find(Guid(0)), std::string::npos) << Compact(replies[3]);
    EXPECT_EQ(replies[3]["data"]["name"], "CmdDev0");
    ExpectNothingMore();

    struct Case {
        const char* data;
        int status;
    };
    // The kinds of refusal differ by status: data that is no object gives 7, an id that is no list
    // 29, an empty list 5. The last case shows that the empty list is reported even with a
    // malformed guid beside it.
    for (const Case& c : {Case{R"("x")", 7}, Case{R"({"deviceid":"x"})", 29}, Case{R"({"deviceid":[]})", 5},
                          Case{R"({"deviceid":[],"guid":"bad"})", 5}}) {
        const Json::Value reply = Ask(std::string(R"({"type":"devicelocate","data":)") + c.data + "}");
        EXPECT_EQ(reply["status"], c.status) << c.data;
    }
    ExpectNothingMore();
}

TEST_F(GatewayDeviceCommands, LocateRepliesStayWithTheirRequestsClient)
{
    Start(1);
    WsTestClient other(port);
    // The first request's replies are sent while the second one waits
    // behind it, and its device answers after the second was served.
    client->Send(R"({"type":"devicelocate","context":"first","data":{"deviceid":[7,")" + Guid(0) + R"("]}})");
    other.Send(R"({"type":"devicelocate","context":"second","data":{"deviceid":[8]}})");
    // Three messages belong to the first request: the refused 7, the found device and the device's
    // own answer. The context tells them from the second client's, whose request is in the queue
    // at the same time.
    const std::vector<Json::Value> mine = Read(3);
    ASSERT_EQ(mine.size(), 3u);
    for (const Json::Value& reply : mine)
        EXPECT_EQ(reply["context"], "first") << Compact(reply);
    EXPECT_EQ(mine[0]["status"], 29);
    EXPECT_EQ(mine[1]["status"], 0);
    EXPECT_EQ(mine[2]["data"]["name"], "CmdDev0");
    const Json::Value theirs = other.ReadJson();
    EXPECT_EQ(theirs["context"], "second");
    EXPECT_EQ(Compact(theirs["data"]["deviceid"]), "[\"Not String\"]");
    // Both connections are checked for strays, since a misrouted reply would turn up on the other
    // one.
    EXPECT_EQ(other.Ask(R"({"type":"version"})")["command"], "version");
    ExpectNothingMore();
}

// ---------------------------------------------------------------- reboot

TEST_F(GatewayDeviceCommands, RebootReportsTheDevicesAnswerAndASilentDevicesTimeOut)
{
    // One device: with two, each may reach the other through its peer.
    Start(1);
    EXPECT_EQ(Ask(R"({"type":"reboot","data":"x"})")["status"], 7);
    // The number 7 stands where text is expected: a MAC of the wrong type is refused before any
    // device is looked for.
    const Json::Value refused = Ask(R"({"type":"reboot","data":{"mac":7}})");
    EXPECT_EQ(refused["status"], 7);
    EXPECT_EQ(refused["message"], "Invalid mac");

    // A MAC that is not the device's own: it refuses, with its reason.
    client->Send(R"({"type":"reboot","data":{"mac":"02:00:00:00:00:09","deviceid":[")" + Guid(0) + "\"]}}");
    const Json::Value answered = client->ReadJson();
    EXPECT_EQ(answered["status"], 32) << Compact(answered);
    EXPECT_EQ(answered["message"], "Unmatched MAC");
    EXPECT_EQ(answered["data"]["mac"], "02:00:00:00:00:09");
    // The connection keeps the reboot's completion after the answer; a
    // time-out there now (a keep-alive the device leaves unanswered) reports
    // nothing for the reboot that had its answer.
    RunOnGatewayStrand([&] {
        // Fires the time-out by hand, on the strand. Should it produce a second report for the
        // finished reboot, that message would be the next one read below.
        if (const auto connection = Device(0)->GetConnection(false))
            connection->FireConnectionCallback(Quintrel::Completion::Timeout, "timeout");
    });

    // Set before the device is silenced: a paused device never answers, so this time-out is what
    // ends the second reboot.
    host->Engine().GetDiscoveryService()->SetLockstepTimeout(5000);
    Silence(0);
    // This MAC ends in 0a and the earlier one in 09. The MAC echoed in the reply therefore proves
    // that the time-out belongs to this request and not to the answered one.
    client->Send(R"({"type":"reboot","data":{"mac":"02:00:00:00:00:0a","deviceid":[")" + Guid(0) + "\"]}}");
    const Json::Value timedOut = client->ReadJson();
    EXPECT_EQ(timedOut["status"], 8) << Compact(timedOut);
    EXPECT_EQ(timedOut["message"], "Time Out Error");
    EXPECT_EQ(timedOut["data"]["mac"], "02:00:00:00:00:0a");
    ExpectNothingMore();
}

// ---------------------------------------------------------------- deviceexec

TEST_F(GatewayDeviceCommands, ExecOnAPresentAndAnAbsentDevice)
{
    Start(1);
    client->Send(R"({"type":"deviceexec","data":{"deviceid":[")" + Guid(0) + R"(",")" + kUnknownGuid +
                 R"("],"path":"Device/Presets","subcommand":"send","arguments":"x"}})");
    const std::vector<Json::Value> replies = Read(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["status"], 0) << Compact(replies[0]);
    EXPECT_EQ(Compact(replies[0]["data"]["deviceid"]), "[\"" + Guid(0) + "\"]");
    EXPECT_EQ(replies[0]["data"]["path"], "Device/Presets");
    EXPECT_EQ(replies[0]["data"]["subcommand"], "send");
    EXPECT_EQ(replies[0]["data"]["arguments"], "x");
    // The text of the result is the device's own, so the test requires just that there is one.
    EXPECT_FALSE(replies[0]["data"]["result"].asString().empty());
    EXPECT_EQ(replies[1]["status"], 23);
    EXPECT_EQ(replies[1]["message"], "Device Exec Request Failed");
    // The final reply lists its failures as an array whose entries name their devices in a list;
    // the reply for a single failing device, in the next test, has another shape.
    EXPECT_EQ(Compact(replies[1]["data"]["errordetails"]),
              R"([{"deviceid":[")" + kUnknownGuid + R"("],"error":"Device Not Found"}])");
    ExpectNothingMore();
}

TEST_F(GatewayDeviceCommands, ExecFailuresAndRefusalsGetOneReplyEach)
{
    Start(2);
    // One device fails while the other is pending: its reply comes at once,
    // the final one names only the other.
    client->Send(R"({"type":"deviceexec","data":{"deviceid":[")" + Guid(0) + R"(",")" + Guid(1) +
                 R"("],"path":"Device/Presets","subcommand":"nosuch","arguments":["a","b"]}})");
    std::vector<Json::Value> replies = Read(2);
    ASSERT_EQ(replies.size(), 2u);
    for (const Json::Value& reply : replies)
        EXPECT_EQ(reply["status"], 23) << Compact(reply);
    // The early reply carries errordetails as one object with the device id as plain text, not as
    // the array of the final reply.
    EXPECT_EQ(replies[0]["data"]["errordetails"]["error"], "nosuch not recognized");
    EXPECT_TRUE(replies[0]["data"]["errordetails"]["deviceid"].isString());
    ExpectNothingMore();

    struct Case {
        const char* data;
        int status;
    };
    // Kept in a variable that lives through the loop, because the case stores only a pointer to
    // its characters.
    const std::string absent = R"({"deviceid":[")" + kUnknownGuid + R"("],"path":"p","subcommand":"send"})";
    // Missing, mistyped or empty members give 5 before any device is looked up, as the id "x" with
    // an empty path shows. A complete request for an absent device gets as far as the lookup and
    // gives 23.
    for (const Case& c : {Case{R"({})", 5}, Case{R"({"deviceid":"x","path":"p","subcommand":"s"})", 5},
                          Case{R"({"deviceid":[],"path":"p","subcommand":"s"})", 5},
                          Case{R"({"deviceid":["x"],"path":"","subcommand":"s"})", 5}, Case{absent.c_str(), 23}}) {
        const Json::Value reply = Ask(std::string(R"({"type":"deviceexec","data":)") + c.data + "}");
        EXPECT_EQ(reply["status"], c.status) << c.data;
    }
    ExpectNothingMore();
    // The handler still runs the next exec.
    client->Send(R"({"type":"deviceexec","data":{"deviceid":[")" + Guid(1) +
                 R"("],"path":"Device/Presets","subcommand":"send","arguments":"x"}})");
    // The refusals and the failed exec before must not leave the handler busy, or this request
    // would wait behind them and get no reply.
    EXPECT_EQ(client->ReadJson()["status"], 0);
}

TEST_F(GatewayDeviceCommands, ExecOfASilentDeviceTimesOutAndTheNextExecIsItsOwn)
{
    // One device: with two, each may reach the other through its peer.
    Start(1);
    host->Engine().GetDiscoveryService()->SetLockstepTimeout(5000);
    Silence(0);
    // The same text is sent twice, so the replies can be told apart only by the request id the
    // gateway gives each of them.
    const std::string exec = R"({"type":"deviceexec","data":{"deviceid":[")" + Guid(0) +
                             R"("],"path":"Device/Presets","subcommand":"send","arguments":"x"}})";
    client->Send(exec);
    // The next exec waits behind it.
    client->Send(exec);
    const std::vector<Json::Value> replies = Read(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["status"], 8) << Compact(replies[0]);
    EXPECT_EQ(replies[0]["message"], "Time Out Error");
    // Kept for the comparison with the second reply: an equal id there would mean that the first
    // request had been reported twice.
    const std::string first = replies[0]["data"]["requestid"].asString();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(replies[0]["data"]["errordetails"][0]["error"], "Time Out Error");
    // The second reports for itself: it times out again, the connection it
    // went out on is closed under it, or the device is gone by then.
    if (replies[1]["status"] == 8) {
        EXPECT_NE(replies[1]["data"]["requestid"].asString(), first);
    } else if (replies[1]["status"] == 38) {
        EXPECT_EQ(replies[1]["data"]["errordetails"][0]["error"], "Device lost connection during command");
        EXPECT_NE(replies[1]["data"]["requestid"].asString(), first);
    } else {
        EXPECT_EQ(replies[1]["data"]["errordetails"][0]["error"], "Device Not Found") << Compact(replies[1]);
    }
    ExpectNothingMore();
}

// ---------------------------------------------------------------- setipparams

TEST_F(GatewayDeviceCommands, SetIpRefusesBadRequestsOnce)
{
    Start(0);
    struct Case {
        std::string data;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {R"({})", 5, "Invalid Data"},
        {R"("text")", 5, "Invalid Data"},
        {R"({"dhcp":"yes","mac":"00:11:22:33:44:55"})", 17, "DHCP parameter is required and must be boolean"},
        {R"({"dhcp":true})", 17, "MAC is required when no device provided"},
        {R"({"dhcp":false,"mac":"00:11:22:33:44:55","ip":"10.0.0.2","subnetmask":"255.0.0.0"})", 17,
         "ip, subnetmask and gateway required when DHCP is false"},
        {R"({"dhcp":false,"mac":"m","ip":"010.0.0.2","subnetmask":"255.0.0.0","gateway":"10.0.0.1"})", 17,
         "Bad format of address"},
        {R"({"dhcp":false,"mac":"m","ip":"10.0.0.2","subnetmask":"mask","gateway":"10.0.0.1"})", 17,
         "Bad format of address"},
        {R"({"dhcp":true,"deviceid":")" + kUnknownGuid + "\"}", 17, "Requested device is unknown: " + kUnknownGuid},
    };
    for (const Case& c : cases) {
        const Json::Value reply = Ask(std::string(R"({"type":"setipparams","data":)") + c.data + "}");
        EXPECT_EQ(reply["status"], c.status) << c.data;
        EXPECT_EQ(reply["message"], c.message) << c.data;
    }
    ExpectNothingMore();
    // The reply does not say which address was bad; the log does.
    EXPECT_TRUE(host->log.Contains("Bad format of address::010.0.0.2"));
}

TEST_F(GatewayDeviceCommands, SetIpToASilentDeviceTimesOutAfterFiveSeconds)
{
    Start(1);
    Silence(0);
    // Taken before the request is sent, so the measured time can be longer than the gateway's own
    // wait but not shorter.
    const auto sent = std::chrono::steady_clock::now();
    const Json::Value reply = Ask(R"({"type":"setipparams","data":{"dhcp":true,"deviceid":")" + Guid(0) + "\"}}");
    EXPECT_EQ(reply["status"], 17) << Compact(reply);
    EXPECT_EQ(reply["message"], "Time Out");
    // The bound lies 100 ms under the five seconds to allow for timer rounding. There is no upper
    // bound, since a busy machine may be late.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(4900));
    ExpectNothingMore();
}

// The device answers after the request timed out: nobody waits for that
// answer any more, and it reaches no client.
TEST_F(GatewayDeviceCommands, SetIpAnswerAfterTheTimeOutIsDropped)
{
    Start(1);
    Silence(0);
    const Json::Value reply = Ask(R"({"type":"setipparams","data":{"dhcp":true,"deviceid":")" + Guid(0) + "\"}}");
    EXPECT_EQ(reply["message"], "Time Out") << Compact(reply);
    // The request is still waiting in the paused process's connection; once it runs again it reads
    // the request and sends its late answer.
    nodes[0]->process.Resume();
    // The drop has to be in the log before the client is checked; checked earlier, the silence
    // would merely mean that the answer was still on its way.
    ASSERT_TRUE(WaitUntil([&] { return host->log.Contains("while no request waits: dropped"); }));
    ExpectNothingMore();
}

// ---------------------------------------------------------------- starttls, authenticate, setverificationcode

TEST_F(GatewayDeviceCommands, StartTlsAndAuthenticateRefusalsAndDeviceAnswers)
{
    Start(1);
    EXPECT_EQ(Ask(R"({"type":"starttls","data":{"deviceid":[]}})")["message"], "Device Id parameter missing");
    // The wrongly typed guid is reported although the device id "x" is no GUID either, so the
    // members are checked before the ids are used. The code in the next request is treated the
    // same way.
    EXPECT_EQ(Ask(R"({"type":"starttls","data":{"guid":3,"deviceid":["x"]}})")["message"], "Invalid guid");
    EXPECT_EQ(Ask(R"({"type":"authenticate","data":{"code":5,"deviceid":["x"]}})")["message"], "Invalid code");
    // An object in place of the list counts as a missing device id, just like an empty list.
    EXPECT_EQ(Ask(R"({"type":"authenticate","data":{"deviceid":{}}})")["message"], "Device Id parameter missing");
    EXPECT_EQ(Ask(R"({"type":"authenticate","data":[]})")["status"], 7);

    // The device's acceptance is a reply without data.
    client->Send(R"({"type":"starttls","data":{"deviceid":[")" + Guid(0) + "\"]}}");
    const Json::Value accepted = client->ReadJson();
    EXPECT_EQ(accepted["status"], 0) << Compact(accepted);
    EXPECT_EQ(accepted["command"], "starttls");
    EXPECT_FALSE(accepted.isMember("data"));
}

TEST_F(GatewayDeviceCommands, VerificationCodesAndAuthenticateCodesStayOutOfTheLog)
{
    Start(1);
    // The dump is switched on because it writes whole messages to the log, the likeliest place for
    // a code to show up. The debug command answers 1, not 0, when it is done.
    EXPECT_EQ(Ask(R"({"type":"debug","data":{"dump-traffic":true}})")["status"], 1);
    const std::string current = "OldSecret4711", next = "NewSecret0815", code = "AuthSecret2024";
    // Over a plain connection no code is sent: the answer comes at once.
    const Json::Value changed = Ask(R"({"type":"setverificationcode","data":{"deviceid":[")" + Guid(0) +
                                    R"("],"request":{"current":")" + current + R"(","new":")" + next + "\"}}}");
    // The connection was not switched to TLS, so the change is refused with 17 and the reply names
    // the device concerned.
    EXPECT_EQ(changed["status"], 17) << Compact(changed);
    EXPECT_EQ(Compact(changed["data"]["deviceid"]), "[\"" + Guid(0) + "\"]");
    client->Send(R"({"type":"authenticate","data":{"code":")" + code + R"(","deviceid":[")" + Guid(0) + "\"]}}");
    client->Send(R"({"type":"version"})");
    // The device's answer, if any, comes before or after the version's.
    for (Json::Value reply = client->ReadJson(); reply["command"] != "version"; reply = client->ReadJson())
        ASSERT_EQ(reply["command"], "authenticate") << Compact(reply);
    EXPECT_EQ(Ask(R"({"type":"debug","data":{"dump-traffic":false}})")["status"], 1);

    // Makes sure that the log did follow the command; the search below would pass on an empty log
    // too.
    ASSERT_TRUE(host->log.Contains("Processing Command: authenticate"));
    for (const std::string& line : host->log.Texts())
        for (const std::string& secret : {current, next, code, Encoded(current), Encoded(next), Encoded(code)})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(GatewayDeviceCommands, VerificationCodesTravelOverTlsMaskedInLogAndTrafficDump)
{
    Start(1);
    // The device manager fetches the device's descriptor when it connects;
    // a code set halfway through would refuse the rest of that transfer, and
    // its retries would cross the authenticate below.
    ASSERT_TRUE(WaitUntil([&] {
        return host->log.Contains("Descriptor Download Success") || host->log.Contains("Descriptor Download Failed");
    }));
    // The engine writes to a log of its own, apart from the host's, and the traffic dump goes
    // there. The capture has to begin before the dump is switched on.
    ScopedLogCapture engineLog;
    EXPECT_EQ(Ask(R"({"type":"debug","data":{"dump-traffic":true}})")["status"], 1);
    // The codes are sent over a secure connection only, so TLS comes before the first change.
    ASSERT_TRUE(StartTls(0));
    // Three codes with no text in common, so a hit in the log search points to one of them.
    const std::string first = "FirstSecret4711", next = "NextSecret0815", wrong = "WrongSecret2024";
    auto change = [&](const std::string& current, const std::string& code) {
        return Ask(R"({"type":"setverificationcode","data":{"deviceid":[")" + Guid(0) + R"("],"request":{"current":")" +
                   current + R"(","new":")" + code + "\"}}}");
    };
    // The device holds no code yet: it takes the new one.
    const Json::Value taken = change(wrong, first);
    // The current code given here is the wrong one and is accepted all the same, as there is
    // nothing yet to compare it with. The same code is refused in the next change.
    EXPECT_EQ(taken["status"], 0) << Compact(taken);
    EXPECT_EQ(taken["message"], "Success");
    EXPECT_EQ(Compact(taken["data"]), R"({"message":""})");
    // Now the current code must be the one it holds.
    const Json::Value refused = change(wrong, next);
    EXPECT_EQ(refused["status"], 17) << Compact(refused);
    EXPECT_EQ(refused["message"], "Authentication Failed");
    // The refused change must have left the first code in place, or this one, which gives it as
    // the current code, would fail.
    const Json::Value changed = change(first, next);
    EXPECT_EQ(changed["status"], 0) << Compact(changed);
    // The new code opens the device to this connection: the device says so.
    // The handler ends the request at once and passes on the device's answer
    // when the engine reports it, so the answer may come before or after the
    // version's reply (or not at all, which is left open); it is a success.
    client->Send(R"({"type":"authenticate","data":{"code":")" + next + R"(","deviceid":[")" + Guid(0) + "\"]}}");
    // Waits for the device's own output, because the gateway's reply may be missing and so cannot
    // show that the code arrived.
    EXPECT_TRUE(WaitUntil([&] { return nodes[0]->process.Output().find("authentication ok") != std::string::npos; }))
        << nodes[0]->process.Output();
    client->Send(R"({"type":"version"})");
    // Reads up to the version's reply, which marks the end. If no message comes at all, the null
    // reply has no "authenticate" in it and the assertion leaves the test, so the loop cannot run
    // on.
    for (Json::Value reply = client->ReadJson(); reply["command"] != "version"; reply = client->ReadJson()) {
        ASSERT_EQ(reply["command"], "authenticate") << Compact(reply);
        EXPECT_EQ(reply["status"], 0) << Compact(reply);
    }
    // Switched off before the lines are counted, so that the dump does not grow during the
    // evaluation.
    EXPECT_EQ(Ask(R"({"type":"debug","data":{"dump-traffic":false}})")["status"], 1);

    // The codes reached the device and went by in the dump, masked.
    std::size_t sent = 0, answers = 0;
    for (const std::string& line : engineLog.Lines()) {
        // Keeps the dump lines about the code changes; the authenticate exchange and other traffic
        // are covered by the search for the codes at the end.
        if (line.find("QDUMP") == std::string::npos || line.find("setverificationcode") == std::string::npos)
            continue;
        EXPECT_NE(line.find("TLS"), std::string::npos) << line;
        // An outgoing line is a request and has to show both codes as ***; the remaining ones are
        // the device's answers and are just counted.
        if (line.find("OUT") != std::string::npos) {
            ++sent;
            EXPECT_NE(line.find(R"("current":"***")"), std::string::npos) << line;
            EXPECT_NE(line.find(R"("new":"***")"), std::string::npos) << line;
        } else {
            ++answers;
        }
    }
    // The three calls of `change` make three requests and three answers, the refused one included.
    // The exact counts also show that the messages were really dumped, since masking cannot be
    // judged on lines that are missing.
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(answers, 3u);
    // The engine's and the host's lines are searched together, for each code both as typed and in
    // Base64.
    std::vector<std::string> lines = engineLog.Lines();
    for (const std::string& text : host->log.Texts())
        lines.push_back(text);
    for (const std::string& line : lines)
        for (const std::string& secret : {first, next, wrong, Encoded(first), Encoded(next), Encoded(wrong)})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(GatewayDeviceCommands, VerificationCodeToASilentDeviceTimesOutAfterFiveSeconds)
{
    Start(1);
    // TLS comes first for two reasons: over a plain connection the request would be refused at
    // once and not time out, and a paused device could not complete the handshake.
    ASSERT_TRUE(StartTls(0));
    Silence(0);
    const auto sent = std::chrono::steady_clock::now();
    const Json::Value reply = Ask(R"({"type":"setverificationcode","data":{"deviceid":[")" + Guid(0) +
                                  R"("],"request":{"current":"a","new":"b"}}})");
    EXPECT_EQ(reply["status"], 17) << Compact(reply);
    EXPECT_EQ(reply["message"], "Time Out");
    // On a time-out the data holds the message and no device ids, unlike the refusal over a plain
    // connection.
    EXPECT_EQ(Compact(reply["data"]), R"({"message":"Time Out"})");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(4900));
    ExpectNothingMore();
}

TEST_F(GatewayDeviceCommands, VerificationCodeRequestsAlwaysEnd)
{
    Start(1);
    struct Case {
        const char* data;
        const char* detail;
    };
    // Malformed requests give 27, with the reason inside data. The request is examined before the
    // list is found to be empty: "text" with no ids is reported as an invalid request, while a
    // valid one with no ids gives 17 further down.
    for (const Case& c : {Case{R"({"deviceid":"x"})", "Device Id parameter missing"},
                          Case{R"({"deviceid":[],"request":"text"})", "Invalid Request"},
                          Case{R"({"deviceid":[],"request":{"new":"n"}})", "Invalid verification code data"}}) {
        const Json::Value reply = Ask(std::string(R"({"type":"setverificationcode","data":)") + c.data + "}");
        EXPECT_EQ(reply["status"], 27) << c.data;
        EXPECT_EQ(reply["data"]["message"], c.detail) << c.data;
    }
    EXPECT_EQ(Ask(R"({"type":"setverificationcode"})")["data"]["message"], "Data parameter is missing");
    // No device can be asked: the answer comes at once.
    const Json::Value none = Ask(R"({"type":"setverificationcode","data":{"deviceid":[")" + kUnknownGuid +
                                 R"("],"request":{"current":"a","new":"b"}}})");
    // An unknown device gives the same status as a device that refuses; the list of ids tells
    // which one was meant.
    EXPECT_EQ(none["status"], 17);
    EXPECT_EQ(Compact(none["data"]["deviceid"]), "[\"" + kUnknownGuid + "\"]");
    EXPECT_EQ(Ask(R"({"type":"setverificationcode","data":{"deviceid":[],"request":{"current":"a","new":"b"}}})")
                  ["status"],
              17);
    ExpectNothingMore();
}

// ---------------------------------------------------------------- list and devicematching

TEST_F(GatewayDeviceCommands, ListSelectsByConnectionState)
{
    Start(2);
    // No data, an empty flag and "all" mean the same: the whole list.
    for (const char* request : {R"({"type":"list"})", R"({"type":"list","data":{"flag":""}})",
                                R"({"type":"list","data":{"flag":"all"}})"}) {
        const Json::Value reply = Ask(request);
        ASSERT_EQ(reply["status"], 0) << request;
        ASSERT_EQ(reply["data"]["devices"].size(), 2u) << request;
        const Json::Value& first = reply["data"]["devices"][0];
        // These members are text in the list, "dhcp" and "protocolversion" too; the port alone is
        // a number.
        for (const char* member : {"name", "mac", "guid", "ip", "classname", "protocolversion", "dhcp"})
            EXPECT_TRUE(first[member].isString()) << member;
        EXPECT_TRUE(first["port"].isNumeric());
    }
    // Both devices are connected, so nothing is offline. An empty selection is answered with
    // status 4 and not with an empty list.
    const Json::Value off = Ask(R"({"type":"list","data":{"flag":"off"}})");
    EXPECT_EQ(off["status"], 4);
    EXPECT_TRUE(host->log.Contains("No devices with Status: Offline"));
    // The flag is compared with regard to case: "ON" is an invalid value, not another spelling of
    // "on".
    EXPECT_EQ(Ask(R"({"type":"list","data":{"flag":"ON"}})")["status"], 5);
}

TEST_F(GatewayDeviceCommands, MatchingAddsRenamesRemovesAndReportsMatches)
{
    Start(1);
    // The process-wide project document lives in the data folder of the
    // test that used it first, which may be gone: its saves need it.
    const std::filesystem::path file = ProjectDeviceFile::Instance().Path();
    std::filesystem::create_directories(file.parent_path());
    // Removes the folder again however the test ends, a failed assertion included. If the document
    // lies in this test's own data folder, the path stays empty and nothing is removed here, as
    // that folder cleans up after itself. The error code keeps the destructor from throwing.
    struct Leave {
        std::filesystem::path made;
        ~Leave()
        {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        }
    } leave{file.parent_path() == data.Path() ? std::filesystem::path() : file.parent_path()};
    // The project is shared by the whole process and may hold entries from an earlier test. What
    // the command answers does not matter here.
    Ask(R"({"type":"devicematching","data":{"subcommand":"clearproject"}})");
    // An entry matches a device by name and class name together, so the entries below take the
    // class from the connected device.
    const Quintrel::DeviceInfo info = Device(0)->GetDeviceInfo();
    ASSERT_FALSE(info.className.empty());
    auto entry = [&](const std::string& id, const std::string& name) {
        return R"({"projectdeviceid":")" + id + R"(","name":")" + name + R"(","classname":")" + info.className +
               R"(","room":"A"})";
    };
    // The list's content is inserted as it is, so a caller can pass several entries joined by
    // commas or something that is no entry at all.
    auto ask = [&](const std::string& subcommand, const std::string& devlist) {
        return Ask(R"({"type":"devicematching","data":{"subcommand":")" + subcommand + R"(","devlist":[)" +
                   devlist + "]}}");
    };

    // Named like the connected device: matched, and the cloud is told.
    Json::Value reply = ask("addproject", entry("p1", "CmdDev0") + "," + entry("p2", "CmdDev0") +
                                              R"(,{"projectdeviceid":"p3","name":5,"classname":"c"})");
    EXPECT_EQ(reply["status"], 0) << Compact(reply);
    // Three entries were sent. The one named by the number 5 is left out of the reply without
    // failing the request, so two remain.
    ASSERT_EQ(reply["data"]["devlist"].size(), 2u);
    EXPECT_FALSE(reply["data"]["devlist"][0].isMember("error"));
    // A member the matching does not need, such as the room, is handed back with its entry.
    EXPECT_EQ(reply["data"]["devlist"][0]["room"], "A");
    ASSERT_TRUE(WaitUntil([&] { return !cloud->OfType("devicematchstate").empty(); }));
    const Json::Value match = cloud->OfType("devicematchstate").back();
    // Both entries fit the device, but a device is matched to one entry only, here the first, p1.
    ASSERT_EQ(match["data"]["response"].size(), 1u) << Compact(match);
    EXPECT_EQ(match["data"]["response"][0]["projectdeviceid"], "p1");
    EXPECT_EQ(match["data"]["response"][0]["state"], "matched");
    EXPECT_EQ(match["data"]["response"][0]["discovereddeviceid"], info.guid);

    // Any failed entry fails the request, not only the last one.
    reply = ask("addproject", entry("p1", "Other") + "," + entry("p4", "Other"));
    EXPECT_EQ(reply["status"], 28);
    EXPECT_EQ(reply["data"]["devlist"][0]["error"], "Project device id already exists");
    // The entries are handled one by one: p4 is added although p1 before it failed.
    EXPECT_FALSE(reply["data"]["devlist"][1].isMember("error"));
    reply = ask("renameproject", entry("p1", "CmdDev0") + "," + entry("p4", "Renamed"));
    EXPECT_EQ(reply["status"], 28);
    EXPECT_EQ(reply["data"]["devlist"][0]["error"], "Project rename device failed, same name and classname");
    reply = ask("removeproject", R"({"projectdeviceid":"nosuch"},{"projectdeviceid":"p4"})");
    EXPECT_EQ(reply["status"], 28);
    EXPECT_EQ(reply["data"]["devlist"][0]["error"], "Project device id does not exists");

    // Renaming the matched one unmatches it.
    const std::size_t before = cloud->OfType("devicematchstate").size();
    // The count taken before the rename lets the wait below tell the new cloud message from the
    // earlier "matched" one.
    reply = ask("renameproject", entry("p1", "Elsewhere"));
    EXPECT_EQ(reply["status"], 0) << Compact(reply);
    ASSERT_TRUE(WaitUntil([&] { return cloud->OfType("devicematchstate").size() > before; }));
    EXPECT_EQ(cloud->OfType("devicematchstate").back()["data"]["response"][0]["state"], "unmatched");

    reply = Ask(R"({"type":"devicematching","data":{"subcommand":"listproject"}})");
    EXPECT_EQ(reply["status"], 0);
    // p1 and p2 are left: p4 was added, renamed and then removed, although the entry beside it
    // failed each time.
    ASSERT_EQ(reply["data"]["devlist"].size(), 2u) << Compact(reply);
    EXPECT_EQ(reply["data"]["devlist"][0]["state"], "unmatched");

    // The list holds the bare number 7. An entry that is no object makes the whole request
    // invalid, whereas p3 above, an object with a wrong name, was merely passed over.
    EXPECT_EQ(ask("addproject", "7")["status"], 5);
    EXPECT_EQ(Ask(R"({"type":"devicematching","data":{"subcommand":"nosuch"}})")["status"], 5);
    EXPECT_EQ(Ask(R"({"type":"devicematching","data":{"devlist":[]}})")["status"], 5);
    EXPECT_EQ(Ask(R"({"type":"devicematching","data":{"subcommand":"addproject","devlist":{}}})")["status"], 5);
    EXPECT_EQ(Ask(R"({"type":"devicematching","data":{"subcommand":"clearproject"}})")["status"], 0);
    const Json::Value empty = Ask(R"({"type":"devicematching","data":{"subcommand":"listproject"}})");
    // Listing an empty project counts as a failure and carries no data, not even an empty list.
    EXPECT_EQ(empty["status"], 28);
    EXPECT_FALSE(empty.isMember("data"));

    // A project that does not reach the disk is no success: a folder with
    // something in it stands where the file goes.
    std::filesystem::create_directories(file / "in the way");
    reply = ask("addproject", entry("p5", "Other"));
    EXPECT_EQ(reply["status"], 28) << Compact(reply);
    // The status tells of the failed save while the entry shows no error: it was accepted in
    // memory, only the file could not be written.
    EXPECT_FALSE(reply["data"]["devlist"][0].isMember("error")) << "the entry itself was taken";
    EXPECT_TRUE(host->log.Contains("Writing project device file failed: "));
    // The obstacle is taken away first so that the clearing can save again. The clearing also
    // drops p5, which would otherwise stay in the shared project for later tests.
    std::filesystem::remove_all(file);
    EXPECT_EQ(Ask(R"({"type":"devicematching","data":{"subcommand":"clearproject"}})")["status"], 0);
}

} // namespace
