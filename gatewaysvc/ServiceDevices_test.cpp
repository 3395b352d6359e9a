/*
 * Starts the service as a process of its own against two loopback device nodes and checks what
 * local WebSocket clients and protocol peers get from it. The fixture starts the nodes first and
 * writes their ports into the model's routes, so the folder is complete before a test creates its
 * ServiceProcess. The tests read the listening ports back from the folder, talk to the service
 * over them, then send SIGTERM and expect exit code 0. The folder outlives the process, which lets
 * the second test compare settings across a restart.
 */
#include "gatewaysvc/testsupport/ServiceProcess.h"

#include "entry/testsupport/WsTestClient.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

// The service as the run script starts it: two qntldev devices on loopback,
// reached by the routes of its model, its WebSocket server for local tools
// and its own protocol listener for peers.
class ServiceDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("QCVGW_DATA_PATH");
        ::unsetenv("NOTIFY_SOCKET");
        // The first test passes the same 70 + i to GuidFor when it waits for the connection
        // messages, so the two places must change together.
        for (int i = 0; i < 2; ++i)
            nodes.push_back(std::make_unique<Node>("svcdev", "SvcDev" + std::to_string(i), 70 + i));
        for (auto& node : nodes)
            ASSERT_TRUE(node->Start()) << node->process.Output();
        // Must come before the Read: the model is written back whole below, and ports put into the
        // folder in between would be lost.
        ServiceProcess::UseFreePorts(folder);
        Json::Value model = folder.Read();
        model["configuration"]["network"]["routes"] = StaticRoutes({nodes[0]->port, nodes[1]->port});
        folder.Write(model);
        // A marker that is easy to find: the peer test searches answers for it and expects it
        // unchanged in the folder at the end. It is set after the Write, which would otherwise
        // replace it.
        folder.Set("/gateway/connectioninfo/systemid", "secret-system-id");
    }

    uint16_t Port(const std::string& path) { return static_cast<uint16_t>(std::stoi(folder.Value(path))); }

    // The log's form of a device GUID: without the braces.
    static std::string Bare(std::string guid) { return guid.substr(1, guid.size() - 2); }

    ServiceFolder folder;
    // Fixture members outlive the locals of a test body, so the nodes are still there while the
    // service routed to them shuts down.
    std::vector<std::unique_ptr<Node>> nodes;
};

TEST_F(ServiceDevicesTest, TheGatewayReachesBothDevicesAndServesLocalClients)
{
    ServiceProcess service(folder, ServiceProcess::Form::Console);
    ASSERT_TRUE(service.WaitReady()) << service.Output();
    // One message is expected per device, in either form of failure reported by EXPECT, so the
    // WebSocket checks below still run when a device is missing.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(service.WaitFor("Connected to IP: 127.0.0.1 GUID: " + Bare(GuidFor(70 + i)))) << service.Output();

    WsTestClient client(Port("/gateway/connectioninfo/webendpointport"));
    const Json::Value reply = client.Ask(R"({"type":"version"})");
    EXPECT_EQ(reply["command"], "version") << reply;
    EXPECT_EQ(reply["status"], 0) << reply;

    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0) << service.Output();
}

// The inner scope ends the first process before the folder is examined and a second process starts
// on it; two services cannot share one data folder.
TEST_F(ServiceDevicesTest, PeersNeverSeeTheGatewaySettingsAndTheirSetsSurviveARestart)
{
    {
        ServiceProcess service(folder, ServiceProcess::Form::Console);
        ASSERT_TRUE(service.WaitReady()) << service.Output();
        LineConnection peer;
        ASSERT_TRUE(peer.Connect(Port("/gateway/quintrel/listener/port")));

        // A get that must succeed shows that the connection works, so the checks below cannot pass
        // merely because the peer gets no service.
        const std::string name = peer.Request(R"(get {"path":"/configuration/device/name","format":"variant"})");
        EXPECT_NE(name.find("gateway"), std::string::npos) << name;
        for (const char* request :
             {R"(get {"path":"/gateway/connectioninfo/systemid","format":"variant"})",
              R"(get {"path":"/gateway/connectioninfo"})", R"(get {"path":"/"})",
              R"(set {"path":"/gateway/connectioninfo/systemid","value":"forged"})"}) {
            const std::string answer = peer.Request(request);
            // An empty answer would pass both searches below, so it is ruled out first.
            EXPECT_FALSE(answer.empty()) << request;
            EXPECT_EQ(answer.find("secret-system-id"), std::string::npos) << request << "\n" << answer;
            // The key /gateway/datapath stands for the rest of the subtree: its name would show up
            // if the get of "/" listed the gateway's settings.
            EXPECT_EQ(answer.find("datapath"), std::string::npos) << request << "\n" << answer;
        }
        // File transfers stay in their own folder, away from the model.
        {
            LineConnection files;
            ASSERT_TRUE(files.Connect(Port("/gateway/quintrel/listener/port")));
            // Transfers are served from the storage folder inside the data folder, so
            // "../Descriptor.json" would lead from there to the model itself.
            for (const char* request : {R"(getfile {"path":"Descriptor.json","state":"begin"})",
                                        R"(getfile {"path":"../Descriptor.json","state":"begin"})",
                                        R"(getfile {"path":"qcvgtwysvc_lock","state":"begin"})"}) {
                const std::string answer = files.Request(request);
                EXPECT_NE(answer.find("error"), std::string::npos) << request << "\n" << answer;
            }
            // The temporary stream is destroyed at the end of this statement, so the file is
            // flushed and closed before it is requested.
            std::ofstream(folder.Path() / "storage" / "offered.txt") << "offered";
            const std::string offered = files.Request(R"(getfile {"path":"offered.txt","state":"begin"})");
            EXPECT_EQ(offered.find("error"), std::string::npos) << offered;
            // The block arrives as a second line after the answer, so it is read without another
            // request.
            EXPECT_EQ(files.ReadLine(), R"(block {"blockno":1,"data":"b2ZmZXJlZA=="})") << "the file's one block";
        }

        // A set outside /gateway works on the same connection, so the forged one was not stopped
        // by sets being refused altogether.
        const std::string set = peer.Request(R"(set {"path":"/configuration/device/name","value":"renamed"})");
        EXPECT_NE(set.find("renamed"), std::string::npos) << set;

        service.Signal(SIGTERM);
        EXPECT_EQ(service.Finish(), 0) << service.Output();
    }
    // Read after the process has ended, when it can write nothing more; a forged value stored
    // despite its answer would show here.
    EXPECT_EQ(folder.Value("/gateway/connectioninfo/systemid"), "secret-system-id");
    EXPECT_EQ(folder.Value("/configuration/device/name"), "renamed");

    ServiceProcess again(folder, ServiceProcess::Form::Console);
    ASSERT_TRUE(again.WaitReady()) << again.Output();
    LineConnection peer;
    ASSERT_TRUE(peer.Connect(Port("/gateway/quintrel/listener/port")));
    const std::string name = peer.Request(R"(get {"path":"/configuration/device/name","format":"variant"})");
    EXPECT_NE(name.find("renamed"), std::string::npos) << name;
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Finish(), 0) << again.Output();
}

} // namespace
