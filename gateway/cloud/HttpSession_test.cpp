/*
 * Runs HttpSession against local test servers and checks what its completion receives, what
 * request reached the server and what was logged. A test starts a server whose lambda builds the
 * reply, puts the server's port into a URL and passes that to the fixture's exchange helper, which
 * makes a TLS context and a session, runs the io_context until it has no work left and returns the
 * recorded calls. The trust store setting has to be in place before that, because it is read when
 * the context is made. Data that a reply lambda captures by reference is declared before its
 * server, so that it is destroyed after it.
 */
#include "cloud/HttpSession.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// One call of the completion. While the response is arriving, code is the HTTP status and text a
// body part; for a failed step they are the error value and the error text. The text is copied
// because the session reuses its part string from one call to the next.
struct Call {
    int code;
    std::string text;
    bool done;
};

// The test CA is made once for the program: the openssl steps take a while.
class HttpSessionTest : public ::testing::Test {
protected:
    HttpSessionTest()
        : store({{HttpsCaFilePath, TestCertificates::Shared().CaFile()}})
    {
    }

    // Runs one request to its final call; the calls it made.
    std::vector<Call> Exchange(const std::string& url, const char* body = nullptr, int timeout = 30)
    {
        // The session is built on this context and its completion writes into calls, so both
        // locals have to outlive the run() below, which returns once no handler is pending.
        boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
        EXPECT_TRUE(MakeHttpsClientContext(context));
        std::vector<Call> calls;
        auto session = std::make_shared<HttpSession>(io, context, [&calls](int code, const std::string& text, bool done) {
            calls.push_back({code, text, done});
        });
        session->SetTimeout(timeout);
        UrlParts parts;
        ParseUrl(parts, url);
        EXPECT_TRUE(parts.valid) << url;
        // A null body selects GET, while an empty string is not null and gives a POST with an
        // empty body.
        if (body)
            session->Post(parts, body);
        else
            session->Get(parts);
        // From here on the session lives only through the references its pending steps hold, so
        // each exchange also checks that it keeps itself alive up to the final call.
        session.reset();
        // An io_context that ran out of work stays stopped, and another run() would return at
        // once. Tests that call this helper several times need the restart; steps already queued
        // by Get or Post are kept.
        io.restart();
        io.run();
        return calls;
    }

    // Includes the final call's text, which is the last body part after a success but the error
    // text after a failure, so the result equals the body only for successful requests.
    static std::string Joined(const std::vector<Call>& calls)
    {
        std::string all;
        for (const Call& call : calls)
            all += call.text;
        return all;
    }

    // Exactly one final call, and it is the last.
    static void ExpectOneFinalCall(const std::vector<Call>& calls)
    {
        // The fatal assertion leaves this helper before back() is reached on an empty vector.
        // Writing i + 1 < size() keeps the last call out of the loop without subtracting from an
        // unsigned size.
        ASSERT_FALSE(calls.empty());
        for (std::size_t i = 0; i + 1 < calls.size(); ++i)
            EXPECT_FALSE(calls[i].done) << "call " << i;
        EXPECT_TRUE(calls.back().done);
    }

    LogCapture log;
    SettingsStore store;
    boost::asio::io_context io;
};

TEST_F(HttpSessionTest, AGetCarriesHostAndAgentAndNoLengthAndHandsOverAnyStatus)
{
    HttpsTestServer server(nullptr, "", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(404, "no such file", "Not Found");
    });
    const std::vector<Call> calls = Exchange("http://127.0.0.1:" + std::to_string(server.Port()) + "/file?x=1#frag");
    ExpectOneFinalCall(calls);
    EXPECT_EQ(calls.back().code, 404);
    EXPECT_EQ(Joined(calls), "no such file");
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpsTestServer::Request request = server.Requests()[0];
    EXPECT_EQ(request.method_string(), "GET");
    // The query goes to the server but the fragment does not: "/file?x=1#frag" becomes
    // "/file?x=1".
    EXPECT_EQ(request.target(), "/file?x=1");
    // Beast writes the version as major times ten plus minor, so 11 is HTTP/1.1.
    EXPECT_EQ(request.version(), 11);
    EXPECT_EQ(request[boost::beast::http::field::host], "127.0.0.1");
    // Compared as a literal, so a change in the number alone fails here.
    EXPECT_EQ(request[boost::beast::http::field::user_agent], "Boost.Beast/306");
    EXPECT_EQ(request.count(boost::beast::http::field::content_length), 0u);
    EXPECT_EQ(request.count(boost::beast::http::field::transfer_encoding), 0u);
    // The URL is logged once up to its path; the next check makes sure that the query stayed out
    // of the log.
    EXPECT_EQ(log.Count("HTTP GET: http://127.0.0.1:" + std::to_string(server.Port()) + "/file"), 1u);
    EXPECT_EQ(log.Count("x=1"), 0u);
}

TEST_F(HttpSessionTest, APostCarriesItsLengthEvenWhenEmptyAndItsBodyIsNeverLogged)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "{}");
    });
    const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/api/x";
    ExpectOneFinalCall(Exchange(url, "seven!!"));
    ExpectOneFinalCall(Exchange(url, ""));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method_string(), "POST");
    EXPECT_EQ(requests[0][boost::beast::http::field::content_length], "7");
    EXPECT_EQ(requests[0].body(), "seven!!");
    EXPECT_EQ(requests[0][boost::beast::http::field::host], "localhost");
    EXPECT_EQ(requests[1][boost::beast::http::field::content_length], "0");
    EXPECT_EQ(log.Count("seven!!"), 0u);
}

// An address literal is checked against the certificate's addresses, not
// its names.
TEST_F(HttpSessionTest, AnAddressIsCheckedAgainstTheCertificatesAddresses)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "by address");
    });
    const std::vector<Call> calls = Exchange("https://127.0.0.1:" + std::to_string(server.Port()) + "/x");
    ExpectOneFinalCall(calls);
    EXPECT_EQ(calls.back().code, 200);
    EXPECT_EQ(Joined(calls), "by address");
}

TEST_F(HttpSessionTest, LargeBodiesArriveInPartsThatJoinToTheBody)
{
    for (std::size_t size : {std::size_t(3) << 20, std::size_t(20) << 20}) {
        SCOPED_TRACE(size);
        std::string body(size, '\0');
        // The letters step by 7 modulo 26, and i / 4096 shifts the pattern by one letter every 4
        // KiB. At i = 4096 the letter is 'v' where the unshifted pattern has 'u', so lost or
        // swapped blocks show up in the comparison.
        for (std::size_t i = 0; i < size; ++i)
            body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        HttpsTestServer server(&TestCertificates::Shared(), "server", [&body](const HttpsTestServer::Request&) {
            return HttpsTestServer::Respond(200, body, "OK");
        });
        const std::vector<Call> calls = Exchange("https://localhost:" + std::to_string(server.Port()) + "/big");
        ExpectOneFinalCall(calls);
        EXPECT_GT(calls.size(), 2u);
        EXPECT_EQ(calls.back().code, 200);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of body.
        EXPECT_TRUE(Joined(calls) == body);
    }
}

// The body as it would go out framed by a length, in chunks of uneven sizes
// or by closing the connection.
enum class Framing { Length, Chunked, Close };

std::string Framed(const std::string& body, Framing framing)
{
    std::string out = "HTTP/1.1 200 OK\r\n";
    if (framing == Framing::Length)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    else if (framing == Framing::Close)
        out += "Connection: close\r\n\r\n" + body;
    else {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        std::size_t size = 1;
        // The sizes run 1, 4, 13, 40, 121 and so on up to 29524, then wrap to 18572. The + 1 keeps
        // them between 1 and 70001; a size of 0 would write the chunk that ends the body. The
        // position advances by the old size before the next one is computed, and substr shortens
        // the last chunk to what is left.
        for (std::size_t at = 0; at < body.size(); at += size, size = size * 3 % 70001 + 1) {
            const std::string chunk = body.substr(at, size);
            char length[32];
            std::snprintf(length, sizeof length, "%zx\r\n", chunk.size());
            out += length + chunk + "\r\n";
        }
        out += "0\r\n\r\n";
    }
    return out;
}

// Whatever frames the body and however the sends cut it (across chunk
// headers and TLS records), the parts join to the body, and none grows
// past what one step may gather.
TEST_F(HttpSessionTest, EveryFramingArrivesWholeInBoundedPartsOverBothSchemes)
{
    // Six times the 256 KiB part limit plus 123 bytes, so the body does not end on a part
    // boundary.
    std::string body(1536 * 1024 + 123, '\0');
    // Yields characters from 'A' to 'y', so a CR or LF leaking from a chunk header into the body
    // would be noticed.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('A' + (i * 13 + i / 1000) % 57);
    const struct {
        const char* name;
        Framing framing;
    } framings[] = {{"length", Framing::Length}, {"chunked", Framing::Chunked}, {"close", Framing::Close}};
    for (bool tls : {false, true}) {
        for (const auto& framing : framings) {
            SCOPED_TRACE(std::string(tls ? "https " : "http ") + framing.name);
            const std::string raw = Framed(body, framing.framing);
            HttpsTestServer server(tls ? &TestCertificates::Shared() : nullptr, "server", [&raw](const HttpsTestServer::Request&) {
                HttpsTestServer::Reply reply;
                // The first 100 bytes hold the whole header and the start of the body: with a
                // length the header takes 44 bytes, leaving 56. The rest follows in pieces of 7777
                // bytes, which cut across chunk headers.
                reply.raw = raw.substr(0, 100);
                reply.more = [&raw](const HttpsTestServer::Send& send) {
                    for (std::size_t at = 100; at < raw.size(); at += 7777)
                        if (!send(raw.substr(at, 7777)))
                            return;
                };
                return reply;
            });
            const std::vector<Call> calls =
                Exchange(std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(server.Port()) + "/f");
            ExpectOneFinalCall(calls);
            EXPECT_EQ(calls.back().code, 200);
            EXPECT_TRUE(Joined(calls) == body) << Joined(calls).size() << " bytes of " << body.size();
            // The bound is 512 KiB, about a third of the body, so a session that gathered
            // everything before handing it over would fail.
            for (const Call& call : calls)
                EXPECT_LE(call.text.size(), 2 * HttpSession::BodyPartLimit);
        }
    }
}

// A server that stops in the middle of the body: what came is handed over,
// then the wait for the rest ends in a time-out.
TEST_F(HttpSessionTest, ABodyThatStopsComingTimesOutAfterWhatArrived)
{
    const std::string body(100000, 'b');
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::promise<void> gate;
        const std::shared_future<void> opened = gate.get_future().share();
        HttpsTestServer server(tls ? &TestCertificates::Shared() : nullptr, "server", [&](const HttpsTestServer::Request&) {
            HttpsTestServer::Reply reply = HttpsTestServer::Respond(200, body);
            // Keeps the header, which announces the full body, and the first 30000 body bytes.
            reply.raw.resize(reply.raw.size() - body.size() + 30000);
            // Holds the connection open until the gate is set. If the server closed it instead,
            // the client would see an end of stream and not a time-out.
            reply.more = [opened](const HttpsTestServer::Send&) { opened.wait(); };
            return reply;
        });
        // Opened before the server's end, which waits for its connection.
        struct Opener {
            std::promise<void>& gate;
            ~Opener() { gate.set_value(); }
        } opener{gate};
        // The log is shared by both rounds of the loop, so the check is on the increase and not on
        // the total.
        const std::size_t before = log.Count("read: The socket was closed due to a timeout");
        const std::vector<Call> calls =
            Exchange(std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(server.Port()) + "/f",
                     nullptr, 1);
        ExpectOneFinalCall(calls);
        EXPECT_EQ(calls.back().code, static_cast<int>(boost::beast::error::timeout));
        EXPECT_EQ(log.Count("read: The socket was closed due to a timeout"), before + 1);
        std::string arrived;
        // Leaves out the final call, whose text is the error text and not part of the body.
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            EXPECT_EQ(calls[i].code, 200);
            arrived += calls[i].text;
        }
        EXPECT_EQ(arrived, body.substr(0, 30000));
    }
}

// The time-out is for each wait, not for the whole body: a body slower in
// all than the time-out, whose gaps are each well inside it, arrives whole.
TEST_F(HttpSessionTest, ASlowBodyWithShortGapsIsNotTimedOut)
{
    const std::string body(40000, 's');
    HttpsTestServer server(&TestCertificates::Shared(), "server", [&](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply = HttpsTestServer::Respond(200, body);
        // Cuts the reply down to its header; the body then follows in four pieces, each after 700
        // ms. That makes 2.8 seconds in all against a time-out of 2 seconds, with each gap well
        // below it.
        reply.raw.resize(reply.raw.size() - body.size());
        reply.more = [&body](const HttpsTestServer::Send& send) {
            for (std::size_t at = 0; at < body.size(); at += 10000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                if (!send(body.substr(at, 10000)))
                    return;
            }
        };
        return reply;
    });
    const std::vector<Call> calls = Exchange("https://localhost:" + std::to_string(server.Port()) + "/slow", nullptr, 2);
    ExpectOneFinalCall(calls);
    EXPECT_EQ(calls.back().code, 200);
    EXPECT_EQ(Joined(calls), body);
}

TEST_F(HttpSessionTest, ARedirectIsHandedOverAndNotFollowed)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply;
        // Following the redirect would lead to port 1 and not back to this server, so the status
        // and body checked below could not both come out as they do.
        reply.raw = "HTTP/1.1 302 Found\r\nLocation: https://localhost:1/elsewhere\r\nContent-Length: 5\r\n\r\nmoved";
        return reply;
    });
    const std::vector<Call> calls = Exchange("https://localhost:" + std::to_string(server.Port()) + "/old");
    ExpectOneFinalCall(calls);
    EXPECT_EQ(calls.back().code, 302);
    EXPECT_EQ(Joined(calls), "moved");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpSessionTest, ACloseWithoutNotificationStillEndsInSuccess)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply = HttpsTestServer::Respond(200, "done");
        // The server ends the connection without the TLS close notification, which a TLS stream
        // reports as an error. As the response is already complete, that must neither change the
        // result nor be logged as a failed read.
        reply.closeNotify = false;
        return reply;
    });
    const std::vector<Call> calls = Exchange("https://localhost:" + std::to_string(server.Port()) + "/x");
    ExpectOneFinalCall(calls);
    EXPECT_EQ(calls.back().code, 200);
    EXPECT_EQ(Joined(calls), "done");
    EXPECT_EQ(log.Count("read: "), 0u);
}

TEST_F(HttpSessionTest, EachFailingStepEndsInOneErrorCallLoggedUnderItsName)
{
    // A certificate for another name, and a server whose answer never comes.
    HttpsTestServer otherName(&TestCertificates::Shared(), "other", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "{}");
    });
    HttpsTestServer stalled(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply;
        reply.stall = true;
        return reply;
    });
    HttpsTestServer hugeHeader(nullptr, "", [](const HttpsTestServer::Request&) {
        HttpsTestServer::Reply reply;
        // The 9000 byte field alone exceeds HeaderLimit, which is 8192, so the read fails while
        // still in the header.
        reply.raw = "HTTP/1.1 200 OK\r\nX-Fill: " + std::string(9000, 'x') + "\r\nContent-Length: 0\r\n\r\n";
        return reply;
    });
    // Each URL is paired with the log text its failure must add. The .invalid domain is reserved
    // and does not resolve; the second server's certificate must be refused both by name and by
    // address.
    struct {
        std::string url;
        const char* step;
    } cases[] = {
        {"https://no-such-host.invalid/x", "resolve: "},
        {"https://localhost:" + std::to_string(otherName.Port()) + "/x", "handshake: "},
        {"https://127.0.0.1:" + std::to_string(otherName.Port()) + "/x", "handshake: "},
        {"https://localhost:" + std::to_string(stalled.Port()) + "/x", "read: The socket was closed due to a timeout"},
        {"http://127.0.0.1:" + std::to_string(hugeHeader.Port()) + "/x", "read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Counted anew for each case because the texts overlap: two cases log "handshake: ", and
        // the time-out line also contains "read: ".
        const std::size_t before = log.Count(c.step);
        const std::vector<Call> calls = Exchange(c.url, nullptr, 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].done);
        EXPECT_NE(calls[0].code, 0);
        EXPECT_FALSE(calls[0].text.empty());
        EXPECT_EQ(log.Count(c.step), before + 1);
    }
    // The certificate is refused before anything is written, so no request reached that server.
    EXPECT_TRUE(otherName.Requests().empty());
}

TEST_F(HttpSessionTest, AServerOutsideTheTrustStoreFailsTheHandshake)
{
    HttpsTestServer server(&TestCertificates::Shared(), "server", [](const HttpsTestServer::Request&) {
        return HttpsTestServer::Respond(200, "{}");
    });
    // The system's store does not hold the test CA.
    SettingsStore systemStore({{HttpsCaFilePath, ""}});
    // The context is still made successfully with the replaced setting, as the helper expects; the
    // refusal comes only when the server's chain is verified.
    const std::vector<Call> calls = Exchange("https://localhost:" + std::to_string(server.Port()) + "/x");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(log.Count("handshake: "), 1u);
    EXPECT_TRUE(server.Requests().empty());
}

// Uses no fixture, since no request is made. A configured file that cannot be loaded must give
// false and a log line naming the path, not a silent fall back to the system's store.
TEST(HttpsClientContextTest, AnUnreadableTrustStoreIsReported)
{
    LogCapture log;
    SettingsStore store({{HttpsCaFilePath, "/nonexistent/ca.pem"}});
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    EXPECT_FALSE(MakeHttpsClientContext(context));
    EXPECT_EQ(log.Count("HTTPS trust store could not be loaded from /nonexistent/ca.pem"), 1u);
}

} // namespace
