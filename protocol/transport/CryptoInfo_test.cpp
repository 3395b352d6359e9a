#include "transport/CryptoInfo.h"

#include "messages/ScopedLogCapture.h"
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

using Quintrel::CryptoInfo;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
namespace fs = std::filesystem;

const char* kGuid = "6f1d2c9a-3b4e-4f5a-8c7d-0e1f2a3b4c5d";

std::unique_ptr<X509, void (*)(X509*)> ParseCert(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return {cert, X509_free};
}

std::string Field(X509_NAME* name, int index)
{
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<std::size_t>(ASN1_STRING_length(data)));
}

class CryptoInfoTest : public ::testing::Test {
protected:
    std::vector<std::string> Lines() { return _log.Lines(); }
    bool Logged(const std::string& text) { return _log.Contains(text); }
    std::string WriteFile(const std::string& name, const std::string& content)
    {
        const fs::path p = _dir / name;
        std::ofstream(p) << content;
        return p.string();
    }
    static void Generate(CryptoInfo& info, const std::string& guid = kGuid)
    {
        info.GenerateSelfSignedCertificate([guid] { return guid; });
        ASSERT_FALSE(info.GetCert().empty());
        ASSERT_FALSE(info.GetKey().empty());
    }

    ScopedLogCapture _log{7};
    const QntlTestSupport::TempFolder _folder{"qntl_tls"};
    const fs::path _dir = _folder.Path();
};

TEST_F(CryptoInfoTest, GeneratedCertificateFields)
{
    CryptoInfo info;
    const time_t before = time(nullptr);
    Generate(info);
    EXPECT_TRUE(Logged("QDRV QN7835I Certificate and key automatically generated"));
    EXPECT_EQ(info.GetKey().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

    auto cert = ParseCert(info.GetCert());
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), 1);
    EXPECT_EQ(X509_get_ext_count(cert.get()), 0);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);

    X509_NAME* subject = X509_get_subject_name(cert.get());
    const int nids[] = {NID_countryName,          NID_stateOrProvinceName,  NID_localityName,
                        NID_organizationName,     NID_organizationalUnitName, NID_organizationalUnitName,
                        NID_organizationalUnitName, NID_commonName};
    ASSERT_EQ(X509_NAME_entry_count(subject), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(subject, i))), nids[i]) << i;
    EXPECT_EQ(Field(subject, 7), kGuid);

    int days = 0, secs = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
    EXPECT_EQ(static_cast<long>(days) * 86400 + secs, CryptoInfo::ValiditySeconds);
    EXPECT_LE(X509_cmp_time(X509_get0_notBefore(cert.get()), nullptr), 0);
    time_t early = before - 1;
    EXPECT_GE(X509_cmp_time(X509_get0_notBefore(cert.get()), &early), 0);

    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    BIGNUM* e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, "e", &e), 1);
    EXPECT_EQ(BN_get_word(e), 65537u);
    BN_free(e);
}

// The making off the caller's thread: whoever reads or sets the material,
// provisions a context or waits for it sees one finished making, once.
TEST_F(CryptoInfoTest, MadeOnAThreadOfItsOwn)
{
    // Before the material: the making thread may still run the job while
    // the material is destroyed, which waits for that thread.
    std::atomic<int> jobs{0};
    CryptoInfo info;
    auto context = CryptoInfo::NewContext();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id guidReadOn;
    info.StartSelfSignedCertificate([&] {
        guidReadOn = std::this_thread::get_id();
        return std::string(kGuid);
    });
    EXPECT_EQ(guidReadOn, caller);
    // Nothing more starts while one is made.
    info.StartSelfSignedCertificate([] { return std::string("other"); });
    info.ProvisionWhenReady(context);
    info.WhenMaterialReady([&] { ++jobs; });

    auto cert = ParseCert(info.GetCert());
    ASSERT_TRUE(cert);
    EXPECT_EQ(Field(X509_get_subject_name(cert.get()), 7), kGuid);
    EXPECT_TRUE(info.MaterialReady());
    // Waiting jobs run on the making thread just after the material is
    // there, so the getter may return first.
    for (int i = 0; i < 500 && jobs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(jobs.load(), 1);
    EXPECT_EQ(_log.Count("QN7835I Certificate and key automatically generated"), 1u);
    // Provisioned right after the making: the context holds the certificate.
    EXPECT_NE(SSL_CTX_get0_certificate(context.native_handle()), nullptr);

    // Once made, a job runs at once, and material set later stays.
    info.WhenMaterialReady([&] { ++jobs; });
    EXPECT_EQ(jobs.load(), 2);
    info.SetCert("program cert");
    info.StartSelfSignedCertificate([] { return std::string(kGuid); });
    EXPECT_EQ(info.GetCert(), "program cert");
}

// Material set while a certificate is made is not overwritten by it.
TEST_F(CryptoInfoTest, MaterialSetDuringTheMakingWins)
{
    CryptoInfo info;
    info.StartSelfSignedCertificate([] { return std::string(kGuid); });
    info.SetCert("program cert");
    info.SetKey("program key");
    EXPECT_EQ(info.GetCert(), "program cert");
    EXPECT_EQ(info.GetKey(), "program key");
}

// A stop ends a key being generated at its next step and joins the making
// thread; nothing is kept of it and nothing is made afterwards, on the
// making thread or the caller's.
TEST_F(CryptoInfoTest, AStopEndsTheMakingAndNothingIsMadeAfterIt)
{
    struct Entered : CryptoInfo {
        ~Entered() override { StopMaking(); }
        void MakeSelfSigned(const std::string& guid, std::string& key, std::string& cert) const override
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                entered = true;
            }
            condition.notify_all();
            CryptoInfo::MakeSelfSigned(guid, key, cert);
        }
        mutable std::mutex mutex;
        mutable std::condition_variable condition;
        mutable bool entered = false;
    };
    Entered info;
    auto context = CryptoInfo::NewContext();
    std::atomic<int> jobs{0};
    info.StartSelfSignedCertificate([] { return std::string(kGuid); });
    info.ProvisionWhenReady(context);
    info.WhenMaterialReady([&] { ++jobs; });
    {
        std::unique_lock<std::mutex> lock(info.mutex);
        info.condition.wait(lock, [&] { return info.entered; });
    }
    info.StopMaking();
    // Joined: the waiting job has run and the material is settled.
    EXPECT_EQ(jobs.load(), 1);
    EXPECT_TRUE(info.MaterialReady());
    EXPECT_TRUE(info.GetKey().empty());
    EXPECT_TRUE(info.GetCert().empty());
    EXPECT_EQ(_log.Count("QN7990I Key generation stopped"), 1u);
    EXPECT_FALSE(Logged("QN7823W"));
    EXPECT_FALSE(Logged("QN7835I"));
    EXPECT_EQ(SSL_CTX_get0_certificate(context.native_handle()), nullptr);

    struct After {
        const char* name;
        std::function<void(CryptoInfo&)> make;
        std::size_t stopped;
    };
    const After after[] = {
        {"background", [](CryptoInfo& c) { c.StartSelfSignedCertificate([] { return std::string(kGuid); }); }, 1},
        {"on the caller", [](CryptoInfo& c) { c.GenerateSelfSignedCertificate([] { return std::string(kGuid); }); }, 2},
    };
    for (const After& a : after) {
        a.make(info);
        EXPECT_TRUE(info.MaterialReady()) << a.name;
        EXPECT_TRUE(info.GetKey().empty()) << a.name;
        EXPECT_EQ(_log.Count("QN7990I Key generation stopped"), a.stopped) << a.name;
    }
    // Stopping again, with nothing being made, is harmless.
    info.StopMaking();
    EXPECT_TRUE(info.GetCert().empty());
}

TEST_F(CryptoInfoTest, GenerationSkipsOrReplaces)
{
    CryptoInfo info;
    info.SetCert("program cert");
    info.SetKey("program key");
    info.GenerateSelfSignedCertificate([] { return std::string(kGuid); });
    EXPECT_EQ(info.GetCert(), "program cert");
    EXPECT_EQ(info.GetKey(), "program key");
    EXPECT_TRUE(Lines().empty());

    // A certificate without its key is useless: both are made anew.
    info.SetKey("");
    Generate(info);
    EXPECT_NE(info.GetCert(), "program cert");
}

TEST_F(CryptoInfoTest, GenerationNeedsGuid)
{
    CryptoInfo info;
    info.GenerateSelfSignedCertificate({});
    EXPECT_TRUE(Logged("QN7820W No discovery service"));
    info.GenerateSelfSignedCertificate([] { return std::string(); });
    EXPECT_TRUE(Logged("QN7821W GUID is not a valid string"));
    EXPECT_TRUE(info.GetCert().empty());
    EXPECT_TRUE(info.GetKey().empty());
}

TEST_F(CryptoInfoTest, FilesLoadAndProvision)
{
    CryptoInfo made;
    Generate(made);
    CryptoInfo info;
    info.ApplyCertFromFile(WriteFile("cert.pem", made.GetCert()));
    info.ApplyKeyFromFile(WriteFile("key.pem", made.GetKey()));
    info.ApplyDHParamsFromFile(std::string(QNTL_TEST_DATA_DIR) + "/ffdhe2048.pem");
    EXPECT_EQ(info.GetCert(), made.GetCert());
    EXPECT_EQ(info.GetKey(), made.GetKey());
    EXPECT_EQ(info.GetDHParams().rfind("-----BEGIN DH PARAMETERS-----", 0), 0u);

    auto context = CryptoInfo::NewContext();
    std::string error;
    EXPECT_TRUE(info.ProvisionTls(context, &error)) << error;
    EXPECT_NE(SSL_CTX_get_options(context.native_handle()) & SSL_OP_NO_COMPRESSION, 0u);
    EXPECT_EQ(SSL_CTX_get_options(context.native_handle()) & SSL_OP_ALL, static_cast<uint64_t>(SSL_OP_ALL));
}

TEST_F(CryptoInfoTest, FileErrors)
{
    CryptoInfo info;
    info.SetCert("cert");
    info.ApplyCertFromFile("");
    EXPECT_EQ(info.GetCert(), "cert");
    EXPECT_TRUE(Lines().empty());

    info.SetKey("key");
    const std::string missing = (_dir / "missing.pem").string();
    info.ApplyKeyFromFile(missing);
    EXPECT_EQ(info.GetKey(), "");
    EXPECT_TRUE(Logged("QN7818W Unable to apply key from file (" + missing + ")"));
    info.ApplyCertFromFile(WriteFile("empty.pem", ""));
    EXPECT_TRUE(Logged("QN7817W Unable to apply cert from file"));
    info.ApplyDHParamsFromFile(missing);
    EXPECT_TRUE(Logged("QN7819W Unable to apply DH params from file"));
}

TEST_F(CryptoInfoTest, ProvisionRefusesBadMaterial)
{
    CryptoInfo good;
    Generate(good);
    CryptoInfo other;
    Generate(other, "another-device");

    // An encrypted key must fail, not wait for a pass phrase on a terminal.
    std::string encryptedKey;
    {
        BIO* in = BIO_new_mem_buf(good.GetKey().data(), static_cast<int>(good.GetKey().size()));
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
        BIO_free(in);
        ASSERT_NE(pkey, nullptr);
        BIO* out = BIO_new(BIO_s_mem());
        char pass[] = "secret";
        ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(out, pkey, EVP_aes_256_cbc(), nullptr, 0, nullptr, pass), 1);
        char* data = nullptr;
        const long n = BIO_get_mem_data(out, &data);
        encryptedKey.assign(data, static_cast<std::size_t>(n));
        BIO_free(out);
        EVP_PKEY_free(pkey);
    }

    struct Case {
        const char* name;
        std::string cert, key, dh;
        const char* logged;
        const char* errorPart;
    };
    const Case cases[] = {
        {"no certificate", "", good.GetKey(), "", "QN7501I TLS certificate not provisioned", "certificate"},
        {"no key", good.GetCert(), "", "", "QN7502I TLS key not provisioned", "key"},
        {"garbage certificate", "not a PEM text", good.GetKey(), "", "QN7503I TLS certificate provisioning failed",
         "certificate"},
        {"truncated certificate", good.GetCert().substr(0, 200), good.GetKey(), "",
         "QN7503I TLS certificate provisioning failed", "certificate"},
        {"garbage key", good.GetCert(), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "",
         "QN7504I TLS key provisioning failed", "private key"},
        {"key of another certificate", good.GetCert(), other.GetKey(), "", "QN7504I TLS key provisioning failed",
         "private key"},
        {"encrypted key", good.GetCert(), encryptedKey, "", "QN7504I TLS key provisioning failed", "private key"},
        {"garbage DH parameters", good.GetCert(), good.GetKey(), "junk", "QN7505I TLS DH params provisioning failed",
         "DH"},
    };
    for (const auto& c : cases) {
        _log.Clear();
        CryptoInfo info;
        info.SetCert(c.cert);
        info.SetKey(c.key);
        info.SetDHParams(c.dh);
        auto context = CryptoInfo::NewContext();
        std::string error;
        EXPECT_FALSE(info.ProvisionTls(context, &error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(Logged(c.logged)) << c.name;
        EXPECT_EQ(SSL_CTX_get_options(context.native_handle()) & SSL_OP_ALL, 0u) << c.name;
    }
}

TEST_F(CryptoInfoTest, ChainCertificatesAreAdded)
{
    CryptoInfo device, intermediate;
    Generate(device);
    Generate(intermediate, "intermediate");
    CryptoInfo info;
    info.SetCert(device.GetCert() + intermediate.GetCert());
    info.SetKey(device.GetKey());
    auto context = CryptoInfo::NewContext();
    ASSERT_TRUE(info.ProvisionTls(context));
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get_extra_chain_certs(context.native_handle(), &chain);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(sk_X509_num(chain), 1);
}

TEST_F(CryptoInfoTest, TlsLevelIsStored)
{
    CryptoInfo info;
    EXPECT_EQ(info.GetTlsLevel(), 0u);
    info.SetTlsLevel(3);
    EXPECT_EQ(info.GetTlsLevel(), 3u);
    EXPECT_FALSE(info.GetVerifyPeer());
}

// One TLS connection over loopback: the server accepts and reads a line,
// the client handshakes and writes it.
struct Exchange {
    boost::system::error_code server;
    boost::system::error_code client;
    std::string received;
};

Exchange RunExchange(ssl::context& serverContext, ssl::context& clientContext, const CryptoInfo& clientInfo)
{
    Exchange result;
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ssl::stream<tcp::socket> server(io, serverContext);
    ssl::stream<tcp::socket> client(io, clientContext);
    clientInfo.PrepareClientConnection(client.native_handle());
    asio::streambuf buffer;
    const std::string line = "ping {}\n";

    acceptor.async_accept(server.next_layer(), [&](const boost::system::error_code& ec) {
        if (ec) {
            result.server = ec;
            return;
        }
        server.async_handshake(ssl::stream_base::server, [&](const boost::system::error_code& hec) {
            if (hec) {
                result.server = hec;
                return;
            }
            asio::async_read_until(server, buffer, '\n', [&](const boost::system::error_code& rec, std::size_t n) {
                result.server = rec;
                if (!rec)
                    result.received.assign(asio::buffers_begin(buffer.data()),
                                           asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n));
            });
        });
    });
    client.next_layer().async_connect(acceptor.local_endpoint(), [&](const boost::system::error_code& ec) {
        if (ec) {
            result.client = ec;
            return;
        }
        client.async_handshake(ssl::stream_base::client, [&](const boost::system::error_code& hec) {
            result.client = hec;
            if (hec) {
                // Let the server see the end rather than wait for data.
                boost::system::error_code ignored;
                client.next_layer().close(ignored);
                return;
            }
            asio::async_write(client, asio::buffer(line),
                              [&](const boost::system::error_code& wec, std::size_t) { result.client = wec; });
        });
    });
    io.run();
    return result;
}

TEST_F(CryptoInfoTest, SelfSignedHandshakeOverLoopback)
{
    CryptoInfo serverInfo, clientInfo;
    Generate(serverInfo);
    Generate(clientInfo, "client-device");
    auto serverContext = CryptoInfo::NewContext();
    auto clientContext = CryptoInfo::NewContext();
    ASSERT_TRUE(serverInfo.ProvisionTls(serverContext));
    ASSERT_TRUE(clientInfo.ProvisionTls(clientContext));

    const Exchange r = RunExchange(serverContext, clientContext, clientInfo);
    EXPECT_FALSE(r.client) << r.client.message();
    EXPECT_FALSE(r.server) << r.server.message();
    EXPECT_EQ(r.received, "ping {}\n");
}

TEST_F(CryptoInfoTest, ClientVerificationAgainstTrustFile)
{
    CryptoInfo serverInfo, stranger;
    Generate(serverInfo);
    Generate(stranger, "stranger");
    auto serverContext = CryptoInfo::NewContext();
    ASSERT_TRUE(serverInfo.ProvisionTls(serverContext));

    struct Case {
        const char* name;
        std::string trusted;
        bool succeeds;
    };
    const Case cases[] = {
        {"server certificate trusted", serverInfo.GetCert(), true},
        {"only another certificate trusted", stranger.GetCert(), false},
    };
    for (const auto& c : cases) {
        CryptoInfo clientInfo;
        Generate(clientInfo, "client-device");
        clientInfo.SetVerifyPeer(true);
        clientInfo.SetTrustFile(WriteFile("trust.pem", c.trusted));
        auto clientContext = CryptoInfo::NewContext();
        ASSERT_TRUE(clientInfo.ProvisionTls(clientContext)) << c.name;
        const Exchange r = RunExchange(serverContext, clientContext, clientInfo);
        if (c.succeeds) {
            EXPECT_FALSE(r.client) << c.name << ": " << r.client.message();
            EXPECT_EQ(r.received, "ping {}\n") << c.name;
        } else {
            EXPECT_TRUE(r.client) << c.name;
            EXPECT_NE(r.client.message().find("certificate verify failed"), std::string::npos)
                << c.name << ": " << r.client.message();
            EXPECT_EQ(r.received, "") << c.name;
        }
    }
}

TEST_F(CryptoInfoTest, MissingTrustFileFailsVerifiedHandshakes)
{
    CryptoInfo serverInfo, clientInfo;
    Generate(serverInfo);
    Generate(clientInfo, "client-device");
    auto serverContext = CryptoInfo::NewContext();
    ASSERT_TRUE(serverInfo.ProvisionTls(serverContext));
    clientInfo.SetVerifyPeer(true);
    clientInfo.SetTrustFile((_dir / "missing.pem").string());
    auto clientContext = CryptoInfo::NewContext();
    EXPECT_TRUE(clientInfo.ProvisionTls(clientContext));
    EXPECT_TRUE(Logged("QN7512E TLS trust file provisioning failed"));
    const Exchange r = RunExchange(serverContext, clientContext, clientInfo);
    EXPECT_TRUE(r.client);
}

// A GUID is pinned to the certificate it showed first: the same one is
// trusted again, another one is not (also after the first was refused),
// and a GUID of its own is pinned apart. Off, nothing is trusted by pin.
TEST(CryptoInfoPins, GuidKeepsTheCertificateItShowedFirst)
{
    CryptoInfo info;
    const std::string guidA = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a21";
    const std::string guidB = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a22";
    const std::string first(32, 'a'), other(32, 'b');
    const struct {
        const char* what;
        std::string guid, digest;
        bool trusted;
    } cases[] = {
        {"first contact pins", guidA, first, true},
        {"same certificate again", guidA, first, true},
        {"another certificate for the pinned GUID", guidA, other, false},
        {"the pin stays after a refusal", guidA, first, true},
        {"another GUID pins its own", guidB, other, true},
        {"no GUID", "", first, false},
        {"no certificate", guidA, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(info.PinnedOrPinning(c.guid, c.digest), c.trusted) << c.what;
    info.SetPinPeers(false);
    EXPECT_FALSE(info.PinnedOrPinning(guidA, first)) << "pinning off";
}

} // namespace
