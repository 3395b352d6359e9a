#include "cloud/HttpSession.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "cloud/testsupport/RabbitMQBroker.h"
#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/WaitUntil.h"
#include "entry/testsupport/BrokerCloud.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/IDiscoveryService.h"
#include "vdevice/testsupport/QntldevNode.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";
const std::string Guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

Json::Value ParseRegistration(const std::string& text)
{
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

// What the registration service answers once the user confirmed the code:
// both streams on the test broker.
std::string Answer()
{
    return R"({"gatewayid":")" + Guid + R"(","systemid":"sys-e2e","tenantid":"ten-e2e",)"
           R"("gatewaydataverificationpubliccertificate":{"algorithm":"RS256","publickey":"KEY"},)"
           R"("gatewaycommandstream":{"providername":"rabbitmq","connectiondetails":{"hostname":"127.0.0.1",)"
           R"("username":"gateway","password":"gateway-secret","virtualhostname":"qntl","queuename":"gw.commands"}},)"
           R"("gatewayeventstream":{"providername":"rabbitmq","connectiondetails":{"hostname":"127.0.0.1",)"
           R"("username":"gateway","password":"gateway-secret","virtualhostname":"qntl","exchangename":"gw.events",)"
           R"("exchangetype":"topic","eventroutingkey":"gw.event"}}})";
}

// The registration service: the answer to a registration, and "Registered"
// to the start-up check.
HttpsTestServer::Reply RegistrationService(const HttpsTestServer::Request& request)
{
    if (request.target() == "/api/registerGateway")
        return HttpsTestServer::Respond(200, Answer());
    return HttpsTestServer::Respond(200, R"({"status":"Registered"})");
}

std::vector<SettingsStore::Setting> GatewaySettings(const TempFolder& data, unsigned short wsPort,
                                                    const std::string& registrationHost, const std::string& caFile,
                                                    int amqpPort)
{
    std::vector<SettingsStore::Setting> settings = {
        {"/gateway/datapath", data.Path().string()},
        {"/configuration/device/name", "TestGateway"},
        {"/configuration/device/guid", Guid},
        {"/configuration/device/version", "4.2.0"},
        {"/gateway/connectioninfo/webendpointport", std::to_string(wsPort)},
        {"/gateway/registration/host", registrationHost},
        {HttpsCaFilePath, caFile},
        {"/gateway/connectioninfo/gatewaycommandstream/providername", ""},
        {"/gateway/connectioninfo/systemid", ""},
        {"/gateway/connectioninfo/tenantid", ""},
        {"/gateway/crypto/publickey", ""},
        {"/gateway/crypto/algorithm", ""},
        {CommandStream + "port", std::to_string(amqpPort)},
        {EventStream + "port", std::to_string(amqpPort)},
    };
    for (const char* name : {"hostname", "username", "password", "virtualhostname", "queuename"})
        settings.push_back({CommandStream + name, ""});
    for (const char* name :
         {"hostname", "username", "password", "virtualhostname", "exchangename", "exchangetype", "eventroutingkey"})
        settings.push_back({EventStream + name, ""});
    return settings;
}

// The log lines that hold any of `words`, one a line.
std::string LinesAbout(const LogCapture& log, const std::vector<std::string>& words)
{
    std::string lines;
    for (const std::string& text : log.Texts())
        for (const std::string& word : words)
            if (text.find(word) != std::string::npos) {
                lines += text + "\n";
                break;
            }
    return lines;
}

// The settings as a model document with static routes to the devices.
SettingsStore::DocumentText WithRoutes(const std::vector<SettingsStore::Setting>& settings, const Node& device)
{
    Json::Value root = ParseRegistration(SettingsStore::Document(settings));
    root["configuration"]["network"][".kind"] = "obj";
    root["configuration"]["network"]["routes"] = StaticRoutes({device.port});
    return {Json::writeString(Json::StreamWriterBuilder(), root)};
}

// Sets a text setting of a model document, making the entries it lacks.
void Put(Json::Value& root, const std::string& path, const std::string& value)
{
    Json::Value* node = &root;
    std::istringstream parts(path.substr(1));
    std::vector<std::string> names;
    for (std::string name; std::getline(parts, name, '/');)
        names.push_back(name);
    for (std::size_t i = 0; i < names.size(); ++i) {
        Json::Value& next = (*node)[names[i]];
        if (next.isNull()) {
            next[".kind"] = i + 1 == names.size() ? "param" : "obj";
            if (i + 1 == names.size())
                next[".type"] = "string";
        }
        node = &next;
    }
    (*node)[".value"] = value;
}

// The shipped example model with what a user sets before the first start:
// the data folder, the registration service and the WebSocket port, here
// also the gateway's GUID and the test CA that signed the service's
// certificate.
Json::Value ExampleModel(const TempFolder& data, unsigned short wsPort, const std::string& registrationHost,
                         const std::string& caFile)
{
    std::ifstream file(QCVGTWYSVC_EXAMPLE_MODEL);
    std::stringstream text;
    text << file.rdbuf();
    Json::Value root = ParseRegistration(text.str());
    Put(root, "/gateway/datapath", data.Path().string());
    Put(root, "/configuration/device/guid", Guid);
    Put(root, "/gateway/connectioninfo/webendpointport", std::to_string(wsPort));
    Put(root, "/gateway/registration/host", registrationHost);
    Put(root, HttpsCaFilePath, caFile);
    return root;
}

SettingsStore::DocumentText Text(const Json::Value& root)
{
    return {Json::writeString(Json::StreamWriterBuilder(), root)};
}

// Starting from the shipped example, as the README has a user do: the
// answer's settings are stored and the cloud link comes up on the broker,
// with only the broker's port set by the user.
TEST(GatewayRegistrationEndToEnd, TheShippedExampleModelRegistersAndLinksThroughTheBroker)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    TestCertificates certificates;
    HttpsTestServer service(&certificates, "server", RegistrationService);
    TempFolder data;
    const unsigned short wsPort = GatewayTestHost::FreePort();
    Json::Value model =
        ExampleModel(data, wsPort, "https://localhost:" + std::to_string(service.Port()), certificates.CaFile());
    for (const std::string& stream : {CommandStream, EventStream}) {
        ASSERT_TRUE(model["gateway"]["connectioninfo"].isObject());
        Json::Value probe = model;
        Put(probe, stream + "port", "");
        ASSERT_EQ(Text(probe).text, Text(model).text) << "the example model has no " << stream << "port";
        Put(model, stream + "port", std::to_string(broker->Port()));
    }
    GatewayTestHost host(Text(model));
    ConfigManager::GetInstance()->SetGatewayRegistered(false);
    ASSERT_TRUE(host.Start());
    CloudSide cloud(broker->Port());
    ASSERT_TRUE(cloud.Open());

    WsTestClient client(wsPort);
    client.Send(R"({"command":"register","data":{"flag":"start"}})");
    EXPECT_EQ(client.ReadJson()["data"]["status"], "started");
    const Json::Value registered = client.ReadJson();
    EXPECT_EQ(registered["data"]["status"], "success") << Json::writeString(Json::StreamWriterBuilder(), registered);
    EXPECT_EQ(host.Read(CommandStream + "queuename"), "gw.commands");
    EXPECT_EQ(host.Read(EventStream + "eventroutingkey"), "gw.event");

    ASSERT_TRUE(cloud.WaitFor("gatewayversion"));
    ASSERT_TRUE(cloud.Command(R"({"command":"version","context":{"n":3}})"));
    const std::optional<Json::Value> reply = cloud.WaitFor("version");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["context"]["n"], 3);
    EXPECT_EQ((*reply)["systemid"], "sys-e2e");
    EXPECT_EQ(host.log.Count("RMQ Sender Info not found in storage"), 0u);
    EXPECT_EQ(host.log.Count("RMQ Receiver Info not found in storage"), 0u);
}

// A model written before the connection settings existed gets them made by
// registration; a model that cannot hold one fails the registration, named
// by the setting, and the gateway stays unregistered.
TEST(GatewayRegistrationEndToEnd, MissingSettingsAreMadeAndOnesThatCannotBeStoredFailTheRegistration)
{
    TestCertificates certificates;
    HttpsTestServer service(&certificates, "server", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, Answer());
    });
    struct Case {
        const char* name;
        std::function<void(Json::Value& connectioninfo)> edit;
        bool stored;
        std::string failedPath;
    };
    const Case cases[] = {
        {"no connection details",
         [](Json::Value& info) {
             info["gatewaycommandstream"].removeMember("connectiondetails");
             info.removeMember("gatewayeventstream");
         },
         true, ""},
        {"no connection info at all", [](Json::Value& info) { info = Json::Value(Json::objectValue); }, true, ""},
        {"event stream is a setting, not an object",
         [](Json::Value& info) {
             info["gatewayeventstream"] = ParseRegistration(R"({".kind":"param",".type":"string",".value":"x"})");
         },
         false, EventStream + "hostname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder data;
        const unsigned short wsPort = GatewayTestHost::FreePort();
        Json::Value model =
            ExampleModel(data, wsPort, "https://localhost:" + std::to_string(service.Port()), certificates.CaFile());
        Json::Value& info = model["gateway"]["connectioninfo"];
        c.edit(info);
        info[".kind"] = "obj";
        // The web server's own settings stay.
        Put(model, "/gateway/connectioninfo/webendpointport", std::to_string(wsPort));
        Put(model, "/gateway/connectioninfo/webendpointaddress", "127.0.0.1");
        GatewayTestHost host(Text(model));
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
        ASSERT_TRUE(host.Start());
        WsTestClient client(wsPort);
        client.Send(R"({"command":"register","data":{"flag":"start"}})");
        EXPECT_EQ(client.ReadJson()["data"]["status"], "started");
        const Json::Value event = client.ReadJson();
        const std::string shown = Json::writeString(Json::StreamWriterBuilder(), event);
        if (c.stored) {
            EXPECT_EQ(event["status"], 0) << shown;
            EXPECT_EQ(event["data"]["status"], "success") << shown;
            EXPECT_EQ(host.Read(CommandStream + "queuename"), "gw.commands");
            EXPECT_EQ(host.Read(EventStream + "exchangename"), "gw.events");
            EXPECT_EQ(host.Read("/gateway/connectioninfo/systemid"), "sys-e2e");
            EXPECT_TRUE(ConfigManager::GetInstance()->IsGatewayRegistered());
        } else {
            EXPECT_EQ(event["status"], 40) << shown;
            EXPECT_EQ(event["data"]["status"], "fail") << shown;
            EXPECT_EQ(event["data"]["errorType"], "Unable to save response data") << shown;
            EXPECT_EQ(event["data"]["path"], c.failedPath) << shown;
            EXPECT_FALSE(ConfigManager::GetInstance()->IsGatewayRegistered());
        }
        EXPECT_EQ(host.log.Count("gateway-secret"), 0u);
    }
    ConfigManager::GetInstance()->SetGatewayRegistered(false);
}

TEST(GatewayRegistrationEndToEnd, RegisterLinkThroughTheBrokerSurviveItsRestartAndUnregister)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    TestCertificates certificates;
    HttpsTestServer service(&certificates, "server", RegistrationService);
    TempFolder data;
    const unsigned short wsPort = GatewayTestHost::FreePort();
    const std::vector<SettingsStore::Setting> initial = GatewaySettings(
        data, wsPort, "https://localhost:" + std::to_string(service.Port()), certificates.CaFile(), broker->Port());
    Node device("gwreg", "RegDev", 7);
    ASSERT_TRUE(device.Start());
    const std::string deviceGuid = GuidFor(7).substr(1, 36);
    std::optional<GatewayTestHost> host;
    host.emplace(WithRoutes(initial, device));
    // A store without a provider leaves the flag of the test before.
    ConfigManager::GetInstance()->SetGatewayRegistered(false);
    // A controller host asks its devices to describe themselves.
    const auto discoSend = [&host] { host->Engine().GetDiscoveryService()->SetDiscoSend(true); };
    ASSERT_TRUE(host->Start(discoSend));
    CloudSide cloud(broker->Port());
    ASSERT_TRUE(cloud.Open());

    std::optional<WsTestClient> client;
    client.emplace(wsPort);
    client->Send(R"({"command":"register","data":{"flag":"start"}})");
    const Json::Value started = client->ReadJson();
    EXPECT_EQ(started["command"], "register");
    EXPECT_EQ(started["data"]["status"], "started");
    const std::string code = started["data"]["code"].asString();
    EXPECT_EQ(code.size(), 4u);
    const Json::Value registered = client->ReadJson();
    EXPECT_EQ(registered["data"]["status"], "success");
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(ParseRegistration(service.Requests()[0].body())["GatewayRegistrationCode"], code);

    // The link comes up on the broker: a heartbeat, then the version.
    ASSERT_TRUE(cloud.WaitFor("gatewayversion"));
    ASSERT_GE(cloud.seen.size(), 2u);
    EXPECT_EQ(cloud.seen[cloud.seen.size() - 2], "heartbeat");
    // Then the device is reported and its descriptor sent.
    const std::optional<Json::Value> status = cloud.WaitFor("devicestatus", 60);
    ASSERT_TRUE(status);
    EXPECT_NE(Json::writeString(Json::StreamWriterBuilder(), *status).find(deviceGuid), std::string::npos);
    // Should it not come, the gateway's own account of the fetch says why.
    ASSERT_TRUE(cloud.WaitFor("descriptorfiletransfer", 60)) << LinesAbout(host->log, {"escriptor", "DDF", "getfile"});

    ASSERT_TRUE(cloud.Command(R"({"command":"version","context":{"n":1}})"));
    const std::optional<Json::Value> reply = cloud.WaitFor("version");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["status"], 0);
    EXPECT_EQ((*reply)["context"]["n"], 1);
    EXPECT_EQ((*reply)["gatewayid"], Guid);
    EXPECT_EQ((*reply)["systemid"], "sys-e2e");

    // A broker restart: the link comes back by itself and replies resume.
    broker->Stop();
    ASSERT_TRUE(broker->Start());
    CloudSide again(broker->Port());
    ASSERT_TRUE(again.Open());
    ASSERT_TRUE(again.WaitFor("gatewayversion", 60));
    ASSERT_TRUE(again.Command(R"({"command":"version","context":{"n":2}})"));
    const std::optional<Json::Value> after = again.WaitFor("version", 60);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["context"]["n"], 2);

    // The registered gateway started again from what it stored announces
    // itself ready.
    std::vector<SettingsStore::Setting> stored;
    const unsigned short secondPort = GatewayTestHost::FreePort();
    for (const SettingsStore::Setting& setting : initial)
        stored.push_back({setting.path, setting.path == "/gateway/connectioninfo/webendpointport"
                                            ? std::to_string(secondPort)
                                            : host->Read(setting.path)});
    EXPECT_EQ(host->Read(EventStream + "exchangename"), "gw.events");
    client.reset();
    host.reset();
    host.emplace(WithRoutes(stored, device));
    ASSERT_TRUE(host->Start(discoSend));
    ASSERT_TRUE(again.WaitFor("gatewayready", 60));
    // At its start it asked whether the cloud still knows it.
    const std::string details = "/api/registrationdetails?tenantid=ten-e2e&systemid=sys-e2e&gatewayid=" + Guid;
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& request : service.Requests())
            if (request.target() == details)
                return true;
        return false;
    }));

    // Forced unregistration: confirmed, then a new GUID and no project file.
    client.emplace(secondPort);
    client->Send(R"({"command":"unregister","data":{"forceunregister":true}})");
    EXPECT_EQ(client->ReadJson()["type"], "unregisterconfirmed");
    ASSERT_TRUE(WaitUntil([&] { return host->Read("/configuration/device/guid") != Guid; }));
    EXPECT_EQ(host->Read("/configuration/device/guid").size(), 36u);
    EXPECT_EQ(host->Read(CommandStream + "password"), "");
    EXPECT_FALSE(ConfigManager::GetInstance()->IsGatewayRegistered());
    EXPECT_TRUE(again.WaitFor("unregister", 30));
    EXPECT_EQ(host->log.Count("gateway-secret"), 0u);
    client.reset();
}

} // namespace
