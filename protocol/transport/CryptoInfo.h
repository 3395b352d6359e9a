#pragma once

#include "messages/QuintrelLoggable.h"
#include "transport/ICryptoInfo.h"

#include <boost/asio/ssl/context.hpp>

#include <functional>
#include <string>

namespace Quintrel {

// The engine's TLS material: holds the texts, makes a self-signed
// certificate and key when the device has none, and loads the material
// into the TLS context that servers and clients share.
class QNTL_API CryptoInfo : public ICryptoInfo, public QuintrelLoggable {
public:
    // Gives the device GUID for the certificate's CN. An empty function
    // stands for "no discovery service".
    using GuidSource = std::function<std::string()>;

    CryptoInfo();

    uint64_t GetTlsLevel() override { return _tlsLevel; }
    void ApplyCertFromFile(const std::string& path) override;
    void ApplyKeyFromFile(const std::string& path) override;
    void ApplyDHParamsFromFile(const std::string& path) override;
    const std::string& GetCert() override { return _cert; }
    const std::string& GetKey() override { return _key; }
    const std::string& GetDHParams() override { return _dhParams; }
    void SetCert(const std::string& pem) override { _cert = pem; }
    void SetKey(const std::string& pem) override { _key = pem; }
    void SetDHParams(const std::string& pem) override { _dhParams = pem; }
    void SetTlsLevel(uint64_t level) override { _tlsLevel = level; }
    void SetVerifyPeer(bool on) override { _verifyPeer = on; }
    bool GetVerifyPeer() override { return _verifyPeer; }
    void SetTrustFile(const std::string& path) override { _trustFile = path; }
    const std::string& GetTrustFile() override { return _trustFile; }

    // Makes a new RSA 2048 key and a self-signed certificate (SHA-256, ten
    // years, CN = the device GUID) unless both a key and a certificate are
    // set. Failures are logged and leave the texts as they were (a key that
    // was made already is kept).
    void GenerateSelfSignedCertificate(const GuidSource& guid);

    // Loads certificate chain, key, DH parameters and, with peer
    // verification on, the trust file into the context. False when the
    // device's material is missing or rejected; `error` then says what
    // failed. A trust file that cannot be loaded is logged only: verified
    // outgoing handshakes then fail.
    bool ProvisionTls(boost::asio::ssl::context& context, std::string* error = nullptr);

    // Applies peer verification to one outgoing connection's SSL object
    // before its handshake; does nothing while verification is off.
    void PrepareClientConnection(SSL* ssl) const;

    // A context for the generic TLS method with compression off, as the
    // engine keeps one.
    static boost::asio::ssl::context NewContext();

    // Subject fields of the generated certificate, apart from the CN.
    static constexpr const char* SubjectCountry = "GB";
    static constexpr const char* SubjectState = "Hampshire";
    static constexpr const char* SubjectLocality = "Winchester";
    static constexpr const char* SubjectOrganisation = "Quintrel Audio Ltd";
    static constexpr const char* SubjectUnit1 = "Engineering";
    static constexpr const char* SubjectUnit2 = "Control Protocol";
    static constexpr const char* SubjectUnit3 = "Devices";
    static constexpr long ValiditySeconds = 315576000;

private:
    void ApplyFromFile(const std::string& path, std::string& target, const char* warning);

    std::string _cert;
    std::string _key;
    std::string _dhParams;
    uint64_t _tlsLevel = 0;
    bool _verifyPeer = false;
    std::string _trustFile;
};

} // namespace Quintrel
