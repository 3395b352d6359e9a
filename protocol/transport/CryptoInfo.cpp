/*
 * Supplies the TLS certificate, key and DH parameters as PEM texts, taken from files, setters or a
 * freshly made self-signed pair, and loads them into an SSL context. A making in the background
 * goes from StartSelfSignedCertificate through MakeSelfSigned to FinishMaking, which stores the
 * texts, provisions a waiting context, clears `_making`, then wakes waiters and runs queued jobs,
 * in that order. Accessors and file loaders block in AwaitMaterial while `_making` is set, which
 * keeps them off the texts the making thread writes. ProvisionTls reads the texts directly, so it
 * has to run after such a wait or from within FinishMaking. The pins of peer certificates have a
 * mutex of their own and do not depend on the making.
 */
#include "transport/CryptoInfo.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>

namespace Quintrel {

namespace {

// This deleter and the ones after it let unique_ptr release OpenSSL objects on the early returns
// below, so no failure path needs its own cleanup.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};

// The whole content of a memory BIO.
std::string Drain(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer and dies with the BIO, so the bytes are copied
    // out. The length is passed along because the buffer has no terminating zero.
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 && data ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// OpenSSL calls this at each step of the key generation; 0 ends it there.
int KeepGenerating(EVP_PKEY_CTX* context)
{
    // Relaxed order is enough: the flag announces no other data, and a late sight of it costs one
    // more step at most.
    const auto* stop = static_cast<const std::atomic<bool>*>(EVP_PKEY_CTX_get_app_data(context));
    return stop != nullptr && stop->load(std::memory_order_relaxed) ? 0 : 1;
}

bool AddEntry(X509_NAME* name, const char* field, const std::string& value)
{
    // Position -1 with set 0 appends the value as a separate entry, so the three OU values stay
    // apart and in call order. OpenSSL enforces length limits here, for example 64 characters for
    // a CN, so an overlong GUID makes this return false.
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                      static_cast<int>(value.size()), -1, 0) == 1;
}

// A new 2048-bit RSA key; null, said on the log, when none is made or a
// stop asked for meanwhile ended the making.
std::unique_ptr<EVP_PKEY, PkeyFree> GenerateKey(const QuintrelLoggable& log, const std::atomic<bool>& stop)
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> keyContext(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!keyContext) {
        LogWarning(log, "QN7822W Unable to allocate private key");
        return nullptr;
    }
    // The setter below is a "set1" call and copies the exponent (65537), so this object keeps its
    // ownership and is freed on return.
    std::unique_ptr<BIGNUM, BnFree> exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(keyContext.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(keyContext.get(), 2048) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(keyContext.get(), exponent.get()) != 1) {
        LogWarning(log, "QN7824W Unable to generate and assign key");
        return nullptr;
    }
    // Most of the making is spent here; a stop asked for meanwhile ends it
    // at the next candidate prime instead of after it.
    EVP_PKEY_CTX_set_app_data(keyContext.get(), const_cast<std::atomic<bool>*>(&stop));
    // The flag and the callback have to be in place before EVP_PKEY_generate, which runs the whole
    // search inside that one call.
    EVP_PKEY_CTX_set_cb(keyContext.get(), KeepGenerating);
    EVP_PKEY* made = nullptr;
    if (EVP_PKEY_generate(keyContext.get(), &made) != 1 || made == nullptr) {
        // OpenSSL reports a stop by the callback as an ordinary failure, so the flag decides which
        // message fits. A real failure that coincides with a stop is logged as a stop.
        if (stop)
            LogInfo(log, "QN7990I Key generation stopped");
        else
            LogWarning(log, "QN7823W Unable to generate RSA key");
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(made);
}

// What a failed step of WritePem says.
struct PemFailures {
    const char* noBuffer;
    const char* notWritten;
    const char* notRead;
};

// The PEM text that `write` puts into a buffer of the method, into `text`;
// false, said on the log, when a step fails (`text` is then unchanged).
bool WritePem(const QuintrelLoggable& log, const BIO_METHOD* method, const std::function<int(BIO*)>& write,
              const PemFailures& failures, std::string& text)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(method));
    if (!bio) {
        LogWarning(log, failures.noBuffer);
        return false;
    }
    // The PEM writers used here return 1 on success, and the `write` function has to keep to that.
    if (write(bio.get()) != 1) {
        LogWarning(log, failures.notWritten);
        return false;
    }
    std::string pem = Drain(bio.get());
    if (pem.empty()) {
        LogWarning(log, failures.notRead);
        return false;
    }
    // Assigned last, so that a failure in an earlier step leaves the caller's text as it was.
    text = std::move(pem);
    return true;
}

// The device's certificate for its key, signed by that key; null, said on
// the log, when a step fails.
std::unique_ptr<X509, X509Free> SignedCertificate(const QuintrelLoggable& log, EVP_PKEY& key,
                                                  const std::string& guid)
{
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert) {
        LogWarning(log, "QN7829W Unable to allocate certificate");
        return nullptr;
    }
    // This name belongs to the certificate: entries added to it land in the subject directly, and
    // it must not be freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Both ends from one reading of the clock, so the period is exactly
    // `ValiditySeconds` even when a second turns between them.
    time_t now = time(nullptr);
    // The chain stops at the first failing step. The issuer is set last because the call copies
    // the name as it stands: set before the CN, it would differ from the subject and the
    // certificate would not be self-issued. The period is 315576000 s = 3652.5 days of 86400 s,
    // ten years of 365.25 days.
    const bool filled =
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
        X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &now) != nullptr &&
        X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, CryptoInfo::ValiditySeconds, &now) != nullptr &&
        X509_set_pubkey(cert.get(), &key) == 1 && AddEntry(name, "C", CryptoInfo::SubjectCountry) &&
        AddEntry(name, "ST", CryptoInfo::SubjectState) && AddEntry(name, "L", CryptoInfo::SubjectLocality) &&
        AddEntry(name, "O", CryptoInfo::SubjectOrganisation) && AddEntry(name, "OU", CryptoInfo::SubjectUnit1) &&
        AddEntry(name, "OU", CryptoInfo::SubjectUnit2) && AddEntry(name, "OU", CryptoInfo::SubjectUnit3) &&
        AddEntry(name, "CN", guid) && X509_set_issuer_name(cert.get(), name) == 1;
    // SHA-256: a SHA-1 signature is refused by current TLS peers and is no
    // longer collision resistant.
    if (!filled || X509_sign(cert.get(), &key, EVP_sha256()) <= 0) {
        LogWarning(log, "QN7830W Unable to sign certificate");
        return nullptr;
    }
    return cert;
}

} // namespace

CryptoInfo::CryptoInfo() : QuintrelLoggable("QDRV") {}

boost::asio::ssl::context CryptoInfo::NewContext()
{
    boost::asio::ssl::context context(boost::asio::ssl::context::tls);
    context.set_options(boost::asio::ssl::context::no_compression);
    return context;
}

void CryptoInfo::ApplyFromFile(const std::string& path, std::string& target, const char* warning)
{
    // Comes before the path check, so even a call with an empty path waits for a making under way
    // and can throw the exception that ended it.
    AwaitMaterial();
    if (path.empty())
        return;
    std::string text;
    {
        std::ifstream in(path);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            if (!in.bad())
                text = all.str();
        }
    }
    // An unreadable or empty file clears the earlier text and logs the warning, whereas an empty
    // path leaves that text in place.
    target = std::move(text);
    if (target.empty())
        LogWarning(*this, warning, path);
}

void CryptoInfo::ApplyCertFromFile(const std::string& path)
{
    ApplyFromFile(path, _cert, "QN7817W Unable to apply cert from file");
}

void CryptoInfo::ApplyKeyFromFile(const std::string& path)
{
    ApplyFromFile(path, _key, "QN7818W Unable to apply key from file");
}

void CryptoInfo::ApplyDHParamsFromFile(const std::string& path)
{
    ApplyFromFile(path, _dhParams, "QN7819W Unable to apply DH params from file");
}

std::string CryptoInfo::CertificateGuid(const GuidSource& guidSource) const
{
    if (!guidSource) {
        LogWarning(*this, "QN7820W No discovery service");
        return {};
    }
    std::string guid = guidSource();
    if (guid.empty())
        LogWarning(*this, "QN7821W GUID is not a valid string");
    return guid;
}

void CryptoInfo::GenerateSelfSignedCertificate(const GuidSource& guidSource)
{
    // After this wait the texts are read and written without the lock, on the calling thread.
    AwaitMaterial();
    // With just one of the two set, both are made anew, since a certificate fits only the key it
    // was made for. A key set without a certificate is thus replaced.
    if (!_key.empty() && !_cert.empty())
        return;
    const std::string guid = CertificateGuid(guidSource);
    if (guid.empty())
        return;
    std::string key;
    std::string cert;
    MakeSelfSigned(guid, key, cert);
    if (!key.empty())
        _key = std::move(key);
    if (!cert.empty()) {
        _cert = std::move(cert);
        LogInfo(*this, "QN7835I Certificate and key automatically generated");
    }
}

void CryptoInfo::StartSelfSignedCertificate(const GuidSource& guidSource)
{
    // Held to the end of the method, so two callers cannot both start a making.
    std::unique_lock<std::mutex> lock(_makingMutex);
    if (_stopMaking || _making || (!_key.empty() && !_cert.empty()))
        return;
    // The source runs under `_makingMutex`, so it must not call back into methods that take this
    // mutex, such as GetCert or MaterialReady: that would deadlock.
    const std::string guid = CertificateGuid(guidSource);
    if (guid.empty())
        return;
    // An earlier making has finished (it cleared `_making`); its thread
    // only has to be collected.
    if (_maker.joinable())
        _maker.join();
    // Set before the thread exists, so that whoever asks next waits for it. The new thread cannot
    // clear it too early, because FinishMaking needs the mutex still held here.
    _making = true;
    _maker = std::thread([this, guid] {
        std::string key;
        std::string cert;
        // An exception leaving a thread function would terminate the process, so it is carried to
        // FinishMaking and rethrown later by AwaitMaterial.
        std::exception_ptr failure;
        try {
            MakeSelfSigned(guid, key, cert);
        } catch (...) {
            failure = std::current_exception();
        }
        // Runs after an exception too; otherwise `_making` would stay set and waiters would never
        // wake. A key finished before the exception is still stored.
        FinishMaking(std::move(key), std::move(cert), failure);
    });
}

void CryptoInfo::FinishMaking(std::string key, std::string cert, std::exception_ptr failure)
{
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard<std::mutex> lock(_makingMutex);
        if (!key.empty())
            _key = std::move(key);
        if (!cert.empty()) {
            _cert = std::move(cert);
            LogInfo(*this, "QN7835I Certificate and key automatically generated");
        }
        // Also assigned when null, so a successful making drops an earlier failure that nobody
        // collected.
        _makingFailure = failure;
        // ProvisionTls runs with the mutex held and `_making` still set. It must therefore use the
        // fields themselves: GetCert or GetKey would lock the same mutex again.
        if (_provisionAfterMaking != nullptr && !failure && !_stopMaking)
            ProvisionTls(*_provisionAfterMaking);
        _provisionAfterMaking = nullptr;
        _making = false;
        // Taken in one step with clearing `_making`: a job arriving later finds it false and runs
        // at once on its caller's thread, so none is left in the queue.
        jobs.swap(_whenMade);
    }
    _madeCondition.notify_all();
    // Run in the order they were queued and without the lock, so a job may read the texts. A job
    // must not throw, because nothing above it on this thread catches.
    for (auto& job : jobs)
        job();
}

// Joins while the members still exist, since the making thread uses them to its end.
CryptoInfo::~CryptoInfo() { StopMaking(); }

void CryptoInfo::StopMaking()
{
    std::thread maker;
    {
        std::lock_guard<std::mutex> lock(_makingMutex);
        _stopMaking = true;
        // Moving the thread out under the lock gives it to one caller alone, so concurrent calls
        // cannot join it twice; the others return without waiting.
        maker = std::move(_maker);
    }
    // Joined outside the lock, because FinishMaking needs the mutex before the thread can end.
    if (maker.joinable())
        maker.join();
}

bool CryptoInfo::MaterialReady() const
{
    std::lock_guard<std::mutex> lock(_makingMutex);
    // Says nothing about success: it is also true before a first making and after a failed one.
    return !_making;
}

void CryptoInfo::AwaitMaterial()
{
    std::unique_lock<std::mutex> lock(_makingMutex);
    _madeCondition.wait(lock, [this] { return !_making; });
    if (_makingFailure) {
        // Exchanged under the lock, so of several woken callers one gets the exception and the
        // others go on with the texts as they are. The getters and setters that wait here can
        // therefore throw.
        std::exception_ptr failure = std::exchange(_makingFailure, nullptr);
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

void CryptoInfo::WhenMaterialReady(std::function<void()> job) const
{
    {
        std::lock_guard<std::mutex> lock(_makingMutex);
        // Test and queueing share one lock; otherwise FinishMaking could empty the queue between
        // them and the job would never run.
        if (_making) {
            _whenMade.push_back(std::move(job));
            return;
        }
    }
    job();
}

void CryptoInfo::ProvisionWhenReady(boost::asio::ssl::context& context)
{
    {
        std::lock_guard<std::mutex> lock(_makingMutex);
        if (_making) {
            // Kept as a pointer, so the context has to outlive the making. A second call during
            // the same making replaces the first context.
            _provisionAfterMaking = &context;
            return;
        }
    }
    AwaitMaterial();
    // The result is dropped here, as it is in FinishMaking, so a failed provisioning shows on the
    // log alone.
    ProvisionTls(context);
}

void CryptoInfo::MakeSelfSigned(const std::string& guid, std::string& keyText, std::string& certText) const
{
    // The stop flag is looked at during key generation; once a key exists, the remaining steps run
    // through.
    std::unique_ptr<EVP_PKEY, PkeyFree> key = GenerateKey(*this, _stopMaking);
    if (!key)
        return;
    // The key goes through memory only (a secure-heap buffer cleared when
    // freed); a private key never touches the disk.
    const bool written = WritePem(
        *this, BIO_s_secmem(),
        [&](BIO* bio) {
            // The null cipher writes the key unencrypted, so ProvisionTls can load it without a
            // pass phrase.
            return PEM_write_bio_PKCS8PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        },
        {"QN7825W Unable to create private key temp file", "QN7826W Unable to write private key to temp file",
         "QN7828W Unable to read private key data"},
        keyText);
    if (!written)
        return;
    // A failure from here on leaves `keyText` filled and `certText` empty, and the callers then
    // store the key alone.
    std::unique_ptr<X509, X509Free> cert = SignedCertificate(*this, *key, guid);
    if (!cert)
        return;
    key.reset();
    WritePem(
        *this, BIO_s_mem(), [&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); },
        {"QN7831W Unable to create certificate temp file", "QN7832W Unable to write certificate to temp file",
         "QN7834W Unable to read certificate data"},
        certText);
}

// Steps done before a failure are not undone: when the DH parameters are refused, the context
// already holds the certificate and key.
bool CryptoInfo::ProvisionTls(boost::asio::ssl::context& context, std::string* error)
{
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    if (_cert.empty()) {
        LogSummary(*this, "QN7501I TLS certificate not provisioned");
        return fail("no TLS certificate");
    }
    if (_key.empty()) {
        LogSummary(*this, "QN7502I TLS key not provisioned");
        return fail("no TLS key");
    }
    boost::system::error_code ec;
    // The device's own certificate has to come first in the text, followed by any intermediates.
    context.use_certificate_chain(boost::asio::buffer(_cert), ec);
    if (ec) {
        LogError(*this, "QN7503I TLS certificate provisioning failed", ec.message());
        return fail("certificate: " + ec.message());
    }
    // Without a pass-phrase callback OpenSSL would ask for the pass phrase
    // of an encrypted key on the terminal and block the start; giving none
    // makes such a key fail here instead.
    context.set_password_callback([](std::size_t, boost::asio::ssl::context::password_purpose) { return std::string(); },
                                  ec);
    // Loaded after the certificate because OpenSSL compares the key with a certificate already
    // present for the same key type, so a mismatched pair fails here and not at the first
    // handshake.
    context.use_private_key(boost::asio::buffer(_key), boost::asio::ssl::context::pem, ec);
    if (ec) {
        LogError(*this, "QN7504I TLS key provisioning failed", ec.message());
        return fail("private key: " + ec.message());
    }
    // DH parameters are optional: an empty text skips the step and is no failure.
    if (!_dhParams.empty()) {
        context.use_tmp_dh(boost::asio::buffer(_dhParams), ec);
        if (ec) {
            LogError(*this, "QN7505I TLS DH params provisioning failed", ec.message());
            return fail("DH parameters: " + ec.message());
        }
    }
    context.set_options(boost::asio::ssl::context::default_workarounds, ec);
    // A trust file that cannot be loaded leaves the store empty, so every
    // verified outgoing handshake fails: the safe side. The device's own
    // material is loaded, so accepting connections still works.
    if (_verifyPeer) {
        // The trust file is loaded at provisioning only. Verification switched on later applies to
        // new outgoing connections, but the trust file stays unloaded until the context is
        // provisioned again.
        if (_trustFile.empty()) {
            LogError(*this, "QN7511E TLS peer verification is on but no trust file is set");
        } else {
            context.load_verify_file(_trustFile, ec);
            if (ec)
                LogError(*this, "QN7512E TLS trust file provisioning failed", _trustFile + "; " + ec.message());
        }
    }
    return true;
}

bool CryptoInfo::PinnedOrPinning(const std::string& guid, const std::string& certificateDigest) const
{
    // With pinning off the answer is false, not true: no pin vouches for the peer.
    if (!_pinPeers || guid.empty() || certificateDigest.empty())
        return false;
    // Held from lookup to insertion, so two threads meeting a new GUID cannot both pin a digest.
    std::lock_guard<std::mutex> lock(_pinsMutex);
    // Looked up before the size check, so known GUIDs still match when the table is full. Example:
    // G with digest d1 is pinned and gives true, d1 again gives true, then d2 gives false and the
    // pin stays d1.
    if (const auto it = _pins.find(guid); it != _pins.end())
        return it->second == certificateDigest;
    if (_pins.size() >= MaxPins)
        return false;
    _pins.emplace(guid, certificateDigest);
    return true;
}

void CryptoInfo::PrepareClientConnection(SSL* ssl) const
{
    if (ssl == nullptr || !_verifyPeer)
        return;
    // Set on this one SSL object and not on the shared context, so accepted connections are not
    // made to ask their clients for a certificate.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
}

} // namespace Quintrel
