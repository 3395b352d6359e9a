#include "handlers/Registration.h"

#include "cloud/CloudConnectionMgr.h"
#include "cloud/HttpSession.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "cloud/testsupport/RecordingTransport.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/RecordingConnection.h"

#include "messages/JsonFormat.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";
const std::string ProviderPath = "/gateway/connectioninfo/gatewaycommandstream/providername";

std::string RabbitAnswer(const std::string& gatewayId)
{
    return R"({"gatewayid":")" + gatewayId + R"(","systemid":"sys-9","tenantid":"ten-9",)"
           R"("gatewaydataverificationpubliccertificate":{"algorithm":"RS256","publickey":"PEM-KEY"},)"
           R"("gatewaycommandstream":{"providername":"rabbitmq","connectiondetails":{"hostname":"mq.example",)"
           R"("username":"cmd-user","password":"cmd-secret-pw","virtualhostname":"vh","queuename":"gw.q"}},)"
           R"("gatewayeventstream":{"providername":"rabbitmq","connectiondetails":{"hostname":"mq2.example",)"
           R"("username":"ev-user","password":"ev-secret-pw","virtualhostname":"vh2","exchangename":"gw.x",)"
           R"("exchangetype":"topic","eventroutingkey":"gw.key"}}})";
}

// The registration service's stand-in answers from a queue of replies (the
// last one repeats); replies are what the handler sent, with the broadcast
// flag.
class RegistrationTest : public ::testing::Test {
protected:
    struct Sent {
        Json::Value reply;
        bool broadcast;
    };

    RegistrationTest()
        : server(&TestCertificates::Shared(), "server", [this](const HttpsTestServer::Request&) { return NextReply(); })
    {
        SetGatewayIoContext(&io);
    }

    ~RegistrationTest() override
    {
        // A stopped context runs the shutdown at once, on this thread.
        io.stop();
        CloudConnectionMgr::GetInstance()->Shutdown();
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
        SetGatewayIoContext(nullptr);
    }

    std::vector<SettingsStore::Setting> Settings(const std::string& host)
    {
        return {
            {"/configuration/device/guid", "gw-guid-1"},
            {"/configuration/device/version", "4.2.0"},
            {"/gateway/registration/host", host},
            {"/gateway/datapath", folder.Path().string()},
            {HttpsCaFilePath, TestCertificates::Shared().CaFile()},
            {ProviderPath, ""},
            {"/gateway/connectioninfo/systemid", ""},
            {"/gateway/connectioninfo/tenantid", ""},
            {"/gateway/crypto/publickey", ""},
            {"/gateway/crypto/algorithm", ""},
            {CommandStream + "hostname", ""},
            {CommandStream + "username", ""},
            {CommandStream + "password", ""},
            {CommandStream + "virtualhostname", ""},
            {CommandStream + "queuename", ""},
            {EventStream + "hostname", ""},
            {EventStream + "username", ""},
            {EventStream + "password", ""},
            {EventStream + "virtualhostname", ""},
            {EventStream + "exchangename", ""},
            {EventStream + "exchangetype", ""},
            {EventStream + "eventroutingkey", ""},
        };
    }

    std::string Host() const { return "https://localhost:" + std::to_string(server.Port()); }

    void Use(std::vector<SettingsStore::Setting> settings)
    {
        store.reset();
        store = std::make_unique<SettingsStore>(settings);
        // Binding a store without a provider leaves the flag of the one
        // before.
        ConfigManager::GetInstance()->SetGatewayRegistered(!store->Read(ProviderPath).empty());
    }

    void Answer(std::vector<HttpsTestServer::Reply> replies)
    {
        std::lock_guard<std::mutex> guard(lock);
        queued.assign(replies.begin(), replies.end());
    }

    HttpsTestServer::Reply NextReply()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (queued.empty())
            return HttpsTestServer::Respond(500, "{}");
        HttpsTestServer::Reply reply = queued.front();
        if (queued.size() > 1)
            queued.pop_front();
        return reply;
    }

    void Request(const std::string& text)
    {
        const Json::Value request = CommandClient::Parse(text);
        const std::string id = "req-" + std::to_string(++requests);
        boost::asio::post(GetGatewayStrand(), [this, request, id] {
            handler->ProcessRequest(id, Json::Value(request), connection, [this](Reply reply, bool broadcast) {
                sent.push_back({std::move(reply.Tree()), broadcast});
                return true;
            });
        });
        Settle();
    }

    void Settle()
    {
        io.restart();
        io.poll();
    }

    // Turns the context until `done` or ten seconds.
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<Json::Value> Events() const
    {
        std::vector<Json::Value> events;
        for (const Sent& s : sent)
            if (s.broadcast)
                events.push_back(s.reply);
        return events;
    }

    bool EventWithStatus(int status) const
    {
        for (const Json::Value& event : Events())
            if (event["status"].asInt() == status)
                return true;
        return false;
    }

    LogCapture log;
    TempFolder folder;
    boost::asio::io_context io;
    RecordingTransports transports;
    std::mutex lock;
    std::deque<HttpsTestServer::Reply> queued;
    HttpsTestServer server;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<Registration> handler = Registration::Create();
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
    std::vector<Sent> sent;
    int requests = 0;
};

TEST_F(RegistrationTest, StartBroadcastsTheCodeThenStoresARabbitAnswerAndStartsTheLink)
{
    Use(Settings(Host()));
    Answer({HttpsTestServer::Respond(200, RabbitAnswer("gw-guid-1"))});
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_EQ(Events().size(), 1u);
    const Json::Value started = Events()[0];
    EXPECT_EQ(started["command"], "register");
    EXPECT_EQ(started["status"], 0);
    EXPECT_EQ(started["data"]["status"], "started");
    EXPECT_EQ(started["data"]["gatewayid"], "gw-guid-1");
    const std::string code = started["data"]["code"].asString();
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code.find_first_not_of(Registration::Alphabet), std::string::npos);

    ASSERT_TRUE(RunUntil([&] { return Events().size() == 2; }));
    const auto posted = server.Requests();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method_string(), "POST");
    EXPECT_EQ(posted[0].target(), "/api/registerGateway");
    EXPECT_EQ(posted[0][boost::beast::http::field::content_type], "application/json");
    EXPECT_EQ(posted[0].body(), R"({"GatewayRegistrationCode":")" + code + R"(","gatewayid":"gw-guid-1","version":"4.2.0"})");

    const Json::Value done = Events()[1];
    EXPECT_EQ(done["status"], 0);
    EXPECT_EQ(done["data"]["status"], "success");
    EXPECT_EQ(done["data"]["systemid"], "sys-9");
    EXPECT_EQ(done["data"]["tenantid"], "ten-9");
    EXPECT_EQ(handler->State(), Registration::Registered);
    EXPECT_TRUE(ConfigManager::GetInstance()->IsGatewayRegistered());
    EXPECT_EQ(store->Read(ProviderPath), "rabbitmq");
    EXPECT_EQ(store->Read(CommandStream + "queuename"), "gw.q");
    EXPECT_EQ(store->Read(CommandStream + "password"), "cmd-secret-pw");
    EXPECT_EQ(store->Read(EventStream + "hostname"), "mq2.example");
    EXPECT_EQ(store->Read(EventStream + "exchangename"), "gw.x");
    EXPECT_EQ(store->Read(EventStream + "eventroutingkey"), "gw.key");
    EXPECT_EQ(store->Read("/gateway/crypto/publickey"), "PEM-KEY");
    EXPECT_EQ(store->Read("/gateway/connectioninfo/systemid"), "sys-9");
    EXPECT_TRUE(transports.Last() != nullptr);
    EXPECT_EQ(log.Count("Initializing Cloud connection manager status:1"), 1u);
    // Neither the code nor the answer's credentials reach the log.
    EXPECT_EQ(log.Count("secret-pw"), 0u);
    EXPECT_EQ(log.Count("PEM-KEY"), 0u);
    EXPECT_EQ(log.Count("\"GatewayRegistrationCode\""), 0u);
}

TEST_F(RegistrationTest, ASecondStartWhileOneIsOutIsRefusedAndStatusShowsTheCode)
{
    Use(Settings(Host()));
    HttpsTestServer::Reply stall;
    stall.stall = true;
    Answer({stall});
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_TRUE(RunUntil([&] { return server.Requests().size() == 1; }));
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_FALSE(sent.empty());
    EXPECT_FALSE(sent.back().broadcast);
    EXPECT_EQ(sent.back().reply["status"], 3);
    EXPECT_EQ(sent.back().reply["message"], "Another instance of Registration Process in Progress");
    Request(R"({"command":"register","data":{"flag":"status"}})");
    EXPECT_EQ(sent.back().reply["data"]["status"], "started");
    EXPECT_EQ(sent.back().reply["data"]["code"], handler->Code());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(RegistrationTest, AnExpiredCodeIsReplacedUntilTheSixthAnswerGivesUp)
{
    Use(Settings(Host()));
    Answer({HttpsTestServer::Respond(400, R"({"error":"GatewayRegistrationCodeExpired"})")});
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_TRUE(RunUntil([&] { return EventWithStatus(41); }));
    const auto posted = server.Requests();
    EXPECT_EQ(posted.size(), 6u);
    std::vector<std::string> codes;
    for (const auto& request : posted)
        codes.push_back(CommandClient::Parse(request.body())["GatewayRegistrationCode"].asString());
    // Each post after the first carries the code of the event before it.
    const auto events = Events();
    ASSERT_EQ(events.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(events[i]["data"]["code"].asString(), codes[i]);
    EXPECT_EQ(events.back()["data"]["errorType"], "Retry attempts finished");
    EXPECT_EQ(events.back()["data"]["status"], "fail");
    EXPECT_EQ(log.Count("Registration: max retry attempts 6 reached, giving up"), 1u);
    EXPECT_EQ(handler->State(), Registration::NotRegistered);
}

TEST_F(RegistrationTest, AnAnswerFor504RestartsAndOneForAnotherGatewayStoresNothing)
{
    Use(Settings(Host()));
    Answer({HttpsTestServer::Respond(504, "gateway timeout"), HttpsTestServer::Respond(200, RabbitAnswer("gw-other"))});
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_TRUE(RunUntil([&] { return EventWithStatus(40); }));
    EXPECT_EQ(server.Requests().size(), 2u);
    const Json::Value failed = Events().back();
    EXPECT_EQ(failed["data"]["errorType"], "Unable to save response data");
    EXPECT_EQ(failed["data"]["status"], "fail");
    // The refused answer's credentials are not handed to the clients.
    EXPECT_FALSE(failed["data"].isMember("gatewaycommandstream"));
    EXPECT_EQ(store->Read(ProviderPath), "");
    EXPECT_EQ(log.Count("Registration: one of SYSTEM_ID/TENANT_ID/FWVALIDATE_PUB_KEY_ID is not string"), 1u);
    EXPECT_EQ(handler->State(), Registration::NotRegistered);
}

TEST_F(RegistrationTest, AServerWithAnotherNamesCertificateFailsWithTheSessionError)
{
    HttpsTestServer other(&TestCertificates::Shared(), "other", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "{}");
    });
    Use(Settings("https://localhost:" + std::to_string(other.Port())));
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_TRUE(RunUntil([&] { return Events().size() == 2; }));
    const Json::Value failed = Events().back();
    EXPECT_NE(failed["status"].asInt(), 0);
    EXPECT_EQ(failed["data"]["status"], "fail");
    EXPECT_NE(failed["data"]["errorType"].asString().find("certificate verify failed"), std::string::npos);
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(handler->State(), Registration::NotRegistered);
}

TEST_F(RegistrationTest, AnAnswerOverTheSizeBoundFailsTheRequestAndNothingOfItIsKept)
{
    constexpr std::size_t Bound = 4096;
    const std::string marker = "answer-body-beyond-the-bound";
    // A body with no length, in parts: the bound is met while it streams.
    const auto streamed = [&marker](int status) {
        HttpsTestServer::Reply reply{"HTTP/1.1 " + std::to_string(status) +
                                     " X\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"};
        reply.more = [&marker](const HttpsTestServer::Send& send) {
            std::string part = "{\"errorType\":\"" + marker;
            part.resize(1024, 'x');
            for (int i = 0; i < 64 && send(part); ++i)
                part.assign(1024, 'y');
        };
        return reply;
    };
    std::string padded = RabbitAnswer("gw-guid-1");
    padded.resize(Bound, ' ');
    std::string over = RabbitAnswer("gw-guid-1");
    over.resize(Bound + 1, ' ');
    struct Case {
        const char* name;
        HttpsTestServer::Reply reply;
        bool registered;
    };
    const Case cases[] = {
        {"an answer of the bound's length is taken", HttpsTestServer::Respond(200, padded), true},
        {"one byte more, announced by its length", HttpsTestServer::Respond(200, over), false},
        {"an error body that streams on", streamed(500), false},
        {"an answer that streams on", streamed(200), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        log.Clear();
        std::vector<SettingsStore::Setting> settings = Settings(Host());
        settings.push_back({Registration::MaxResponseSizePath, std::to_string(Bound)});
        Use(settings);
        handler = Registration::Create();
        Answer({c.reply});
        Request(R"({"command":"register","data":{"flag":"start"}})");
        ASSERT_TRUE(RunUntil([&] { return Events().size() == 2; }));
        const Json::Value done = Events()[1];
        if (c.registered) {
            EXPECT_EQ(done["status"], 0);
            EXPECT_EQ(done["data"]["status"], "success");
            EXPECT_EQ(handler->State(), Registration::Registered);
            EXPECT_EQ(log.Count(Registration::MaxResponseSizePath), 0u);
            CloudConnectionMgr::GetInstance()->Shutdown();
            ConfigManager::GetInstance()->SetGatewayRegistered(false);
            continue;
        }
        // The failure of a request that could not complete: the session's
        // error, and none of the body.
        EXPECT_NE(done["status"].asInt(), 0);
        EXPECT_EQ(done["data"]["status"], "fail");
        EXPECT_EQ(done["data"]["errorType"], "body limit exceeded");
        EXPECT_EQ(Quintrel::JsonFormat::Write(done).find(marker), std::string::npos) << Quintrel::JsonFormat::Write(done).substr(0, 300);
        EXPECT_EQ(Quintrel::JsonFormat::Write(done).find("cmd-secret-pw"), std::string::npos);
        EXPECT_EQ(handler->State(), Registration::NotRegistered);
        EXPECT_EQ(store->Read(ProviderPath), "");
        EXPECT_EQ(log.Count("Registration: the answer is longer than " + Registration::MaxResponseSizePath + " (4096 bytes)"),
                  1u);
    }
}

TEST_F(RegistrationTest, ARequestThatCannotBeSentIsAnsweredAndTheStateGoesBack)
{
    struct {
        std::string host;
        const char* error;
    } cases[] = {
        {"", "Registration host not found."},
        {"https://localhost:99999", "Registration parse failed"},
        {"http://localhost:" + std::to_string(server.Port()), "Registration host is not https"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Use(Settings(c.host));
        sent.clear();
        Request(R"({"command":"register","data":{"flag":"start"}})");
        const auto events = Events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1]["status"], 41);
        EXPECT_EQ(events[1]["data"]["errorType"], c.error);
        EXPECT_EQ(handler->State(), Registration::NotRegistered);
        EXPECT_EQ(handler->QueuedCount(), 0u);
        EXPECT_EQ(log.Count(c.error), 1u);
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RegistrationTest, CancelPostsTheCodeAndItsAnswerEndsTheRegistration)
{
    Use(Settings(Host()));
    Request(R"({"command":"register","data":{"flag":"cancel"}})");
    EXPECT_EQ(sent.back().reply["status"], 2);
    EXPECT_EQ(sent.back().reply["message"], "Cannot find registration request");

    HttpsTestServer::Reply stall;
    stall.stall = true;
    Answer({stall, HttpsTestServer::Respond(200, "{}")});
    Request(R"({"command":"register","data":{"flag":"start"}})");
    ASSERT_TRUE(RunUntil([&] { return server.Requests().size() == 1; }));
    const std::string code = handler->Code();
    Request(R"({"command":"register","data":{"flag":"cancel"}})");
    EXPECT_EQ(handler->State(), Registration::Cancelling);
    ASSERT_TRUE(RunUntil([&] { return Events().size() == 2; }));
    const auto posted = server.Requests();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].target(), "/api/cancelregistration");
    EXPECT_EQ(CommandClient::Parse(posted[1].body())["GatewayRegistrationCode"], code);
    EXPECT_EQ(Events()[1]["data"]["status"], "cancelled");
    EXPECT_EQ(handler->State(), Registration::NotRegistered);
    EXPECT_EQ(handler->QueuedCount(), 0u);
}

TEST_F(RegistrationTest, AtStartUpARegisteredGatewayThatTheCloudForgotIsUnregistered)
{
    auto settings = Settings(Host());
    for (auto& setting : settings) {
        if (setting.path == ProviderPath)
            setting.value = "rabbitmq";
        if (setting.path == "/gateway/connectioninfo/tenantid")
            setting.value = "ten&systemid=x";
        if (setting.path == "/gateway/connectioninfo/systemid")
            setting.value = "sys 1";
    }
    Use(settings);
    ASSERT_TRUE(ConfigManager::GetInstance()->IsGatewayRegistered());
    Answer({HttpsTestServer::Respond(200, R"({"status":"UnRegistered"})")});
    handler->RequestRegistrationDetails();
    EXPECT_EQ(handler->State(), Registration::Registered);
    ASSERT_TRUE(RunUntil([&] { return log.Count("old gateway ID has been unregistered") == 1; }));
    const auto asked = server.Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method_string(), "GET");
    EXPECT_EQ(asked[0].target(), "/api/registrationdetails?tenantid=ten%26systemid%3Dx&systemid=sys%201&gatewayid=gw-guid-1");
    EXPECT_FALSE(ConfigManager::GetInstance()->IsGatewayRegistered());
    EXPECT_EQ(store->Read(ProviderPath), "");
    EXPECT_EQ(store->Read("/gateway/connectioninfo/tenantid"), "");
    EXPECT_TRUE(sent.empty());
}

TEST_F(RegistrationTest, ForcedUnregisterConfirmsThenWritesANewGuidAndClearsTheProject)
{
    auto settings = Settings(Host());
    for (auto& setting : settings)
        if (setting.path == ProviderPath)
            setting.value = "rabbitmq";
    Use(settings);
    Request(R"({"command":"unregister","data":{"forceunregister":true}})");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().reply["type"], "unregisterconfirmed");
    EXPECT_FALSE(sent.back().broadcast);
    Settle();
    const std::string guid = store->Read("/configuration/device/guid");
    EXPECT_NE(guid, "gw-guid-1");
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(store->Read(ProviderPath), "");
    EXPECT_FALSE(ConfigManager::GetInstance()->IsGatewayRegistered());
    EXPECT_EQ(log.Count("Un Register message sent successfully"), 1u);
    EXPECT_EQ(log.Count("clearproject: removing file: "), 1u);
}

TEST(RegistrationCodeTest, EveryCharacterOfTheAlphabetIsDrawnAndNoOther)
{
    std::string all;
    for (int i = 0; i < 5000; ++i) {
        const std::string code = Registration::GenerateRegistrationCode();
        ASSERT_EQ(code.size(), 4u);
        all += code;
    }
    EXPECT_EQ(all.find_first_not_of(Registration::Alphabet), std::string::npos);
    for (char c : Registration::Alphabet)
        EXPECT_NE(all.find(c), std::string::npos) << c;
}

} // namespace
