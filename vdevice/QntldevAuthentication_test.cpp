// The trust of a connection, tried from outside against a real qntldev on
// loopback: proofs replayed and guessed, "starttls" twice, and qntldev as
// a controller facing a peer that answers what it never asked.

#include "vdevice/testsupport/QntldevProcess.h"
#include "transport/testsupport/FreePort.h"
#include "transport/testsupport/TestPki.h"

#include "messages/AuthenticationCode.h"
#include "testsupport/BuildPath.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Quintrel::AuthenticationCode;
using Clock = std::chrono::steady_clock;

constexpr const char* kCode = "4711-secret";
constexpr const char* kRefused = R"(@authenticate {"error":"Authentication Failed"})";

using Quintrel::Testing::FreePort;

std::string Conf(uint16_t port, const std::string& name, const std::string& extra = {})
{
    return "listener = 127.0.0.1:" + std::to_string(port) +
           "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n"
           "meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt\nmeterstimeout = 100\n"
           "storage-root-path = storage\ndevice-name = " +
           name + "\nverification-code = " + kCode + "\n" + extra;
}

// The example device's GUID, as proofs are bound to it.
constexpr const char* kDeviceGuid = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b";
constexpr const char* kExporterLabel = "EXPORTER-quintrel-authenticate";

// A proof for the example device; sessionKey: that of the TLS session the
// proof goes on, empty on a plain connection.
std::string Proof(const std::string& code, char nonceByte, const std::string& sessionKey = {})
{
    return AuthenticationCode::BuildWithNonce(
        code, AuthenticationCode::BoundNonce(kDeviceGuid, sessionKey,
                                             std::string(AuthenticationCode::BoundRandomSize, nonceByte)));
}

std::string SessionKey(SSL* ssl)
{
    unsigned char key[32];
    if (SSL_export_keying_material(ssl, key, sizeof key, kExporterLabel, std::strlen(kExporterLabel), nullptr, 0, 0) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(key), sizeof key);
}

std::string AuthenticateLine(const std::string& proof)
{
    return "authenticate {\"code\":\"" + proof + "\"}";
}

// A peer on loopback that sees the bytes as they come: lines, a close, or
// a TLS record where a line should be.
class Peer {
public:
    // from: the local address, so that peers on one host count apart.
    bool Connect(uint16_t port, const char* from = nullptr)
    {
        boost::system::error_code ec;
        if (from) {
            _socket.open(boost::asio::ip::tcp::v4(), ec);
            if (!ec)
                _socket.bind({boost::asio::ip::make_address(from), 0}, ec);
            if (ec)
                return false;
        }
        _socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        return !ec;
    }
    void Send(const std::string& text)
    {
        boost::system::error_code ec;
        boost::asio::write(_socket, boost::asio::buffer(text), ec);
    }
    void SendLine(const std::string& line) { Send(line + "\n"); }

    // The next line without its "\n"; nothing on time-out or close.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        const auto end = Clock::now() + wait;
        while (true) {
            if (auto line = TakeLine(_buffer))
                return line;
            if (!Fill(end))
                return std::nullopt;
        }
    }
    // Reads until the peer closes or the wait ends; true on close.
    bool WaitClosed(std::chrono::milliseconds wait = std::chrono::seconds(20))
    {
        const auto end = Clock::now() + wait;
        while (Fill(end)) {
        }
        return _closed;
    }
    bool Closed() const { return _closed; }
    // Everything received so far that is not a line yet.
    const std::string& Pending() const { return _buffer; }
private:
    bool Fill(Clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (_closed || left <= 0)
            return false;
        pollfd p{_socket.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char chunk[65536];
        boost::system::error_code ec;
        const std::size_t n = _socket.read_some(boost::asio::buffer(chunk), ec);
        if (ec) {
            _closed = true;
            return false;
        }
        _buffer.append(chunk, n);
        return true;
    }

    boost::asio::io_context _io;
    boost::asio::ip::tcp::socket _socket{_io};
    bool _closed = false;
    std::string _buffer;
};

// A started qntldev device holding the verification code.
struct Device {
    explicit Device(const std::string& tag, const std::string& extra = {}) : process(tag), port(FreePort())
    {
        process.CopyExample(QNTLDEV_EXAMPLE_DIR);
        process.WriteFile("qntldev.conf", Conf(port, "Dev" + tag, extra));
    }
    bool Start() { return process.Start(120) && process.WaitFor("QND004I Networking started"); }
    ~Device()
    {
        if (std::getenv("QNTLDEV_SHOW_OUTPUT"))
            std::cout << process.Output() << std::endl;
    }
    QntldevProcess process;
    uint16_t port;
};

// A proof seen once (on the wire, or by a stranger that posed as a device)
// opens no second connection.
TEST(QntldevAuthentication, ReplayedProofIsRefusedOnANewConnection)
{
    Device dev("replay");
    ASSERT_TRUE(dev.Start()) << dev.process.Output();
    const std::string proof = Proof(kCode, 'c');

    Peer first;
    ASSERT_TRUE(first.Connect(dev.port));
    first.SendLine(R"(get {"path":"/Audio/Main/Gain"})");
    EXPECT_EQ(first.ReadLine(), R"(@get {"error":"Not authenticated"})");
    first.SendLine(AuthenticateLine(proof));
    EXPECT_EQ(first.ReadLine(), "@authenticate {}");
    first.SendLine(R"(get {"path":"/Audio/Main/Gain"})");
    EXPECT_EQ(first.ReadLine(), R"(@get {"path":"/Audio/Main/Gain","value":0})");

    Peer second;
    ASSERT_TRUE(second.Connect(dev.port));
    second.SendLine(AuthenticateLine(proof));
    EXPECT_EQ(second.ReadLine(), kRefused);
    second.SendLine(R"(get {"path":"/Audio/Main/Gain"})");
    EXPECT_EQ(second.ReadLine(), R"(@get {"error":"Not authenticated"})");
    // A fresh proof of the same code is taken there.
    second.SendLine(AuthenticateLine(Proof(kCode, 'd')));
    EXPECT_EQ(second.ReadLine(), "@authenticate {}");
    second.SendLine(R"(get {"path":"/Audio/Main/Gain"})");
    EXPECT_EQ(second.ReadLine(), R"(@get {"path":"/Audio/Main/Gain","value":0})");
    EXPECT_TRUE(dev.process.WaitFor("QN2081W Authentication proof replayed from (127.0.0.1:")) << dev.process.Output();
    EXPECT_EQ(dev.process.Wait(), 0);
}

// Guessing: thousands of wrong proofs in one burst get a few answers, then
// the connection is closed; the device serves other connections meanwhile.
TEST(QntldevAuthentication, WrongProofsGetFewAnswersAndTheConnectionCloses)
{
    Device dev("guess");
    ASSERT_TRUE(dev.Start()) << dev.process.Output();
    constexpr int kProofs = 5000;
    std::string burst;
    for (int i = 0; i < kProofs; ++i)
        burst += AuthenticateLine(Proof("guess" + std::to_string(i), static_cast<char>('a' + i % 26))) + "\n";

    Peer guesser;
    ASSERT_TRUE(guesser.Connect(dev.port));
    const auto start = Clock::now();
    guesser.Send(burst);
    int answers = 0;
    while (auto line = guesser.ReadLine(std::chrono::seconds(20))) {
        EXPECT_EQ(*line, kRefused);
        ++answers;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_TRUE(guesser.Closed()) << answers << " answers, connection still open";
    // At most the first three failures are answered at once; later answers
    // wait and go with the close (which may also take answers not yet on
    // the wire, and a reset may drop some the peer had not read).
    EXPECT_LE(answers, 3);
    EXPECT_TRUE(dev.process.WaitFor("QN2082W 8 failed authentication proofs from (127.0.0.1:")) << dev.process.Output();
    // The figure for the record, not a check: the time to the close.
    std::cout << "[ figure ] " << kProofs << " wrong proofs: " << answers << " answers, closed after " << took.count()
              << " ms" << std::endl;

    // A controller that knows the code, on another address, is not held up
    // by the guesser (the guesser's own address now waits out its failures).
    Peer honest;
    ASSERT_TRUE(honest.Connect(dev.port, "127.0.0.2"));
    honest.SendLine(AuthenticateLine(Proof(kCode, 'h')));
    EXPECT_EQ(honest.ReadLine(), "@authenticate {}");

    // One request at a time, as a guesser that waits for each answer: the
    // fourth answer comes only after a wait, and the eighth try closes.
    Peer patient;
    ASSERT_TRUE(patient.Connect(dev.port));
    int patientAnswers = 0;
    for (int i = 0; i < 8; ++i) {
        patient.SendLine(AuthenticateLine(Proof("try" + std::to_string(i), 'p')));
        if (auto line = patient.ReadLine(std::chrono::seconds(20))) {
            EXPECT_EQ(*line, kRefused) << i;
            ++patientAnswers;
        }
    }
    EXPECT_EQ(patientAnswers, 7);
    EXPECT_TRUE(patient.WaitClosed());
    EXPECT_EQ(dev.process.Wait(), 0);
}

// Guessing from many addresses, each taking its free failures and then
// proving the code to start its count afresh, a new connection for every
// try: past the device-wide budget of failed proofs the checks wait their
// turn; every proof is still answered, and a controller whose address never
// failed, coming while proofs wait, is let in.
TEST(QntldevAuthentication, ProofsFromManyAddressesPastTheBudgetWaitAndAreAllAnswered)
{
    constexpr int kAddresses = 40;
    constexpr int kWrong = 5;
    // A budget that 40 guessers pass even on a loaded machine, where each
    // connection and proof of theirs may take a tenth of a second.
    Device dev("budget", "auth-failed-proofs-per-second = 10\n");
    ASSERT_TRUE(dev.Start()) << dev.process.Output();
    // One try on a connection of its own, from the address: the answer.
    const auto attempt = [&](const std::string& from, const std::string& proof) -> std::optional<std::string> {
        Peer peer;
        if (!peer.Connect(dev.port, from.c_str()))
            return std::nullopt;
        peer.SendLine(AuthenticateLine(proof));
        return peer.ReadLine(std::chrono::seconds(60));
    };
    std::vector<int> refused(kAddresses, 0);
    std::vector<int> accepted(kAddresses, 0);
    std::vector<std::thread> guessers;
    const auto start = Clock::now();
    for (int a = 0; a < kAddresses; ++a)
        guessers.emplace_back([&, a] {
            const std::string from = "127.0.4." + std::to_string(a + 1);
            for (int i = 0; i < kWrong; ++i)
                refused[a] += attempt(from, Proof("guess" + std::to_string(a * kWrong + i), 'g')) == kRefused;
            accepted[a] += attempt(from, Proof(kCode, static_cast<char>(a + 1))) == "@authenticate {}";
        });
    // Not an ASSERT: the guessers must be joined whatever happens.
    EXPECT_TRUE(dev.process.WaitFor("QN2088W Failed authentication proofs past 10 a second across all peers", 60))
        << dev.process.Output();
    const auto honestStart = Clock::now();
    const auto honest = attempt("127.0.0.1", Proof(kCode, 'h'));
    const auto honestWait = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - honestStart);
    for (auto& t : guessers)
        t.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(honest, "@authenticate {}");
    for (int a = 0; a < kAddresses; ++a) {
        EXPECT_EQ(refused[a], kWrong) << "address " << a + 1;
        EXPECT_EQ(accepted[a], 1) << "address " << a + 1;
    }
    // The figures for the record, not checks.
    std::cout << "[ figure ] " << kAddresses * kWrong << " wrong proofs from " << kAddresses
              << " addresses at a budget of 10 a second: all answered after " << took.count()
              << " ms; the honest controller in " << honestWait.count() << " ms" << std::endl;
    EXPECT_EQ(dev.process.Wait(), 0);
}

// "starttls" on a connection that already runs TLS is answered with an
// error, and the connection goes on serving.
TEST(QntldevAuthentication, SecondStartTlsIsRefusedAndTheConnectionKeepsWorking)
{
    Device dev("tls2");
    ASSERT_TRUE(dev.Start()) << dev.process.Output();
    namespace ssl = boost::asio::ssl;
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    ssl::context context(ssl::context::tls_client);
    ssl::stream<tcp::socket> stream(io, context);
    stream.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), dev.port});
    boost::asio::streambuf buffer;
    auto readLine = [&](auto& s) {
        boost::asio::read_until(s, buffer, '\n');
        std::istream in(&buffer);
        std::string line;
        std::getline(in, line);
        return line;
    };
    boost::asio::write(stream.next_layer(), boost::asio::buffer(std::string("starttls {}\n")));
    ASSERT_EQ(readLine(stream.next_layer()), "@starttls {}");
    stream.handshake(ssl::stream_base::client);

    boost::asio::write(stream, boost::asio::buffer(std::string("starttls {}\n")));
    EXPECT_EQ(readLine(stream), R"(@starttls {"error":"TLS already started"})");
    boost::asio::write(stream,
                       boost::asio::buffer(AuthenticateLine(Proof(kCode, 't', SessionKey(stream.native_handle()))) + "\n"));
    EXPECT_EQ(readLine(stream), "@authenticate {}");
    boost::asio::write(stream, boost::asio::buffer(std::string(R"(get {"path":"/Audio/Main/Gain"})") + "\n"));
    EXPECT_EQ(readLine(stream), R"(@get {"path":"/Audio/Main/Gain","value":0})");
    EXPECT_EQ(dev.process.Wait(), 0);
}

constexpr const char* kStrangerDisco = R"(@disco {"guid":"{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}","name":"Stranger",)"
                                       R"("ip":"127.0.0.1","port":1,"mode":"device"})";

// The stranger answers the controller's requests as a device would, so that
// the controller's lock-step never stalls on it.
void AnswerAsDevice(Peer& peer, const std::string& line)
{
    if (line.empty() || line[0] == '@')
        return;
    const std::string word = line.substr(0, line.find_first_of(" {["));
    peer.SendLine(word == "disco" ? std::string(kStrangerDisco) : "@" + word + " {}");
}

// The stranger connects to the controller and tells it, unasked, that it
// is a device; the controller takes it into its device list.
bool PoseAsDevice(Device& ctl, Peer& stranger)
{
    if (!stranger.Connect(ctl.port))
        return false;
    stranger.SendLine(kStrangerDisco);
    return ctl.process.WaitFor("Stranger");
}

// qntldev as a controller, and a stranger that connects to it, poses as a
// device with a "@disco" reply nobody asked for and then sends an unasked
// "@starttls": the controller must neither start TLS towards it nor hand
// it a proof of the verification code.
TEST(QntldevAuthentication, ControllerIgnoresUnaskedStartTlsReply)
{
    Device ctl("ctl", "disco-send = true\nkeepalive-disco-interval = 1000\n");
    ASSERT_TRUE(ctl.Start()) << ctl.process.Output();
    Peer stranger;
    ASSERT_TRUE(PoseAsDevice(ctl, stranger)) << ctl.process.Output();
    stranger.SendLine("@starttls {}");
    // A request after it: answered in plain when the connection stayed so.
    stranger.SendLine("disco {}");
    bool answered = false;
    int requests = 0;
    // Watched for three seconds at least, and on until the answer and two
    // keep-alive requests have come: a loaded controller may be late with
    // its once-a-second keep-alive, and a fixed window then counted too few.
    const auto watched = Clock::now() + std::chrono::seconds(3);
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < limit && (Clock::now() < watched || !answered || requests < 2)) {
        auto line = stranger.ReadLine(std::chrono::milliseconds(200));
        if (!line) {
            // A TLS record (a ClientHello) instead of a line.
            ASSERT_TRUE(stranger.Pending().empty() || stranger.Pending()[0] != '\x16')
                << "the controller started TLS";
            ASSERT_FALSE(stranger.Closed());
            continue;
        }
        ASSERT_FALSE(line->empty());
        ASSERT_NE(line->front(), '\x16') << "the controller started TLS";
        EXPECT_EQ(line->rfind("authenticate", 0), std::string::npos) << "a proof was handed out: " << *line;
        if (line->rfind("@disco {", 0) == 0)
            answered = true;
        else if (line->front() != '@')
            ++requests;
        AnswerAsDevice(stranger, *line);
    }
    EXPECT_TRUE(answered) << ctl.process.Output();
    // The keep-alive still reaches the stranger, in plain and without proofs.
    EXPECT_GE(requests, 2) << ctl.process.Output();
    EXPECT_EQ(ctl.process.Wait(), 0);
}

// Lines given after "starttls" were meant for the encrypted connection: when
// the device refuses TLS they fail, and never leave in plain.
TEST(QntldevAuthentication, ControllerLinesHeldForTlsFailWhenTheDeviceRefuses)
{
    Device ctl("held", "disco-send = true\nkeepalive-disco-interval = 1000\n");
    ASSERT_TRUE(ctl.Start()) << ctl.process.Output();
    Peer stranger;
    ASSERT_TRUE(PoseAsDevice(ctl, stranger)) << ctl.process.Output();

    ctl.process.Send("starttls Stranger");
    std::optional<std::string> line = stranger.ReadLine();
    for (; line && line->rfind("starttls", 0) != 0; line = stranger.ReadLine())
        AnswerAsDevice(stranger, *line);
    ASSERT_TRUE(line) << ctl.process.Output();
    ctl.process.Send("get Stranger /Audio/Main/Gain number");
    // The console runs its lines in turn, and "get" hands its request to the
    // engine's loop before it returns: once the next line has printed, the
    // request is on its way to the connection, ahead of the refusal below.
    // A fixed pause let a loaded controller read the refusal first and send
    // the request in plain, as it rightly does on a connection no longer
    // waiting for TLS.
    ctl.process.Send("hexfloat 0.3125");
    ASSERT_TRUE(ctl.process.WaitFor("Hexfloat: 0x1.4000000000000p-2")) << ctl.process.Output();
    stranger.SendLine(R"(@starttls {"error":"not provisioned"})");
    ASSERT_TRUE(ctl.process.WaitFor("held for TLS not sent")) << ctl.process.Output();
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        if (auto l = stranger.ReadLine(std::chrono::milliseconds(100))) {
            EXPECT_EQ(l->rfind("get", 0), std::string::npos) << "held line sent in plain: " << *l;
            AnswerAsDevice(stranger, *l);
        }
    }
    // The connection goes on in plain for what is asked later.
    ctl.process.Send("get Stranger /Audio/Main/Gain number");
    bool later = false;
    while (!later && (line = stranger.ReadLine())) {
        later = line->rfind("get {", 0) == 0;
        AnswerAsDevice(stranger, *line);
    }
    EXPECT_TRUE(later) << ctl.process.Output();
    EXPECT_EQ(ctl.process.Wait(), 0);
}

// A line link that starts plain and may switch to TLS, as either end of
// the handshake; reads wait for whole lines with a deadline.
class LineLink {
public:
    explicit LineLink(boost::asio::io_context& io, boost::asio::ssl::context& tls) : _stream(io, tls) {}
    boost::asio::ip::tcp::socket& Socket() { return _stream.next_layer(); }
    void Limit()
    {
        // A blocking TLS step that the peer never completes fails instead
        // of hanging the test.
        timeval t{20, 0};
        ::setsockopt(Socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    bool Handshake(boost::asio::ssl::stream_base::handshake_type role)
    {
        boost::system::error_code ec;
        _stream.handshake(role, ec);
        _tls = !ec;
        return _tls;
    }
    SSL* Native() { return _stream.native_handle(); }
    void SendLine(const std::string& line)
    {
        boost::system::error_code ec;
        const std::string text = line + "\n";
        if (_tls)
            boost::asio::write(_stream, boost::asio::buffer(text), ec);
        else
            boost::asio::write(Socket(), boost::asio::buffer(text), ec);
    }
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        const auto end = Clock::now() + wait;
        while (true) {
            if (auto line = TakeLine(_buffer))
                return line;
            // What the TLS layer took off the socket already (records that
            // came with the handshake's last flight, or behind the one just
            // read) is read before waiting: the socket shows none of it, and
            // a peer in lock-step sends nothing more until it is answered.
            boost::system::error_code ec;
            const std::size_t n = ReadNow(ec);
            if (!ec) {
                _buffer.append(_chunk, n);
                continue;
            }
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd p{Socket().native_handle(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
        }
    }

private:
    // Reads what is there without waiting for the socket; would_block when
    // nothing is.
    std::size_t ReadNow(boost::system::error_code& ec)
    {
        Socket().non_blocking(true, ec);
        if (ec)
            return 0;
        const std::size_t n = _tls ? _stream.read_some(boost::asio::buffer(_chunk), ec)
                                   : Socket().read_some(boost::asio::buffer(_chunk), ec);
        boost::system::error_code restore;
        Socket().non_blocking(false, restore);
        return n;
    }

    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> _stream;
    bool _tls = false;
    std::string _buffer;
    char _chunk[16384];
};

// The TLS contexts of a fake peer: a server one with a certificate issued
// for the GUID by a CA of the test's own, and a client one that checks
// nothing.
struct FakePeerTls {
    explicit FakePeerTls(const std::string& guid)
        : server(boost::asio::ssl::context::tls_server), client(boost::asio::ssl::context::tls_client)
    {
        const Quintrel::Test::TestPki pki("Fake CA");
        const auto issued = pki.Issue(guid);
        server.use_certificate_chain(boost::asio::buffer(issued.cert));
        server.use_private_key(boost::asio::buffer(issued.key), boost::asio::ssl::context::pem);
    }
    boost::asio::ssl::context server;
    boost::asio::ssl::context client;
};

// A peer that writes lines right after its handshake, as a controller
// writes its proof: they can reach this side in the packet that ends the
// handshake, so that the handshake's last read takes them into the TLS
// layer and the socket shows nothing more. They are still read. (The peer
// holds its packets back here until its lines are written, so that they
// always come so.)
TEST(QntldevAuthentication, LineLinkReadsLinesThatCameWithTheHandshake)
{
    namespace ssl = boost::asio::ssl;
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    FakePeerTls tls("6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a30");

    tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    LineLink server(io, tls.server);
    LineLink client(io, tls.client);
    client.Socket().connect(acceptor.local_endpoint());
    acceptor.accept(server.Socket());
    server.Limit();
    client.Limit();
    bool clientUp = false;
    std::thread peer([&] {
        const int fd = client.Socket().native_handle();
        int cork = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
        clientUp = client.Handshake(ssl::stream_base::client);
        if (clientUp) {
            client.SendLine("first {}");
            client.SendLine("second {}");
        }
        cork = 0;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    });
    const bool serverUp = server.Handshake(ssl::stream_base::server);
    peer.join();
    ASSERT_TRUE(serverUp && clientUp);
    EXPECT_EQ(server.ReadLine(std::chrono::seconds(5)), "first {}");
    EXPECT_EQ(server.ReadLine(std::chrono::seconds(5)), "second {}");
}

constexpr const char* kFakeDisco = R"(@disco {"guid":"{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a21}","name":"FakeDev21",)"
                                   R"("ip":"127.0.0.1","port":PORT,"mode":"device","authenticate":"true"})";

std::string FakeDisco(uint16_t port)
{
    std::string line = kFakeDisco;
    line.replace(line.find("PORT"), 4, std::to_string(port));
    return line;
}

// Proof relay: a fake device, announced to the controller by one UDP
// "@disco", is asked for "starttls" by the operator; the controller then
// offers its proof on the new TLS link, and the fake passes it on to the
// real device (same verification code). The proof was made for the fake's
// GUID and the fake's TLS session: the real device refuses it and a "set"
// through the fake's link stays refused; the controller, refused by the
// fake, offers no second proof on that link at its keep-alives.
TEST(QntldevAuthentication, ProofRelayedByAFakeDeviceIsRefusedAndNotOfferedAgain)
{
    Device real("relayreal");
    Device ctl("relayctl", "disco-send = true\nkeepalive-disco-interval = 1000\n");
    ASSERT_TRUE(real.Start()) << real.process.Output();
    ASSERT_TRUE(ctl.Start()) << ctl.process.Output();

    namespace ssl = boost::asio::ssl;
    using boost::asio::ip::tcp;
    using boost::asio::ip::udp;
    boost::asio::io_context io;
    FakePeerTls tls("6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a21");

    tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t fakePort = acceptor.local_endpoint().port();
    udp::socket announcer(io, udp::endpoint(udp::v4(), 0));
    LineLink toController(io, tls.server);
    // One datagram announces the fake; sent again only while the
    // controller has not connected yet (it may still be starting).
    bool connected = false;
    for (int i = 0; i < 20 && !connected; ++i) {
        announcer.send_to(boost::asio::buffer(FakeDisco(fakePort) + "\n"),
                          udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), ctl.port));
        pollfd p{acceptor.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0) {
            acceptor.accept(toController.Socket());
            connected = true;
        }
    }
    ASSERT_TRUE(connected) << ctl.process.Output();
    toController.Limit();

    // Answers the controller's requests as a device would.
    auto answer = [&](const std::string& line) {
        if (line.empty() || line[0] == '@')
            return;
        const std::string word = line.substr(0, line.find_first_of(" {["));
        toController.SendLine(word == "disco" ? FakeDisco(fakePort) : "@" + word + " {}");
    };
    // "starttls" goes only to a connected device.
    ASSERT_TRUE(ctl.process.WaitFor("QND812I Device Connected (FakeDev21)")) << ctl.process.Output();
    ctl.process.Send("starttls FakeDev21");
    std::optional<std::string> line;
    while ((line = toController.ReadLine()) && line->rfind("starttls", 0) != 0)
        answer(*line);
    ASSERT_TRUE(line) << ctl.process.Output();
    toController.SendLine("@starttls {}");
    ASSERT_TRUE(toController.Handshake(ssl::stream_base::server)) << ctl.process.Output();

    // The controller's proof, on the new link.
    std::string proofLine;
    while (proofLine.empty() && (line = toController.ReadLine())) {
        if (line->rfind("authenticate", 0) == 0)
            proofLine = *line;
        else
            answer(*line);
    }
    ASSERT_FALSE(proofLine.empty()) << "no proof offered on the TLS link\n" << ctl.process.Output();

    // Passed on to the real device, on a TLS link of the fake's own.
    LineLink toDevice(io, tls.client);
    boost::system::error_code connectError;
    toDevice.Socket().connect({boost::asio::ip::make_address("127.0.0.1"), real.port}, connectError);
    ASSERT_FALSE(connectError) << connectError.message();
    toDevice.Limit();
    toDevice.SendLine("starttls {}");
    ASSERT_EQ(toDevice.ReadLine(), "@starttls {}");
    ASSERT_TRUE(toDevice.Handshake(ssl::stream_base::client));
    toDevice.SendLine(proofLine);
    EXPECT_EQ(toDevice.ReadLine(), std::string(kRefused)) << real.process.Output();
    toDevice.SendLine(R"(set {"path":"/Audio/Main/Gain","value":-3})");
    EXPECT_EQ(toDevice.ReadLine(), R"(@set {"error":"Not authenticated"})") << real.process.Output();
    EXPECT_TRUE(real.process.WaitFor("QN2086W Authentication proof made for another device or connection"))
        << real.process.Output();

    // The fake refuses the proof as the real device did; the keep-alives
    // that follow carry no second proof.
    toController.SendLine(kRefused);
    int keepAlives = 0;
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (keepAlives < 3 && Clock::now() < limit) {
        line = toController.ReadLine(std::chrono::milliseconds(500));
        if (!line)
            continue;
        EXPECT_NE(line->rfind("authenticate", 0), 0u) << "a second proof on the link: " << *line;
        if (line->rfind("disco", 0) == 0)
            ++keepAlives;
        answer(*line);
    }
    EXPECT_EQ(keepAlives, 3) << ctl.process.Output();
    EXPECT_EQ(ctl.process.Wait(), 0);
    EXPECT_EQ(real.process.Wait(), 0);
}

} // namespace
